#include "app/RunQueue.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include "app/Scheduler.h"
#include "core/Clock.h"
#include "core/RestoreNotice.h"
#include "core/SetFileAccess.h"
#include "core/SetStore.h"
#include "core/SharedState.h"
#include "core/modGeneral.h"

namespace app
{
namespace
{

constexpr int kSchedulerMs = 500;
constexpr int kProcessScheduleMs = 500;
// The head starts as soon as the event loop is back: nothing is gained by waiting, and a quarter
// second here is a quarter second of every scheduled run. Never within the caller's own handler,
// which may be the due check's walk over the list.
constexpr int kStartQueuedRunMs = 0;
// The precise timer is armed at most this far ahead and then armed again, so a long wait never
// overflows and always goes by the clock's current reading.
constexpr qint64 kLongestDueWaitMs = 60 * 60 * 1000;

using core::DueRule;
constexpr qint64 kNoRun = DueRule::kNoRun;

QTimer *makeTimer(QObject *parent, const char *name, int interval, bool singleShot)
{
    auto *timer = new QTimer(parent);
    timer->setObjectName(QLatin1String(name));
    timer->setInterval(interval);
    timer->setSingleShot(singleShot);
    return timer;
}

// The last-run time a run hands its incremental filter: the one the loaded set's file holds. The
// set list may show another (a run that restored its time after a failed destination), and the
// file is what the next run must go by.
QString lastRunText(const QString &setText)
{
    const QString text =
        modGeneral::GetValue(modGeneral::CutSection(setText, QStringLiteral("STATS")), QStringLiteral("LastRunTime"));
    return text.isEmpty() ? QLatin1String(core::kNeverRunText) : text;
}

} // namespace

RunQueue::RunQueue(Host &host, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_tmrScheduler(makeTimer(this, "tmrScheduler", kSchedulerMs, false))
    , m_tmrProcessSchedule(makeTimer(this, "tmrProcessSchedule", kProcessScheduleMs, false))
    , m_timSchedule(makeTimer(this, "timSchedule", kStartQueuedRunMs, true))
    , m_tmrDueMinute(makeTimer(this, "tmrDueMinute", 0, true))
    , m_armedFor(kNoRun)
{
    setObjectName(QStringLiteral("runQueue"));
    m_tmrDueMinute->setTimerType(Qt::PreciseTimer);
    connect(m_tmrScheduler, &QTimer::timeout, this, &RunQueue::tmrScheduler_Timer);
    connect(m_tmrProcessSchedule, &QTimer::timeout, this, &RunQueue::tmrProcessSchedule_Timer);
    connect(m_timSchedule, &QTimer::timeout, this, &RunQueue::timSchedule_Timer);
    connect(m_tmrDueMinute, &QTimer::timeout, this, &RunQueue::tmrDueMinute_Timer);
}

RunQueue::~RunQueue() = default;

void RunQueue::start()
{
    m_started = true;
    if (!m_listRead) {
        readAll();
    }
    m_tmrScheduler->start();
    armDueMinute(core::Clock::instance().now());
}

void RunQueue::stop()
{
    m_started = false;
    m_tmrScheduler->stop();
    m_tmrProcessSchedule->stop();
    m_timSchedule->stop();
    m_tmrDueMinute->stop();
    m_armedFor = kNoRun;
}

RunQueue::Hold RunQueue::hold() const
{
    const core::RunLauncher *launcher = core::runLauncher();
    if (launcher == nullptr) {
        return Hold::NoEngine;
    }
    if (launcher->isRunning() || launcher->isWindowOpen()) {
        return Hold::RunGoesOn;
    }
    if (core::isRestoreGoingOn()) {
        return Hold::RestoreGoesOn;
    }
    // A set whose load still prunes it waits, as for a restore: the run would start from version
    // lines that the pruning is taking out.
    const QString next = nextSet();
    if (!next.isEmpty() && isSetHeld(next)) {
        return Hold::SetHeld;
    }
    return Hold::None;
}

QString RunQueue::nextSet() const
{
    return m_startByHand ? m_startByHand->name : m_lstSchedule.value(0);
}

bool RunQueue::isSetHeld(const QString &setName)
{
    const core::Result<QString> path = modGeneral::SetFilePath(setName);
    return path && core::isSetHeld(*path);
}

bool RunQueue::queueStartByHand(const QString &setName, int selectedSetIndex)
{
    if (m_startByHand) {
        return false;
    }
    m_startByHand = StartByHand{setName, selectedSetIndex};
    // It takes the place of the set's own queued run, which would run it a second time after it;
    // its row shows and keeps that run's state already.
    const bool wasQueued = m_lstSchedule.removeOne(setName);
    // Shown and kept as a queued set is: its own due minute meanwhile must not queue it again.
    for (int row = 0; !wasQueued && row < m_host.setCount(); ++row) {
        if (m_host.setName(row) == setName) {
            m_host.showQueued(row);
            if (m_listRead && row < m_due.rowCount()) {
                keep(row, kNoRun);
            }
            break;
        }
    }
    m_tmrProcessSchedule->start();
    lookAtHead();
    return true;
}

void RunQueue::queueRow(int row)
{
    if (row < 0 || row >= m_host.setCount()) {
        return;
    }
    m_lstSchedule.append(m_host.setName(row));
    m_host.showQueued(row);
    // The row's next-run text is blank now, whether or not the list told of it.
    if (m_listRead && row < m_due.rowCount()) {
        keep(row, kNoRun);
    }
    m_tmrProcessSchedule->start();
    lookAtHead();
}

void RunQueue::queueAll()
{
    for (int row = 0; row < m_host.setCount(); ++row) {
        queueRow(row);
    }
}

void RunQueue::tmrScheduler_Timer()
{
    dueCheck();
}

void RunQueue::tmrDueMinute_Timer()
{
    m_armedFor = kNoRun;
    dueCheck();
}

void RunQueue::dueCheck()
{
    if (!m_listRead) {
        readAll();
    }
    const QDateTime now = core::Clock::instance().now();
    const qint64 minute = DueRule::minuteOf(now);
    if (m_due.earliest() > minute) {
        armDueMinute(now);
        return;
    }
    // Rows are taken in the list's order, so sets due in the same minute run top to bottom.
    for (int row = 0; row < m_due.rowCount() && row < m_host.setCount(); ++row) {
        switch (m_due.at(row, minute)) {
        case DueRule::Due::Now:
            modGeneral::LogEvent(scheduler::QueuingLine(m_host.setName(row)));
            queueRow(row);
            break;
        case DueRule::Due::Passed:
            // The minute went by unchecked: the schedule goes on from its next due time.
            m_host.renewNextRun(row);
            readRow(row);
            break;
        case DueRule::Due::No:
        case DueRule::Due::Unreadable:
            break;
        }
    }
    armDueMinute(now);
}

void RunQueue::tmrProcessSchedule_Timer()
{
    switch (m_state) {
    case State::Starting:
        return;
    case State::Waiting:
        if (!core::shared().RunFinished) {
            return;
        }
        modGeneral::LogEvent(QLatin1String(scheduler::kScheduleFinished));
        m_state = State::Idle;
        break;
    case State::Idle:
        break;
    }
    lookAtHead();
}

void RunQueue::lookAtHead()
{
    if (m_state != State::Idle) {
        return;
    }
    if (m_lstSchedule.isEmpty() && !m_startByHand) {
        noteHold(Hold::None);
        m_tmrProcessSchedule->stop();
        return;
    }
    // The timer keeps looking while something holds the head back.
    const Hold now = hold();
    noteHold(now);
    if (now != Hold::None) {
        return;
    }
    core::shared().RunFinished = false;
    m_state = State::Starting;
    m_timSchedule->start();
}

void RunQueue::noteHold(Hold hold)
{
    if (hold == Hold::RestoreGoesOn) {
        const QString next = nextSet();
        if (m_waitingForRestore == next) {
            return;
        }
        // A start by hand that went ahead of the waiting set waits in its place.
        if (m_waitingForRestore) {
            m_host.showWaitingForRestore(*m_waitingForRestore, false);
        }
        m_waitingForRestore = next;
        modGeneral::LogEvent(scheduler::WaitingForRestoreLine(next));
        m_host.showWaitingForRestore(next, true);
        return;
    }
    if (m_waitingForRestore) {
        const QString waited = *m_waitingForRestore;
        m_waitingForRestore.reset();
        m_host.showWaitingForRestore(waited, false);
    }
}

void RunQueue::rowsChanged(int first, int last)
{
    if (!m_listRead) {
        readAll();
        return;
    }
    for (int row = qMax(first, 0); row <= last && row < m_due.rowCount(); ++row) {
        readRow(row);
    }
}

void RunQueue::rowsInserted(int first, int last)
{
    const int size = m_due.rowCount();
    if (!m_listRead || first < 0 || first > size || last < first) {
        readAll();
        return;
    }
    m_due.insertRows(first, last - first + 1);
    for (int row = first; row <= last; ++row) {
        readRow(row);
    }
}

void RunQueue::rowsRemoved(int first, int last)
{
    const int size = m_due.rowCount();
    if (!m_listRead || first < 0 || last >= size || last < first) {
        readAll();
        return;
    }
    m_due.removeRows(first, last - first + 1);
}

void RunQueue::setListChanged()
{
    readAll();
}

void RunQueue::follow(const QAbstractItemModel &model, int nextRunColumn)
{
    connect(&model,
            &QAbstractItemModel::dataChanged,
            this,
            [this, nextRunColumn](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                const bool shownText = roles.isEmpty() || roles.contains(Qt::DisplayRole);
                if (!topLeft.parent().isValid() && shownText && topLeft.column() <= nextRunColumn
                    && nextRunColumn <= bottomRight.column()) {
                    rowsChanged(topLeft.row(), bottomRight.row());
                }
            });
    connect(&model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &parent, int first, int last) {
        if (!parent.isValid()) {
            rowsInserted(first, last);
        }
    });
    connect(&model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &parent, int first, int last) {
        if (!parent.isValid()) {
            rowsRemoved(first, last);
        }
    });
    connect(&model, &QAbstractItemModel::rowsMoved, this, &RunQueue::setListChanged);
    connect(&model, &QAbstractItemModel::layoutChanged, this, &RunQueue::setListChanged);
    connect(&model, &QAbstractItemModel::modelReset, this, &RunQueue::setListChanged);
}

