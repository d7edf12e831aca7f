/*
 * Runs the openssl command to make RSA keys and certificates in a temporary directory.
 * makeAuthority() has to come before makeServer(), which signs with the files the first call left
 * under the authority's name. Names are the only link between calls: certificate() and key() turn
 * them into paths, and those paths last as long as the object does.
 */
#pragma once

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QTemporaryDir>

/// A certificate authority and server certificates made at test time with the openssl command,
/// so no key ever lives in the repository.
class TestCertificates
{
public:
    /// Makes an authority "ca" and signs a server certificate "name" for subjectAltName san
    /// (e.g. "IP:127.0.0.1"). Returns false when openssl failed.
    bool makeAuthority(const QString &ca)
    {
        // With -x509 the result is a self-signed certificate instead of a request, and -nodes
        // leaves the key without a passphrase, so openssl does not stop to ask for one.
        return openssl({QStringLiteral("req"),
                        QStringLiteral("-x509"),
                        QStringLiteral("-newkey"),
                        QStringLiteral("rsa:2048"),
                        QStringLiteral("-nodes"),
                        QStringLiteral("-days"),
                        QStringLiteral("2"),
                        QStringLiteral("-subj"),
                        QStringLiteral("/CN=Korvane test ") + ca,
                        QStringLiteral("-keyout"),
                        key(ca),
                        QStringLiteral("-out"),
                        certificate(ca)});
    }
    // The name must differ from ca, or the new key and certificate would overwrite the
    // authority's.
    bool makeServer(const QString &name, const QString &ca, const QString &san)
    {
        const QString request = m_dir.filePath(name + QStringLiteral(".csr"));
        const QString extensions = m_dir.filePath(name + QStringLiteral(".ext"));
        QFile ext(extensions);
        if (!ext.open(QIODevice::WriteOnly)) {
            return false;
        }
        // The name goes in through an extension file, as "openssl x509 -req" does not by default
        // copy extensions from the request. The file is closed before openssl runs so that its
        // buffered text is on disk.
        ext.write("subjectAltName=" + san.toUtf8() + "\n");
        ext.close();
        // Two steps: a new key with its request, then the authority's signature. The && skips
        // signing when the first step fails.
        return openssl({QStringLiteral("req"),
                        QStringLiteral("-newkey"),
                        QStringLiteral("rsa:2048"),
                        QStringLiteral("-nodes"),
                        QStringLiteral("-subj"),
                        QStringLiteral("/CN=") + name,
                        QStringLiteral("-keyout"),
                        key(name),
                        QStringLiteral("-out"),
                        request})
               && openssl({QStringLiteral("x509"),
                           QStringLiteral("-req"),
                           QStringLiteral("-in"),
                           request,
                           QStringLiteral("-CA"),
                           certificate(ca),
                           QStringLiteral("-CAkey"),
                           key(ca),
                           QStringLiteral("-CAcreateserial"),
                           QStringLiteral("-days"),
                           QStringLiteral("2"),
                           QStringLiteral("-extfile"),
                           extensions,
                           QStringLiteral("-out"),
                           certificate(name)});
    }

    QString certificate(const QString &name) const { return m_dir.filePath(name + QStringLiteral(".pem")); }
    QString key(const QString &name) const { return m_dir.filePath(name + QStringLiteral(".key")); }
    QList<QSslCertificate> authority(const QString &ca) const { return QSslCertificate::fromPath(certificate(ca)); }

private:
    bool openssl(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral("openssl"), args);
        // False also when openssl could not be started or took over 60 seconds. The exit code only
        // has a meaning after a normal exit, so that is checked first.
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QTemporaryDir m_dir;
};
