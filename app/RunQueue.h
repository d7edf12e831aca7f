#pragma once

#include <optional>

#include <QObject>
#include <QStringList>

#include "core/DueRule.h"
#include "core/RunLauncher.h"
#include "core/SharedState.h"

class QAbstractItemModel;
class QDateTime;
class QTimer;

namespace app
{

/// The run queue: which sets are due, which wait, which one runs and what holds the next one back.
///
/// Sets join the queue when their next-run minute comes (the due check), from the run window's own
/// due check and from Back up all. The queue hands them one at a time to the installed
/// core::RunLauncher and waits for each run to report its end (RunFinished). The head waits while
/// a run goes on (one started by Backup too), while the last run's window still counts down, while
/// no backup engine is installed and while a restore goes on: a run started under a restore that
/// waits for the user would end that restore with its window. A restore window left open after its
/// restore has returned holds nothing back. A wait for a restore is logged once, when it begins,
/// and the waiting set's row says so. It starts at the first look after what held it has gone;
/// a set that joins an idle queue is looked at straight away. A Backup by hand of a set that
/// another activity holds, or pressed while a restore goes on, waits here too, ahead of the
/// queued sets (queueStartByHand()).
///
/// The queue knows the set list only through its Host (the main window; a plain list in tests),
/// which also loads the set to run and shows it. It keeps the minute each row's "Next run time"
/// names and reads a row again only when the list says it changed (rowsChanged(), rowsInserted(),
/// rowsRemoved(), setListChanged(), or follow() on the list's model): an idle program with many
/// sets compares one number twice a second. A precise timer fires at the start of the earliest
/// kept minute, so a due set starts at its minute; the twice-a-second check stays for a clock
/// that jumps (a machine that slept, a changed time).
class RunQueue final : public QObject
{
    Q_OBJECT

public:
    /// What the queue needs of the set list and of the window that shows it. Rows count from 0.
    class Host
    {
    public:
        virtual ~Host() = default;

        virtual int setCount() const = 0;
        virtual QString setName(int row) const = 0;
        /// The row's "Next run time": "" or a date, a blank and a time.
        virtual QString nextRunText(int row) const = 0;
        /// The row's set joined the queue: "Next run time" becomes "", "Next location" "Running...".
        virtual void showQueued(int row) = 0;
        /// The row's due minute went by unchecked (the machine slept, the clock moved): its
        /// "Next run time" is worked out afresh, so the schedule goes on from its next due time.
        virtual void renewNextRun(int row) = 0;

        /// Loads the named set for its run (frmMain.LoadBackup) and gives it as a value: the load
        /// may let events through, and another load meanwhile must not change the set that runs.
        /// Nothing when it can no longer be loaded (deleted, renamed or emptied after it was queued).
        virtual std::optional<core::SetValue> loadSet(const QString &name) = 0;
        /// A queued run has been handed over: the list shows its set, selected and freshly read.
        virtual void showRunningSet(const QString &name) = 0;
        /// Whether the main window is on screen; a queued run's window is then shown modally.
        virtual bool isShown() const = 0;
        /// The queued set waits until a restore has returned (waits), or no longer waits for it:
        /// its row says so.
        virtual void showWaitingForRestore(const QString &name, bool waits)
        {
            Q_UNUSED(name);
            Q_UNUSED(waits);
        }
    };

    /// What holds the head of the queue back.
    enum class Hold
    {
        None,
        NoEngine,      ///< no backup engine is installed
        RunGoesOn,     ///< a run goes on, or the last run's window still counts down
        RestoreGoesOn, ///< a restore goes on (armed, running or at its prompt)
        SetHeld,       ///< the head's set is held by another activity (its load's pruning)
    };

    explicit RunQueue(Host &host, QObject *parent = nullptr);
    ~RunQueue() override;

    /// Switches the due check on (the program's start).
    void start();
    /// Stops every timer: nothing joins or leaves the queue any more (the program ends).
    void stop();

    /// lstSchedule: the set names waiting for their run, head first; a name may stand twice.
    QStringList scheduleQueue() const { return m_lstSchedule; }
    /// What holds the next start back: the waiting start by hand's, else the head's.
    Hold hold() const;