void RunQueue::readAll()
{
    m_listRead = true;
    m_due.reset(m_host.setCount());
    for (int row = 0; row < m_due.rowCount(); ++row) {
        readRow(row);
    }
    if (m_due.earliest() == kNoRun) {
        m_tmrDueMinute->stop();
        m_armedFor = kNoRun;
    }
}

void RunQueue::readRow(int row)
{
    // A text that cannot be read leaves its row unchecked, as one without a run.
    if (m_due.keep(row, m_host.nextRunText(row))) {
        armDueMinute(core::Clock::instance().now());
    }
}

void RunQueue::keep(int row, qint64 minute)
{
    // A minute that is no longer the earliest is worked out again when next asked; until then the
    // timer fires early at worst, which only looks again.
    if (m_due.keepMinute(row, minute)) {
        armDueMinute(core::Clock::instance().now());
    }
}

void RunQueue::armDueMinute(const QDateTime &now)
{
    if (!m_started) {
        return;
    }
    const qint64 minute = m_due.earliest();
    if (minute == kNoRun) {
        m_tmrDueMinute->stop();
        m_armedFor = kNoRun;
        return;
    }
    if (minute == m_armedFor && m_tmrDueMinute->isActive()) {
        return;
    }
    // A minute that has come or gone is looked at as soon as the event loop is back.
    const qint64 wait = qBound<qint64>(0, now.msecsTo(DueRule::startOfMinute(minute)), kLongestDueWaitMs);
    m_armedFor = minute;
    m_tmrDueMinute->start(static_cast<int>(wait));
}

