#pragma once

// Shared by the plain timing programs: a generated corpus and the timing of a command-line tool.
#include <cstdio>
#include <cstdlib>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>

/// makeCorpus: `files` files of `totalBytes` in all below root, in 20 folders of 7 sub-folders,
/// half word text and half random bytes, the same every time. runTool: seconds one run of the
/// program takes, with the input on its standard input. writeFile, writeList, shellQuoted,
/// opensslLegacy:
/// for the drivers that write the tools' side as shell scripts.
namespace benchsupport
{

inline QStringList makeCorpus(const QString &root, int files, qint64 totalBytes)
{
    static const char *const words[] = {"backup",
                                        "restore",
                                        "archive",
                                        "folder",
                                        "version",
                                        "schedule",
                                        "the",
                                        "and",
                                        "of",
                                        "to",
                                        "record",
                                        "destination",
                                        "file",
                                        "korvane",
                                        "report",
                                        "2024",
                                        "invoice",
                                        "customer"};
    QRandomGenerator rng(42);
    QStringList paths;
    const qint64 average = totalBytes / files;
    for (int i = 0; i < files; ++i) {
        const QString path = root
                             + QStringLiteral("/d%1/s%2/file%3.%4")
                                   .arg(i % 20)
                                   .arg(i % 7)
                                   .arg(i)
                                   .arg(i % 2 == 0 ? QStringLiteral("txt") : QStringLiteral("bin"));
        QDir().mkpath(QFileInfo(path).absolutePath());
        const qint64 size = average / 2 + static_cast<qint64>(rng.bounded(static_cast<quint32>(average)));
        QByteArray data;
        data.reserve(size);
        if (i % 2 == 0) {
            while (data.size() < size) {
                data += words[rng.bounded(static_cast<quint32>(std::size(words)))];
                data += rng.bounded(12) == 0 ? '\n' : ' ';
            }
            data.truncate(size);
        } else {
            data.resize(size);
            rng.fillRange(reinterpret_cast<quint32 *>(data.data()), size / 4);
        }
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
        paths.append(path);
    }
    return paths;
}

inline double runTool(const QString &program, const QStringList &args, const QByteArray &input = QByteArray())
{
    QElapsedTimer timer;
    timer.start();
    QProcess p;
    p.start(program, args);
    p.waitForStarted();
    if (!input.isEmpty()) {
        p.write(input);
    }
    p.closeWriteChannel();
    p.waitForFinished(-1);
    if (p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

/// Writes the bytes to path (replacing it); executable for a script.
inline bool writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return !executable || file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup);
}

/// Writes the paths one a line, as `zip -@` reads them.
inline bool writeList(const QString &path, const QStringList &paths)
{
    return writeFile(path, paths.join(QLatin1Char('\n')).toLocal8Bit() + '\n');
}

/// The text as one word for sh, in single quotes.
inline QByteArray shellQuoted(const QString &text)
{
    QByteArray quoted = text.toLocal8Bit();
    quoted.replace('\'', "'\\''");
    return '\'' + quoted + '\'';
}

/// The arguments `openssl enc -bf-cbc` needs on this machine: OpenSSL 3 keeps Blowfish in its
/// legacy provider, and older versions do not know the option.
inline QStringList opensslLegacy()
{
    QProcess version;
    version.start(QStringLiteral("openssl"), {QStringLiteral("version")});
    version.waitForFinished();
    if (!version.readAllStandardOutput().startsWith("OpenSSL 3")) {
        return {};
    }
    return {QStringLiteral("-provider"),
            QStringLiteral("legacy"),
            QStringLiteral("-provider"),
            QStringLiteral("default")};
}

} // namespace benchsupport
