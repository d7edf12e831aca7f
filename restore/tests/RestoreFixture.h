#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <optional>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "core/LineSafeText.h"
#include "core/SetStore.h"
#include "core/SharedState.h"
#include "engine/BackupRun.h"
#include "engine/Delivery.h"
#include "restore/RemoteFetcher.h"
#include "restore/RestoreJob.h"
#include "restore/RestoreRun.h"

namespace restoretest
{

/// A restore window that records what the restore writes and answers the replace prompt from a
/// queue (No when the queue is empty). userCancel is its Cancel button; a test may press it from
/// a thread that reads the restore's files; cancelFromAnyThread is the same button pressed from a
/// worker thread, and onCancelSeen is called each time the restore asks while a cancel is raised.
struct FakeWindow final : restore::RestoreWindow
{
    QString status;
    QStringList statuses;
    QStringList prompts; ///< ReplaceFilePath of every prompt shown
    std::deque<qint16> answers;
    std::atomic<bool> userCancel = false;
    std::vector<restore::RestoreEnd> ends; ///< every end the restore announced
    std::function<void(const QString &)> onStatus;
    std::function<void()> onPrompt;
    std::atomic<bool> cancelFromAnyThread = false;
    std::function<void()> onCancelSeen;

    QString statusText() const override { return status; }
    void setStatusText(const QString &text) override
    {
        status = text;
        statuses << text;
        if (onStatus) {
            onStatus(text);
        }
    }
    bool cancelRequested() const override
    {
        const bool cancel = userCancel || cancelFromAnyThread;
        if (cancel && onCancelSeen) {
            onCancelSeen();
        }
        return cancel;
    }
    qint16 askReplace() override
    {
        prompts << core::shared().ReplaceFilePath;
        if (onPrompt) {
            onPrompt();
        }
        if (userCancel) {
            return restore::answer::kWaiting;
        }
        if (answers.empty()) {
            return restore::answer::kNo;
        }
        const qint16 given = answers.front();
        answers.pop_front();
        return given;
    }
    void ended(restore::RestoreEnd end) override { ends.push_back(end); }
};

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString &path, const QByteArray &bytes, const QDateTime &modified = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    file.flush();
    if (modified.isValid()) {
        file.setFileTime(modified, QFileDevice::FileModificationTime);
    }
}

/// The restore tests' sample files below the program folder: different sizes (an empty one, one
/// larger than a copy chunk) and names (a blank, non-Latin letters).
struct SampleFile
{
    const char *name;
    int size;
};
inline constexpr SampleFile kSampleFiles[] = {
    {"src/a.txt", 5},
    {"src/sub/b.bin", 300000},
    {"src/sub/deep/ünïcode name.txt", 1000},
    {"src/with blank.txt", 0},
};

/// The bytes of the sample file numbered n: a pattern no two files share.
inline QByteArray sampleBytes(int n, int size)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i) {
        bytes += static_cast<char>((i * 7919 + n * 31) % 251);
    }
    return bytes;
}

/// Every file below the folder, full paths, sorted.
inline QStringList filesBelow(const QString &folder)
{
    QStringList result;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        result << it.next();
    }
    result.sort();
    return result;
}

/// Writes a choice file with one path per line, as the file-choice window writes it.
inline void writeChoice(const QString &path, const QStringList &entries)
{
    QByteArray bytes;
    for (const QString &entry : entries) {
        bytes += core::escapeLineBreakers(entry).toUtf8() + "\r\n";
    }
    writeFile(path, bytes);
}