void RunQueue::timSchedule_Timer()
{
    m_timSchedule->stop();
    // A run by hand or a restore may have begun since the start was armed (the event loop ran in
    // between): the head waits for it like for any other.
    if ((m_lstSchedule.isEmpty() && !m_startByHand) || hold() != Hold::None) {
        m_state = State::Idle;
        return;
    }
    if (m_startByHand) {
        startTheStartByHand();
        return;
    }
    const QString name = m_lstSchedule.first();
    modGeneral::LogEvent(QLatin1String(scheduler::kBannerRule));
    modGeneral::LogEvent(QLatin1String(scheduler::kBeginningScheduledEvent));
    modGeneral::LogEvent(QLatin1String(scheduler::kBannerRule));
    modGeneral::LogEvent(QLatin1String(scheduler::kScheduleName) + name);
    m_lstSchedule.removeFirst();

    // Loading may let events through (version pruning); the queue may be gone afterwards. A set
    // deleted or renamed after it was queued is skipped: the set loaded before must not run in
    // its place.
    const QPointer<RunQueue> self(this);
    const std::optional<core::SetValue> loaded = m_host.loadSet(name);
    if (!self) {
        return;
    }
    if (!loaded) {
        modGeneral::LogEvent(scheduler::SkippedLine(name));
        m_state = State::Idle;
        return;
    }
    // What began while the set loaded (a run by hand, a restore) holds it back: it keeps its place
    // at the head and is loaded afresh at its turn.
    if (hold() != Hold::None) {
        m_lstSchedule.prepend(name);
        m_state = State::Idle;
        m_tmrProcessSchedule->start();
        return;
    }

    core::shared().RunFinished = false;
    m_state = State::Waiting;
    // Returns at once, or when the run window has closed while the main window is shown.
    startRun(*loaded, core::RunRequest::Origin::Schedule);
    if (!self) {
        return;
    }
    m_host.showRunningSet(name);
}

