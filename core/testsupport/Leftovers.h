#pragma once

#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QStringList>

#include "platform/HeldFolder.h"

namespace testsupport
{

/// Writes at path a lock file as a process that is gone leaves it (Qt's form, which every lock of
/// the program reads): a clean-up may take what it guards.
inline bool writeLeftLock(const QString &path)
{
    QByteArray text;
    {
        QLockFile lock(path);
        if (!lock.tryLock(0)) {
            return false;
        }
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            text = file.readAll();
        }
        lock.unlock();
    }
    // A process that is gone: its number is taken while it runs (a finished one has none).
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    if (!gone.waitForStarted()) {
        return false;
    }
    const qint64 pid = gone.processId();
    if (!gone.waitForFinished()) {
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    file.write(QByteArray::number(pid) + text.mid(text.indexOf('\n')));
    return true;
}

/// A folder as killed writers and the user leave it: a working folder of the program whose
/// process is gone (its lock left, a file and a link to a file outside in it), which a clean-up
/// removes without following the link; and what must stay: the user's files that only look like
/// temporary files (".korvane-part" names among them), a folder of the working folders' name
/// without the program's lock, a link of that name to a folder outside with a left lock in it, and
/// the working folder of a live writer (as another instance of the program has it) with a file it
/// is writing. check() then tells what a clean-up of the folder got wrong.
class PlantedLeftovers final
{
public:
    PlantedLeftovers(const QString &folder, const QString &outside)
        : m_folder(folder)
        , m_outside(outside)
    {
        QDir().mkpath(folder);
        QDir().mkpath(outside);
        const QString left = folder + QLatin1Char('/') + leftName();
        QDir().mkpath(left);
        QFile::setPermissions(left, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeLeftLock(left + QStringLiteral("/lock"));
        write(left + QStringLiteral("/a1b2c3d4"), "left by a crash");
        write(pointedAt(), "outside");
        QFile::link(pointedAt(), left + QStringLiteral("/l1nk0000"));
        for (const QString &name : users()) {
            write(folder + QLatin1Char('/') + name, "the user's");
        }
        write(folder + QLatin1Char('/') + unlockedName() + QStringLiteral("/notes.txt"), "the user's");
        write(outside + QStringLiteral("/linked/notes.txt"), "the user's");
        writeLeftLock(outside + QStringLiteral("/linked/lock"));
        QFile::link(outside + QStringLiteral("/linked"), folder + QLatin1Char('/') + linkName());
        QString error;
        if (const auto held = platform::HeldFolder::open(folder, error)) {
            m_live = held->createTemporary(error);
            if (m_live) {
                m_live->file().write("being written");
                m_live->file().flush();
            }
        }
    }

    /// Empty when the dead writer's working folder is gone and everything else stands; else what is
    /// wrong.
    QString check() const
    {
        QStringList wrong;
        if (QFileInfo::exists(m_folder + QLatin1Char('/') + leftName())) {
            wrong << QStringLiteral("the working folder of a writer that is gone stayed");
        }
        for (const QString &name : users()) {
            if (read(m_folder + QLatin1Char('/') + name) != "the user's") {
                wrong << name + QStringLiteral(" is gone");
            }
        }
        if (read(m_folder + QLatin1Char('/') + unlockedName() + QStringLiteral("/notes.txt")) != "the user's") {
            wrong << QStringLiteral("a folder without the program's lock lost its file");
        }
        if (!QFileInfo(m_folder + QLatin1Char('/') + linkName()).isSymLink()
            || read(m_outside + QStringLiteral("/linked/notes.txt")) != "the user's"
            || !QFileInfo::exists(m_outside + QStringLiteral("/linked/lock"))) {
            wrong << QStringLiteral("a link or the folder it names was touched");
        }
        if (read(pointedAt()) != "outside") {
            wrong << QStringLiteral("the file a link pointed at changed");
        }
        if (!m_live || read(m_live->path()) != "being written") {
            wrong << QStringLiteral("a live temporary file is gone");
        }
        return wrong.join(QStringLiteral("; "));
    }

    /// The user's files named like temporary files.
    static QStringList users()
    {
        return {QStringLiteral(".korvane-unzip-aB3dE9.korvane-part"),
                QStringLiteral(".korvane-restore-Q1w2E3.korvane-part"),
                QStringLiteral(".korvane-Zz9Yy8.korvane-part"),
                QStringLiteral(".korvane-abc123.korvane-part"),
                QStringLiteral("keep.korvane-Ab12Cd.korvane-part"),
                QStringLiteral("a.txt.korvane-part"),
                QStringLiteral("korvane-1.korvane-part")};
    }

private:
    static QString leftName() { return QStringLiteral(".korvane-work-left000001"); }
    static QString unlockedName() { return QStringLiteral(".korvane-work-mine000001"); }
    static QString linkName() { return QStringLiteral(".korvane-work-link000001"); }
    QString pointedAt() const { return m_outside + QStringLiteral("/pointed-at.txt"); }

    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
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
    std::unique_ptr<platform::HeldFile> m_live;
};

} // namespace testsupport
