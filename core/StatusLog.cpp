#include "core/modGeneral.h"

#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QThread>
#include <QTimer>

#include "core/Clock.h"
#include "core/DateText.h"
#include "core/FileWrite.h"
#include "core/SharedState.h"
#include "core/modErrHandler.h"
#include "platform/ProgramFolder.h"

namespace modGeneral
{

QString ProgramFolder()
{
    return platform::programFolder();
}

QString DataFolder()
{
    return ProgramFolder() + QStringLiteral("/data");
}

QString TmpFolder()
{
    return ProgramFolder() + QStringLiteral("/tmp");
}

bool EnsureWorkingFolders()
{
    QDir home(ProgramFolder());
    if (!home.exists() && !home.mkpath(QStringLiteral("."))) {
        return false;
    }
    bool ok = home.exists(QStringLiteral("data")) || home.mkdir(QStringLiteral("data"));
    // "tmp" holds plain archives of sets that may ask for encryption: nobody else may look in.
    constexpr QFileDevice::Permissions ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if (home.exists(QStringLiteral("tmp"))) {
        // A folder already on the machine may have the usual permissions.
        QFile::setPermissions(home.filePath(QStringLiteral("tmp")), ownerOnly);
    } else if (!home.mkdir(QStringLiteral("tmp"), ownerOnly)) {
        ok = false;
    }
    return ok;
}

QString RemoveChars(const QString &strText)
{
    if (!strText.contains(QChar(0)) && !strText.contains(QLatin1Char('\r'))) {
        return strText;
    }
    QString text = strText;
    text.remove(QChar(0));
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    return text;
}

namespace
{

// Whether the text holds "A:" in any letter case, looked for from its colons: a run logs a line for
// each of its files, and a colon is rare in them.
bool holdsDriveA(const QString &text)
{
    for (qsizetype colon = text.indexOf(QLatin1Char(':')); colon >= 0;
         colon = text.indexOf(QLatin1Char(':'), colon + 1)) {
        if (colon > 0 && (text.at(colon - 1) == QLatin1Char('a') || text.at(colon - 1) == QLatin1Char('A'))) {
            return true;
        }
    }
    return false;
}

// "dd/mm/yyyy hh:mm:ss " for the second. A run logs many lines in one second: it is made once.
const QString &stampOf(const QDateTime &now)
{
    thread_local QDate stampedDate;
    thread_local QTime stampedTime;
    thread_local QString stamp;
    const QDate date = now.date();
    const QTime time = now.time();
    if (date != stampedDate || time != stampedTime || stamp.isEmpty()) {
        stamp = core::datetext::shortDate(date) + QLatin1Char(' ') + core::datetext::longTime(time) + QLatin1Char(' ');
        stampedDate = date;
        stampedTime = time;
    }
    return stamp;
}

const QString kLineEnd = QStringLiteral("\r\n");

QString stamped(const QDateTime &now, const QString &text)
{
    return stampOf(now) + RemoveChars(text) + kLineEnd;
}

const QString kLogEventProcedure = QStringLiteral("modGeneral.LogEvent(strData)");
const QString kLogBlockProcedure = QStringLiteral("modGeneral.LogBlock(lines)");

// A batch goes out at this size, or when a line comes this long after the last batch. The log is
// what a user reads after a crash: a run killed meanwhile loses at most this much of its lines.
// Writing each line at once would cost a system call per file of a run.
constexpr qsizetype kBatchBytes = 64 * 1024;
constexpr qint64 kBatchEveryMs = 100;
// A log kept open is opened afresh after this long: one moved or deleted meanwhile is made again.
constexpr qint64 kReopenEveryMs = 1000;

// The log names the user's files: one the program makes is readable by its owner only.
bool openLog(QFile &file)
{
    file.setFileName(ProgramFolder() + QLatin1Char('/') + QLatin1String(kStatusLogName));
    return file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// One unbuffered append: the system appends the bytes whole at the end of the file, so lines from
// the run and the windows (or a second process) never interleave.
void append(const QString &lines, const QString &procedure, const QString &argument)
{
    const QByteArray bytes = lines.toUtf8();
    QFile file;
    if (!openLog(file) || file.write(bytes) != bytes.size()) {
        modErrHandler::RaiseAndReport(procedure, QVariantList{argument}, 75, file.errorString());
    }
}

qint64 monotonicMs()
{
    return core::Clock::instance().monotonicMs();
}

// The log while sessions live: the open file and the lines not yet appended.
struct Session
{
    QMutex mutex;
    int users = 0;
    QFile file;
    qint64 openedAt = 0;
    qint64 lastBatchAt = 0;
    QByteArray pending;
    std::unique_ptr<QTimer> timer;

    struct Failure
    {
        QString procedure;
        QString lines;
        QString error;
    };

    // Appends what is pending as one write, whole lines only. Called with the mutex held; a
    // failure is handed back, to be reported once the mutex is free.
    std::optional<Failure> writeBatch(const QString &procedure)
    {
        lastBatchAt = monotonicMs();
        if (pending.isEmpty()) {
            return std::nullopt;
        }
        if (file.isOpen() && lastBatchAt - openedAt >= kReopenEveryMs) {
            file.close();
        }
        std::optional<Failure> failure;
        if (!file.isOpen() && openLog(file)) {
            openedAt = lastBatchAt;
        }
        if (!file.isOpen() || file.write(pending) != pending.size()) {
            // The lines are lost, as a single line would be; the next batch tries the file again.
            // The report names the first of them and how many there were.
            const qsizetype firstEnd = pending.indexOf('\n');
            const qsizetype lines = pending.count('\n');
            QByteArray first = firstEnd >= 0 ? pending.left(firstEnd) : pending;
            if (first.endsWith('\r')) {
                first.chop(1);
            }
            QString lost = QString::fromUtf8(first);
            if (lines > 1) {
                lost += QStringLiteral(" (and %1 more lines)").arg(lines - 1);
            }
            failure = Failure{procedure, lost, file.errorString()};
            file.close();
        }
        pending.clear();
        return failure;
    }
};

Session &session()
{
    static Session s;
    return s;
}

void report(const std::optional<Session::Failure> &failure)
{
    if (failure) {
        modErrHandler::RaiseAndReport(failure->procedure, QVariantList{failure->lines}, 75, failure->error);
    }
}

// Keeps the text, whole lines made of the pieces, in the session when one is open; false when
// there is none. The pieces are encoded straight onto what is pending.
bool keep(std::initializer_list<QStringView> pieces, const QString &procedure, bool now)
{
    Session &s = session();
    std::optional<Session::Failure> failure;
    {
        const QMutexLocker lock(&s.mutex);
        if (s.users == 0) {
            return false;
        }
        for (const QStringView piece : pieces) {
            core::appendUtf8(s.pending, piece);
        }
        if (now || s.pending.size() >= kBatchBytes || monotonicMs() - s.lastBatchAt >= kBatchEveryMs) {
            failure = s.writeBatch(procedure);
        }
    }
    report(failure);
    return true;
}

} // namespace

StatusLogSession::StatusLogSession()
{
    Session &s = session();
    const QMutexLocker lock(&s.mutex);
    if (s.users++ > 0) {
        return;
    }
    s.lastBatchAt = monotonicMs();
    // Lines logged just before a long wait (a server, a prompt) reach the file all the same.
    if (QCoreApplication::instance() != nullptr && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        s.timer = std::make_unique<QTimer>();
        s.timer->setInterval(static_cast<int>(kBatchEveryMs));
        QObject::connect(s.timer.get(), &QTimer::timeout, s.timer.get(), [] {
            StatusLogSession::flush();
        });
        s.timer->start();
    }
}

StatusLogSession::~StatusLogSession()
{
    Session &s = session();
    std::optional<Session::Failure> failure;
    {
        const QMutexLocker lock(&s.mutex);
        if (--s.users > 0) {
            return;
        }
        failure = s.writeBatch(kLogEventProcedure);
        s.file.close();
        s.timer.reset();
    }
    report(failure);
}

void StatusLogSession::flush()
{
    Session &s = session();
    std::optional<Session::Failure> failure;
    {
        const QMutexLocker lock(&s.mutex);
        failure = s.writeBatch(kLogEventProcedure);
    }
    report(failure);
}

void LogEvent(const QString &strData)
{
    const core::SharedState &state = core::shared();
    if (!state.LogEnabled) {
        return;
    }
    if (!state.FtpLogEnabled && strData.startsWith(QLatin1String("FTP:"), Qt::CaseInsensitive)) {
        return;
    }
    if (holdsDriveA(strData)) {
        return;
    }
    const QString &stamp = stampOf(core::Clock::instance().nowToTheSecond());
    const QString text = RemoveChars(strData);
    if (!keep({stamp, text, kLineEnd}, kLogEventProcedure, false)) {
        append(stamp + text + kLineEnd, kLogEventProcedure, strData);
    }
}

void LogBlock(const QStringList &lines)
{
    const QDateTime now = core::Clock::instance().nowToTheSecond();
    QString block;
    for (const QString &line : lines) {
        block += stamped(now, line);
    }
    // What a user must find later goes out at once, session or not.
    if (!keep({block}, kLogBlockProcedure, true)) {
        append(block, kLogBlockProcedure, lines.join(QLatin1Char('\n')));
    }
}

} // namespace modGeneral