void RunQueue::startTheStartByHand()
{
    const StartByHand start = *m_startByHand;
    // The start stays taken while its set loads: the load may prune and let events through, and
    // a click meanwhile must not start the set a second time.
    const QPointer<RunQueue> self(this);
    const std::optional<core::SetValue> loaded = m_host.loadSet(start.name);
    if (!self) {
        return;
    }
    m_state = State::Idle;
    if (!loaded) {
        m_startByHand.reset();
        modGeneral::LogEvent(scheduler::SkippedLine(start.name));
        return;
    }
    // What began while the set loaded (another load's pruning of it, a run) holds it back again.
    if (hold() != Hold::None) {
        return;
    }
    m_startByHand.reset();
    core::shared().SelectedSetIndex = start.selectedSetIndex;
    // Shown as a queued run is: modally while the main window is on screen, hidden in the tray.
    // The queue goes on once the run and its window are over (Hold::RunGoesOn).
    m_state = State::Starting;
    startRun(*loaded, core::RunRequest::Origin::Schedule);
    if (self) {
        m_state = State::Idle;
    }
}

void RunQueue::startRun(const core::SetValue &set, core::RunRequest::Origin origin)
{
    core::RunLauncher *launcher = core::runLauncher();
    if (launcher == nullptr) {
        return;
    }
    core::SharedState &state = core::shared();
    state.LastRunText = lastRunText(set.text);
    state.CancelRequested = false;
    core::RunRequest request;
    request.origin = origin;
    request.mainWindowVisible = m_host.isShown();
    request.setName = set.name;
    request.setFile = set.file;
    request.record = set.record;
    request.text = set.text;
    request.files = set.files;
    request.excludes = set.excludes;
    request.versions = set.versions;
    request.LastRunText = state.LastRunText;
    request.SelectedSetIndex = state.SelectedSetIndex;
    launcher->startRun(request);
}

} // namespace app