/// The texts of status.log, without their date and time.
inline QStringList logTexts(const QString &logFile)
{
    QStringList texts;
    for (const QString &line : QString::fromUtf8(readAll(logFile)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        texts << line.mid(20);
    }
    return texts;
}

/// Backs up the files with the engine to a folder destination and returns the restore job of
/// the version the run recorded (choice file named, new root empty). With `again`, that is called
/// after the first run and the set runs a second time (incremental when `backupType` is 1): the
/// job is the second run's version. With `remote`, the runs deliver to that destination instead
/// of the folder.
inline restore::RestoreJob backUp(const QString &setName,
                                  const QStringList &files,
                                  const QString &destination,
                                  qint16 compression,
                                  bool encrypted,
                                  const QString &zipName = QStringLiteral("My Archive.zip"),
                                  const std::function<void()> &again = {},
                                  qint16 backupType = 0,
                                  const std::optional<core::DestinationRecord> &remote = std::nullopt)
{
    core::BackupSetRecord set;
    set.ItemName = setName;
    set.ItemType = 1;
    set.BackupType = backupType;
    set.Compression = compression;
    set.ProtectData = encrypted ? 1 : 0;
    set.BFPassword = QStringLiteral("s3cret pass");
    set.ZIPName = zipName;
    set.DestCount = 1;
    set.RotationType = 1;
    set.CurrentDestination = 1;
    set.Dest[1].Type = 1;
    set.Dest[1].LocalFolder = destination;
    if (remote) {
        set.Dest[1] = *remote;
    }
    core::shared().NewProject = set;
    std::vector<modGeneral::ChosenPath> tree;
    for (const QString &file : files) {
        tree.push_back({true, file});
    }
    modGeneral::WriteProject(tree, modGeneral::ExistingSet::Replace);
    const QString setFile = *modGeneral::SetFilePath(setName);
    for (int runs = again ? 2 : 1; runs > 0; --runs) {
        // The set as its file holds it now: the last run's time and version lines.
        const QString setText = QString::fromUtf8(readAll(setFile));
        const QString lastRun = modGeneral::GetValue(modGeneral::CutSection(setText, QStringLiteral("STATS")),
                                                     QStringLiteral("LastRunTime"));
        engine::RunSet runSet{set, setText, setFile, lastRun};
        {
            engine::BackupDelivery delivery;
            engine::BackupRun run(runSet, nullptr, nullptr, &delivery);
            run.RunBackup();
        }
        if (runs == 2) {
            again();
        }
    }
    const QString text = QString::fromUtf8(readAll(setFile));
    const QString version = modGeneral::CutSection(text, QStringLiteral("VERSIONS"))
                                .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)
                                .value(0);
    auto job = restore::jobFromVersionLine(version, set, setFile);
    if (!job.ok()) {
        return {};
    }
    restore::RestoreJob result = *job;
    result.choiceFile = restore::choiceFilePath(setFile);
    return result;
}

/// A fetcher that serves "remote" paths from the local file system and can be told to fail.
struct FakeFetcher final : restore::RemoteFetcher
{
    int connects = 0;
    int disconnects = 0;
    QStringList downloads; ///< remote paths asked for, in order
    QList<restore::FtpLogin> logins;
    bool reachable = true;
    /// Remote paths that fail this many more times (-1: always).
    QHash<QString, int> failures;
    /// Failing downloads still leave a file behind (a partial transfer).
    bool leavePartial = false;
    std::function<void()> onConnect;

    bool connect(const restore::FtpLogin &login) override
    {
        ++connects;
        logins << login;
        if (onConnect) {
            onConnect();
        }
        return reachable;
    }
    bool download(const QString &remotePath, const QString &localPath) override
    {
        downloads << remotePath;
        int &left = failures[remotePath];
        if (left != 0) {
            if (left > 0) {
                --left;
            }
            if (leavePartial) {
                writeFile(localPath, QByteArrayLiteral("partial"));
            }
            return false;
        }
        if (!QFileInfo(remotePath).isFile()) {
            return false;
        }
        QFile::remove(localPath);
        return QFile::copy(remotePath, localPath);
    }
    void disconnect() override { ++disconnects; }
    QString lastError() const override { return QStringLiteral("421 Service not available"); }
    void setCancelCheck(std::function<bool()>) override {}
};

} // namespace restoretest
