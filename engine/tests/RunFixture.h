#pragma once

#include <functional>
#include <memory>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include "core/MainWindowLink.h"
#include "core/SetStore.h"
#include "core/SharedState.h"
#include "core/testsupport/MockClock.h"
#include "core/testsupport/TestHome.h"
#include "engine/BackupRun.h"

namespace enginetest
{

/// A run window that records what the run writes into it.
struct FakeWindow final : engine::RunWindow
{
    QString status;
    QStringList statuses;
    QString headline;
    bool failed = false;
    int countdownSteps = 0;
    int listCleared = 0;
    /// Called with every status text the run writes (a test can cancel at a chosen step).
    std::function<void(const QString &)> onStatus;

    QString statusText() const override { return status; }
    void setStatusText(const QString &text) override
    {
        status = text;
        statuses << text;
        if (onStatus) {
            onStatus(text);
        }
    }
    void setHeadline(const QString &text) override { headline = text; }
    void setStatusFailed() override { failed = true; }
    void enableClose() override {}
    void clearList() override { ++listCleared; }
    void countdownStep() override { ++countdownSteps; }
};

/// A main window that records what the run asks of it; installs itself while alive.
struct FakeLink final : core::MainWindowLink
{
    FakeLink() { core::setMainWindowLink(this); }
    ~FakeLink() override { core::setMainWindowLink(nullptr); }
    FakeLink(const FakeLink &) = delete;
    FakeLink &operator=(const FakeLink &) = delete;

    bool isVisible() const override { return visible; }
    bool isMinimized() const override { return minimized; }
    void restoreWindowState() override
    {
        minimized = false;
        ++restored;
    }
    void minimizeToTray() override
    {
        minimized = true;
        visible = false;
    }
    void LoadBackup(bool, const QString &strBackupname) override
    {
        ++loads;
        loadedNames << strBackupname;
    }
    void UpdateSetAfterRun(const core::BackupSetRecord &set,
                           const QString &setFile,
                           const QString &sStatus,
                           const QString &sDuration) override
    {
        updates << set.ItemName + QLatin1Char('|') + setFile + QLatin1Char('|') + sStatus + QLatin1Char('|')
                       + sDuration;
        if (onUpdate) {
            onUpdate();
        }
    }
    void ShowRunFailure(const QString &setName, const QString &sStatus) override
    {
        failures << setName + QLatin1Char('|') + sStatus;
    }
    void runReturned() override { ++returned; }
    void checkDueSets() override { ++dueChecks; }

    bool visible = true;
    bool minimized = false;
    int restored = 0;
    int loads = 0;
    QStringList loadedNames; ///< the set each reload named
    int returned = 0;        ///< runs that have returned from their window
    QStringList updates;
    /// Called as a run's result has been recorded in its set file.
    std::function<void()> onUpdate;
    QStringList failures;
    int dueChecks = 0; ///< the run window's due checks
};

/// Writes a set file with the given FILES lines and returns the run's copy of it.
inline engine::RunSet makeSet(const core::BackupSetRecord &record, const QStringList &files)
{
    core::shared().NewProject = record;
    std::vector<modGeneral::ChosenPath> tree;
    for (const QString &file : files) {
        tree.push_back({true, file});
    }
    modGeneral::WriteProject(tree, modGeneral::ExistingSet::Replace);
    const QString setFile = *modGeneral::SetFilePath(record.ItemName);
    QFile file(setFile);
    file.open(QIODevice::ReadOnly);
    return engine::RunSet{record, QString::fromUtf8(file.readAll()), setFile, QString()};
}

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString &path, const QByteArray &bytes = QByteArrayLiteral("x"))
{
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

/// Bytes that do not compress: an archive of them is as large as they are.
inline QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes) {
        c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    }
    return bytes;
}

/// A value of the set text's STATS section.
inline QString stats(const QString &text, const char *key)
{
    return modGeneral::GetValue(modGeneral::CutSection(text, QStringLiteral("STATS")), QLatin1String(key));
}

/// The set text's version lines, newest first.
inline QStringList versionLines(const QString &text)
{
    QStringList result;
    for (const QString &line : modGeneral::CutSection(text, QStringLiteral("VERSIONS")).split(QStringLiteral("\r\n"))) {
        if (!line.isEmpty()) {
            result << line;
        }
    }
    return result;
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

/// What every run test works in: a program folder of its own with "data", the mock clock, the
/// fake main window, the system's temporary folder inside the program folder (so the run's working
/// folders can be inspected), logging on and no cancel asked; a folder for the source files. All
/// of it is undone when destroyed.
struct RunHome
{
    RunHome()
        : previousTmp(qgetenv("TMPDIR"))
    {
        QDir().mkpath(home.file(QStringLiteral("systmp")));
        qputenv("TMPDIR", home.file(QStringLiteral("systmp")).toUtf8());
        QDir().mkpath(home.file(QStringLiteral("data")));
        core::shared().LogEnabled = true;
        core::shared().CancelRequested = false;
        sources = std::make_unique<QTemporaryDir>();
    }
    ~RunHome()
    {
        if (previousTmp.isEmpty()) {
            qunsetenv("TMPDIR");
        } else {
            qputenv("TMPDIR", previousTmp);
        }
        core::shared().CancelRequested = false;
    }
    RunHome(const RunHome &) = delete;
    RunHome &operator=(const RunHome &) = delete;

    QByteArray previousTmp;
    testsupport::TestHome home;
    testsupport::MockClock clock;
    FakeLink link;
    std::unique_ptr<QTemporaryDir> sources;
};

/// What the run tests share over the program folder each of their cases makes (m_run, set up in
/// init()): paths of source files and of the program folder, and the status log's lines.
class RunTestCase : public QObject
{
protected:
    QString src(const QString &relative) const { return m_run->sources->path() + QLatin1Char('/') + relative; }
    QString home(const QString &relative) const { return m_run->home.file(relative); }
    QStringList log() const { return logTexts(home(QStringLiteral("status.log"))); }

    std::unique_ptr<RunHome> m_run;
};

/// Every file below the folder (links not followed), as paths relative to it, sorted.
inline QStringList filesBelow(const QString &folder)
{
    QStringList result;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        result << QDir(folder).relativeFilePath(it.next());
    }
    result.sort();
    return result;
}

/// The archive's files extracted with the unzip tool, relative paths sorted.
inline QStringList unzipped(const QString &archive, const QString &into)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"),
                {QStringLiteral("-q"), QStringLiteral("-o"), archive, QStringLiteral("-d"), into});
    if (!unzip.waitForFinished() || unzip.exitCode() != 0) {
        return {QStringLiteral("unzip failed: ") + QString::fromUtf8(unzip.readAllStandardError())};
    }
    return filesBelow(into);
}

/// A packing mode of a set, with or without encryption.
struct PackingMode
{
    const char *name;
    int compression;
    int protect;
};

/// Every packing mode, each with and without encryption.
inline constexpr PackingMode kPackingModes[] = {
    {"copies", 0, 0},
    {"copies encrypted", 0, 1},
    {"one archive", 1, 0},
    {"one archive encrypted", 1, 1},
    {"archive per file", 2, 0},
    {"archive per file encrypted", 2, 1},
};

/// The table of packing modes: columns "compression" and "protect", a row for each mode with and
/// without encryption.
inline void addPackingModeRows()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("protect");
    for (const PackingMode &m : kPackingModes) {
        QTest::newRow(m.name) << m.compression << m.protect;
    }
}

} // namespace enginetest
