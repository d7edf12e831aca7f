/*
 * Checks MD5 digests, random bytes and RSA encryption under a certificate's public key. The RSA
 * test makes a certificate with TestCertificates, encrypts a block and has the openssl command
 * decrypt it with the matching private key, so the result is judged from outside the class. QTest
 * runs each _data() method first and then its test once per row. The certificate tests need the
 * openssl command on the path.
 */
#include <QProcess>
#include <QSslCertificate>
#include <QTest>

#include "TestCertificates.h"
#include "mail/CryptoCls.h"

class tst_CryptoCls : public QObject
{
    Q_OBJECT

private slots:
    void md5_data();
    void md5();
    void randomBytes_data();
    void randomBytes();
    void rsaBlockDecryptsWithTheServerKey_data();
    void rsaBlockDecryptsWithTheServerKey();
    void refusesWhatItCannotUse();
};

void tst_CryptoCls::md5_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("hex");
    QTest::newRow("empty") << QByteArray() << QByteArray("d41d8cd98f00b204e9800998ecf8427e");
    QTest::newRow("abc") << QByteArray("abc") << QByteArray("900150983cd24fb0d6963f7d28e17f72");
    // A digest that treated its input as a C string would give the value of the "empty" row here.
    QTest::newRow("nul byte") << QByteArray(1, '\0') << QByteArray("93b885adfe0da089cdf634904fd59f71");
}

void tst_CryptoCls::md5()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, hex);
    QCOMPARE(CryptoCls::MD5_Hash(text).toHex(), hex);
}

void tst_CryptoCls::randomBytes_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("ok");
    // Zero bytes is a valid request that succeeds with an empty result.
    QTest::newRow("none") << 0 << true;
    QTest::newRow("challenge") << 16 << true;
    QTest::newRow("key") << 32 << true;
    QTest::newRow("negative") << -1 << false;
    QTest::newRow("too many") << 64 * 1024 + 1 << false;
}

void tst_CryptoCls::randomBytes()
{
    QFETCH(int, length);
    QFETCH(bool, ok);
    CryptoCls crypto;
    // Filled beforehand to show that the call replaces the contents: after a refusal the size must
    // be 0, not that of the old text.
    QByteArray first = "left over";
    QCOMPARE(crypto.GenerateRandomBytes(length, first), ok);
    QCOMPARE(first.size(), ok ? length : 0);
    // Two draws of 16 bytes match by chance once in 2^128, so equal ones mean a broken generator.
    // Shorter draws could match by luck, and empty ones always do.
    if (ok && length >= 16) {
        QByteArray second;
        QVERIFY(crypto.GenerateRandomBytes(length, second));
        QVERIFY(first != second);
    }
    QCOMPARE(crypto.lastError().isEmpty(), ok);
}

void tst_CryptoCls::rsaBlockDecryptsWithTheServerKey_data()
{
    QTest::addColumn<bool>("der");
    QTest::newRow("PEM certificate") << false;
    QTest::newRow("DER certificate") << true;
}

void tst_CryptoCls::rsaBlockDecryptsWithTheServerKey()
{
    QFETCH(bool, der);
    TestCertificates certs;
    QVERIFY(certs.makeAuthority(QStringLiteral("ca")));
    QVERIFY(certs.makeServer(QStringLiteral("server"), QStringLiteral("ca"), QStringLiteral("DNS:mail.test")));
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certs.certificate(QStringLiteral("server")));
    // The file holds the server's certificate alone, without its authority, and first() below
    // needs an element.
    QCOMPARE(chain.size(), 1);

    CryptoCls crypto;
    QVERIFY2(crypto.ImportPublicKey(der ? chain.first().toDer() : chain.first().toPem()),
             qPrintable(crypto.lastError()));
    // The key is made with 2048 bits, which is 256 bytes.
    QCOMPARE(crypto.KeyBytes(), 256);
    QByteArray block;
    // PKCS #1 v1.5 padding takes at least 11 bytes, so 256 - 11 = 245 is the longest block that
    // fits.
    QVERIFY(crypto.GenerateRandomBytes(crypto.KeyBytes() - 11, block));
    const QByteArray sealed = crypto.EncryptBlock(block);
    QCOMPARE(sealed.size(), 256);

    // The server's private key opens it (openssl's own command, as a peer would).
    QTemporaryDir dir;
    QFile in(dir.filePath(QStringLiteral("sealed.bin")));
    QVERIFY(in.open(QIODevice::WriteOnly));
    in.write(sealed);
    // Closing writes out the buffered bytes before the openssl process reads the file.
    in.close();
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("pkeyutl"),
                   QStringLiteral("-decrypt"),
                   QStringLiteral("-inkey"),
                   certs.key(QStringLiteral("server")),
                   QStringLiteral("-pkeyopt"),
                   QStringLiteral("rsa_padding_mode:pkcs1"),
                   QStringLiteral("-in"),
                   in.fileName()});
    QVERIFY(openssl.waitForFinished(60000));
    // Without -out, pkeyutl writes the plain bytes to standard output. This comparison also
    // catches a failed decryption, since waitForFinished() is true whatever the exit code.
    QCOMPARE(openssl.readAllStandardOutput(), block);
}

void tst_CryptoCls::refusesWhatItCannotUse()
{
    CryptoCls crypto;
    // No key has been imported yet, so encrypting must give an empty result and set an error.
    QVERIFY(crypto.EncryptBlock("key").isEmpty());
    QVERIFY(!crypto.lastError().isEmpty());
    QVERIFY(!crypto.ImportPublicKey("-----BEGIN CERTIFICATE-----\nnot a certificate\n-----END CERTIFICATE-----\n"));
    QVERIFY(!crypto.ImportPublicKey(QByteArray("\x30\x82\xff\xff", 4))); // a DER length past the end
    // Failed imports must not leave a key behind.
    QCOMPARE(crypto.KeyBytes(), 0);

    TestCertificates certs;
    QVERIFY(certs.makeAuthority(QStringLiteral("ca")));
    // The same object must still accept a good certificate after the refusals.
    QVERIFY(crypto.ImportPublicKey(QSslCertificate::fromPath(certs.certificate(QStringLiteral("ca"))).first().toPem()));
    // 256 - 10 = 246 bytes, one more than the padding leaves room for.
    QVERIFY(crypto.EncryptBlock(QByteArray(crypto.KeyBytes() - 10, 'k')).isEmpty());
    QVERIFY(crypto.lastError().contains(QLatin1String("too long")));
}

QTEST_GUILESS_MAIN(tst_CryptoCls)
#include "tst_cryptocls.moc"
