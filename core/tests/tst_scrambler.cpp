/*
 * Checks that the high-bit flip applied to passwords can be undone and that its result fits on one
 * line. Fixed values pin the stored form, a table of texts goes there and back, and a sweep over
 * codes 0 to 255 searches the result for forbidden characters. The cases share no state, so their
 * order is free.
 */
#include <QTest>

#include "core/modGeneral.h"

class TestScrambler : public QObject
{
    Q_OBJECT

private slots:
    void specifiedTransform();
    void roundTrip_data();
    void roundTrip();
    void storedFormNeverBreaksALine();
};

void TestScrambler::specifiedTransform()
{
    QString text = QStringLiteral("abc");
    const QString result = modGeneral::ToggleCharHighBit(text);
    QCOMPARE(text, result); // changed in place and returned
    QCOMPARE(text, QString(QChar(225)) + QChar(226) + QChar(227));
    modGeneral::UntoggleCharHighBit(text);
    QCOMPARE(text, QStringLiteral("abc"));

    // Plain ASCII passwords keep their stored form, byte for byte, so existing set files read back.
    for (char16_t c = 0; c < 128; ++c) {
        // Braces matter: with QChar(c) this line would declare a function instead of a string.
        QString one(QChar{c});
        QCOMPARE(modGeneral::ToggleCharHighBit(one), QString(QChar(static_cast<char16_t>(c + 128))));
    }
    // ...and so do the 8-bit characters whose flipped form is harmless: 200 becomes 72 ("H").
    QString e = QString(QChar(200));
    QCOMPARE(modGeneral::ToggleCharHighBit(e), QStringLiteral("H"));
}

void TestScrambler::roundTrip_data()
{
    QTest::addColumn<QString>("typed");
    QString all8bit;
    for (char16_t c = 0; c < 256; ++c) {
        all8bit += QChar(c);
    }
    QTest::newRow("empty") << QString();
    QTest::newRow("ascii with bar") << QStringLiteral("p|a$$ w0rd!");
    QTest::newRow("every code 0-255") << all8bit;
    QTest::newRow("u-umlaut would become a bar") << QStringLiteral("Grüße");
    QTest::newRow("non-latin") << QStringLiteral("пароль密码🔑");
    QTest::newRow("private-use escape char") << (QString(QChar(0xE000)) + QChar(0xE141) + QStringLiteral("x"));
}

void TestScrambler::roundTrip()
{
    QFETCH(QString, typed);
    // Both calls change their argument in place, so typed stays untouched for the comparison.
    QString text = typed;
    modGeneral::ToggleCharHighBit(text);
    modGeneral::UntoggleCharHighBit(text);
    QCOMPARE(text, typed);
}

void TestScrambler::storedFormNeverBreaksALine()
{
    for (char16_t c = 0; c < 256; ++c) {
        QString text(QChar{c});
        modGeneral::ToggleCharHighBit(text);
        for (const QChar ch : std::as_const(text)) {
            // Codes 128, 138, 141 and 252 are the ones at risk: less 128 they give 0, 10 (LF), 13
            // (CR) and 124 (the bar).
            QVERIFY2(ch != QChar(0) && ch != QLatin1Char('\r') && ch != QLatin1Char('\n') && ch != QLatin1Char('|'),
                     qPrintable(QStringLiteral("code %1").arg(int(c))));
        }
    }
}

QTEST_GUILESS_MAIN(TestScrambler)
#include "tst_scrambler.moc"
