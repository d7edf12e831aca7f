#pragma once

#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "platform/TemporaryBeside.h"

namespace testsupport
{

/// A folder as a killed restore, extraction or decryption leaves it: its temporary files (one
/// of each kind), a link with such a name to a file outside (which must stay as it is), the
/// user's own files that only look alike, a folder with a temporary name, and a temporary file
/// that a live activity of this process is writing. check() then tells what a clean-up of the
/// folder got wrong.
class PlantedLeftovers final
{
public:
    PlantedLeftovers(const QString &folder, const QString &outside)
        : m_folder(folder)
        , m_outside(outside + QStringLiteral("/pointed-at.txt"))
    {
        QDir().mkpath(folder);
        QDir().mkpath(outside);
        for (const QString &name : leftovers()) {
            write(folder + QLatin1Char('/') + name, "left by a crash");
        }
        for (const QString &name : users()) {
            write(folder + QLatin1Char('/') + name, "the user's");
        }
        write(m_outside, "outside");
        QFile::link(m_outside, folder + QLatin1Char('/') + linkName());
        QDir().mkdir(folder + QLatin1Char('/') + folderName());
        m_live = std::make_unique<platform::TemporaryBeside>(folder, "unzip-");
        m_live->create();
        m_live->write("being written");
        m_live->flush();
    }

    /// Empty when the leftovers and the link are gone and everything else stands; else what is wrong.
    QString check() const
    {
        QStringList wrong;
        for (const QString &name : leftovers()) {
            if (QFileInfo::exists(m_folder + QLatin1Char('/') + name)) {
                wrong << name + QStringLiteral(" stayed");
            }
        }
        if (QFileInfo(m_folder + QLatin1Char('/') + linkName()).isSymLink()) {
            wrong << linkName() + QStringLiteral(" stayed");
        }
        for (const QString &name : users()) {
            if (read(m_folder + QLatin1Char('/') + name) != "the user's") {
                wrong << name + QStringLiteral(" is gone");
            }
        }
        if (read(m_outside) != "outside") {
            wrong << QStringLiteral("the file a link pointed at changed");
        }
        if (!QFileInfo(m_folder + QLatin1Char('/') + folderName()).isDir()) {
            wrong << QStringLiteral("a folder is gone");
        }
        if (read(m_live->fileName()) != "being written") {
            wrong << QStringLiteral("a live temporary file is gone");
        }
        return wrong.join(QStringLiteral("; "));
    }

    /// The temporary names a crash leaves.
    static QStringList leftovers()
    {
        return {QStringLiteral(".korvane-unzip-aB3dE9.korvane-part"),
                QStringLiteral(".korvane-restore-Q1w2E3.korvane-part"),
                QStringLiteral(".korvane-Zz9Yy8.korvane-part")};
    }

private:
    static QStringList users()
    {
        return {QStringLiteral(".korvane-unzip-aB3dE9"),
                QStringLiteral(".korvane-unzip-notes.korvane-part"),
                QStringLiteral(".korvane-restore-Q1w2E3.korvane-part.txt"),
                QStringLiteral("korvane-Zz9Yy8.korvane-part"),
                QStringLiteral(".korvane-settings")};
    }
    static QString linkName() { return QStringLiteral(".korvane-unzip-L1nk00.korvane-part"); }
    static QString folderName() { return QStringLiteral(".korvane-restore-F0lder.korvane-part"); }

    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(bytes);
        }
    }
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString m_folder;
    QString m_outside;
    std::unique_ptr<platform::TemporaryBeside> m_live;
};

} // namespace testsupport