    /// Whether another activity holds the named set (its load's pruning waits on a server).
    static bool isSetHeld(const QString &setName);
    /// Backup of a set by hand that cannot start now (its set is held, or a run began while it
    /// was loaded): the start waits here and is made once, as soon as nothing holds it back,
    /// before the sets of the queue; the set is loaded afresh then. It takes the place of the set's
    /// own queued run, if any. Its row is shown and kept as a queued one's, so its own due minute
    /// meanwhile does not queue it again. A start is taken
    /// once: false, and nothing done, while another start by hand waits or is being made.
    bool queueStartByHand(const QString &setName, int selectedSetIndex);
    /// Whether a start by hand waits or is being made.
    bool startByHandWaits() const { return m_startByHand.has_value(); }
    /// The set of the start by hand that waits or is being made; "" when none.
    QString startByHandName() const { return m_startByHand ? m_startByHand->name : QString(); }

    /// The row's set joins the end of the queue, which then works itself off.
    void queueRow(int row);
    /// Back up all, once the user has confirmed it: every set of the list joins the queue, in the
    /// list's order, also a set that waits in it already (it then runs twice).
    void queueAll();

    // What the set list tells of its changes; rows count from 0 as the Host's do.

    /// The texts of rows first to last changed: their next-run minutes are read again.
    void rowsChanged(int first, int last);
    /// Rows first to last were put into the list.
    void rowsInserted(int first, int last);
    /// Rows first to last left the list.
    void rowsRemoved(int first, int last);
    /// The list was rebuilt or reordered: every row is read again.
    void setListChanged();
    /// Takes the set list's changes from the model that shows it (top-level rows, one per set);
    /// only changes to the column nextRunColumn count as changed texts.
    void follow(const QAbstractItemModel &model, int nextRunColumn);

    /// Hands the set its own load gave to the backup engine in a copy of its own, with the
    /// last-run time its file held then, and clears the run's cancel. Backup calls it for the
    /// selected set (its caller checks that no run goes on); the queue for its head.
    void startRun(const core::SetValue &set, core::RunRequest::Origin origin);

    // The timers' handlers. Tests call them instead of waiting for the timers.

    /// tmrScheduler (every 500 ms): the due check. The run window asks for it too, through the
    /// main window (core::MainWindowLink::checkDueSets()).
    void tmrScheduler_Timer();
    /// tmrProcessSchedule (every 500 ms while sets wait): starts the head when nothing holds it
    /// back, and notes the end of the queued run it waits for.
    void tmrProcessSchedule_Timer();
    /// timSchedule (once, as soon as the event loop is back after the head may start): starts the
    /// run of the head.
    void timSchedule_Timer();
    /// tmrDueMinute (once, at the start of the earliest kept next-run minute): the due check.
    void tmrDueMinute_Timer();

private:
    enum class State
    {
        Idle,
        Starting, ///< timSchedule is armed for the head of the queue
        Waiting,  ///< a queued run goes on until it sets RunFinished
    };

    struct StartByHand
    {
        QString name;
        int selectedSetIndex = 0;
    };

    void dueCheck();
    /// Starts the head when the queue is idle and nothing holds it back.
    void lookAtHead();
    /// Notes what holds the head back: a wait for a restore is logged and shown once, when it begins.
    void noteHold(Hold hold);
    void startTheStartByHand();
    /// The set that starts next: the waiting start by hand's, else the head of the queue ("").
    QString nextSet() const;

    void readAll();
    void readRow(int row);
    void keep(int row, qint64 minute);
    void armDueMinute(const QDateTime &now);

    Host &m_host;
    QTimer *const m_tmrScheduler;
    QTimer *const m_tmrProcessSchedule;
    QTimer *const m_timSchedule;
    QTimer *const m_tmrDueMinute;
    QStringList m_lstSchedule;
    std::optional<StartByHand> m_startByHand;
    State m_state = State::Idle;
    /// The set shown waiting for a restore to return, while such a wait goes on.
    std::optional<QString> m_waitingForRestore;
    bool m_started = false;

    /// Per row, the minute its next-run text names.
    core::DueRule m_due;
    /// False until the rows are read for the first time.
    bool m_listRead = false;
    /// The minute m_tmrDueMinute is armed for.
    qint64 m_armedFor;
};

} // namespace app
