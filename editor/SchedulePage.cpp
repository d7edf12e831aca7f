/*
 * Shows a backup schedule and reads it back. Everything passes through a ScheduleChoice:
 * loadRecord turns a stored record into one and showChoice puts it on the widgets, while choice()
 * collects it again for fillRecord and validate. The scheduler box governs the repeat box, which
 * governs the three options and the two day lists; the click handlers work out what is enabled and
 * visible from the widgets' present state, so they may be called at any time. Presses in the day
 * lists are remembered so that a click on a name can act like one on its box.
 */
#include "editor/SchedulePage.h"
#include "ui_SchedulePage.h"

#include <QMouseEvent>
#include <QStyle>

#include "editor/PageSupport.h"

namespace editor
{
namespace
{

const QString kNoDayChosen = QStringLiteral("Please choose at least one day on which the scheduled backup runs.");

// Both name tables are indexed together with weekdayKeys(), so their order must match the order of
// those keys.
const char *const kWeekdayMessages[] =
    {"MSG_MONDAY", "MSG_TUESDAY", "MSG_WEDNESDAY", "MSG_THURSDAY", "MSG_FRIDAY", "MSG_SATURDAY", "MSG_SUNDAY"};
const char *const kWeekdayNames[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

constexpr int kKeyRole = Qt::UserRole;

// Row i belongs to checks[i], so in the month list index 0 is day 1 and index 30 is day 31. The
// loop stops at the shorter of the two, and any further array elements keep their values.
template <std::size_t N>
void readChecks(const QTreeWidget *tree, std::array<bool, N> &checks)
{
    for (std::size_t i = 0; i < N && static_cast<int>(i) < tree->topLevelItemCount(); ++i) {
        checks[i] = tree->topLevelItem(static_cast<int>(i))->checkState(0) == Qt::Checked;
    }
}

template <std::size_t N>
void showChecks(QTreeWidget *tree, const std::array<bool, N> &checks)
{
    for (std::size_t i = 0; i < N && static_cast<int>(i) < tree->topLevelItemCount(); ++i) {
        tree->topLevelItem(static_cast<int>(i))->setCheckState(0, checks[i] ? Qt::Checked : Qt::Unchecked);
    }
}

// Rows as tall as their check box and text with room around them: the style's own row height
// follows the font alone, and with larger check boxes they would touch and the first would be cut
// at the frame.
int rowHeight(const QTreeWidget *tree)
{
    const int indicator = tree->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, tree);
    // With a 13 pixel check box and a 16 pixel font the row is 22 pixels high; with a 24 pixel box
    // it is 30.
    return std::max(indicator, tree->fontMetrics().height()) + 6;
}

void addEntry(QTreeWidget *tree, const QString &text, const QString &key)
{
    auto *node = new QTreeWidgetItem(QStringList{text});
    node->setSizeHint(0, QSize(0, rowHeight(tree)));
    node->setData(0, kKeyRole, key);
    node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
    node->setCheckState(0, Qt::Unchecked);
    tree->addTopLevelItem(node);
}

} // namespace

SchedulePage::SchedulePage(PageMode mode, QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::SchedulePage>())
    , m_mode(mode)
{
    m_ui->setupUi(this);
    for (std::size_t i = 0; i < weekdayKeys().size(); ++i) {
        const QString text = mode == PageMode::Wizard ? message(QString::fromLatin1(kWeekdayMessages[i]))
                                                      : QString::fromLatin1(kWeekdayNames[i]);
        addEntry(m_ui->tvScheduleWeek, text, weekdayKeys()[i]);
    }
    for (int day = 1; day <= 31; ++day) {
        addEntry(m_ui->tvScheduleMonth, QString::number(day), QString());
    }

    connect(m_ui->chkScheduler, &QCheckBox::toggled, this, &SchedulePage::chkScheduler_Click);
    connect(m_ui->chkRepeat, &QCheckBox::toggled, this, &SchedulePage::chkRepeat_Click);
    for (QRadioButton *option : {m_ui->optRepeat_0, m_ui->optRepeat_1, m_ui->optRepeat_2}) {
        connect(option, &QRadioButton::toggled, this, &SchedulePage::optRepeat_Click);
    }
    for (QTreeWidget *tree : {m_ui->tvScheduleWeek, m_ui->tvScheduleMonth}) {
        // The tree reports no press on a check box, so presses are watched here.
        tree->viewport()->installEventFilter(this);
        connect(tree, &QTreeWidget::itemClicked, this, &SchedulePage::tvSchedule_NodeClick);
    }
    // No toggled signal has come yet, so the first enabled and hidden states are set by hand.
    chkScheduler_Click();
}

SchedulePage::~SchedulePage() = default;

void SchedulePage::setNewSetStart(const QDateTime &now)
{
    m_ui->dtDate->setDate(now.date());
    // At 14:20 this gives 15:00:00, and so does 14:00 sharp.
    m_ui->dtTime->setTime(QTime((now.time().hour() + 1) % 24, 0, 0));
}

void SchedulePage::loadRecord(const core::ScheduleRecord &record, const QDateTime &now)
{
    // The fallback starts from what the page shows now, so its ticks and options are on hand for
    // whatever the record does not settle.
    ScheduleChoice fallback = choice();
    fallback.date = now.date();
    if (record.Scheduler == 0) {
        // Only the hour comes from `now`; minutes and seconds stay as the picker has them. A
        // picker at 00:00:00 gives 14:00:00 when it is 14:20.
        fallback.time = QTime(now.time().hour(), fallback.time.minute(), fallback.time.second());
    } else {
        fallback.time = now.time();
    }
    showChoice(scheduleChoice(record, fallback));
}

void SchedulePage::fillRecord(core::BackupSetRecord &record) const
{
    record.Schedule = scheduleRecord(choice(), m_mode);
}

ScheduleChoice SchedulePage::choice() const
{
    ScheduleChoice c;
    c.scheduler = m_ui->chkScheduler->isChecked();
    c.date = m_ui->dtDate->date();
    c.time = m_ui->dtTime->time();
    c.repeat = m_ui->chkRepeat->isChecked();
    // 0 stands for the first option and also for none being checked; 1 goes with the week list and
    // 2 with the month list.
    c.mode = m_ui->optRepeat_1->isChecked() ? 1 : m_ui->optRepeat_2->isChecked() ? 2 : 0;
    readChecks(m_ui->tvScheduleWeek, c.weekdays);
    readChecks(m_ui->tvScheduleMonth, c.monthDays);
    return c;
}

bool SchedulePage::validate()
{
    return scheduleRunsSomeDay(choice()) || refuseText(this, kNoDayChosen);
}

void SchedulePage::showChoice(const ScheduleChoice &choice)
{
    m_ui->dtDate->setDate(choice.date);
    m_ui->dtTime->setTime(choice.time);
    QRadioButton *options[] = {m_ui->optRepeat_0, m_ui->optRepeat_1, m_ui->optRepeat_2};
    // A mode outside 0 to 2 would index past the array, so it falls back to the first option: 5
    // selects optRepeat_0.
    options[choice.mode >= 0 && choice.mode <= 2 ? choice.mode : 0]->setChecked(true);
    showChecks(m_ui->tvScheduleWeek, choice.weekdays);
    showChecks(m_ui->tvScheduleMonth, choice.monthDays);
    m_ui->chkRepeat->setChecked(choice.repeat);
    m_ui->chkScheduler->setChecked(choice.scheduler);
    // setChecked signals only a change. If the box already had this state no handler ran, so the
    // page is brought up to date here in either case.
    chkScheduler_Click();
}

void SchedulePage::chkScheduler_Click()
{
    const bool on = m_ui->chkScheduler->isChecked();
    m_ui->dtDate->setEnabled(on);
    m_ui->dtTime->setEnabled(on);
    m_ui->chkRepeat->setEnabled(on);
    if (on) {
        chkRepeat_Click();
        return;
    }
    // Only display and access change here. The ticks and the chosen option stay, so switching the
    // scheduler on again brings them back.
    for (QRadioButton *option : {m_ui->optRepeat_0, m_ui->optRepeat_1, m_ui->optRepeat_2}) {
        option->setEnabled(false);
    }
    m_ui->tvScheduleWeek->hide();
    m_ui->tvScheduleMonth->hide();
}

void SchedulePage::chkRepeat_Click()
{
    // Repeat and option signals also arrive while the scheduler is off, as when showChoice fills
    // the page; they must not enable the options or show a list then.
    if (!m_ui->chkScheduler->isChecked()) {
        return;
    }
    const bool repeat = m_ui->chkRepeat->isChecked();
    for (QRadioButton *option : {m_ui->optRepeat_0, m_ui->optRepeat_1, m_ui->optRepeat_2}) {
        option->setEnabled(repeat);
    }
    // A list is visible only while repetition is on and its own option is checked; the first
    // option shows neither.
    m_ui->tvScheduleWeek->setVisible(repeat && m_ui->optRepeat_1->isChecked());
    m_ui->tvScheduleMonth->setVisible(repeat && m_ui->optRepeat_2->isChecked());
}

void SchedulePage::optRepeat_Click()
{
    // Changing the option signals twice, for the button switched off and the one switched on. The
    // state is worked out anew each time, so the last call settles it.
    chkRepeat_Click();
}

bool SchedulePage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        for (QTreeWidget *tree : {m_ui->tvScheduleWeek, m_ui->tvScheduleMonth}) {
            if (watched == tree->viewport()) {
                // The filter runs before the tree sees the press, so this is the state before the
                // click changes anything. A press below the last row gives a null node.
                m_pressedNode = tree->itemAt(static_cast<QMouseEvent *>(event)->position().toPoint());
                m_pressedState = m_pressedNode != nullptr ? m_pressedNode->checkState(0) : Qt::Unchecked;
            }
        }
    }
    // The press is passed on, as the tree itself must still select the row or switch the check
    // box.
    return QWidget::eventFilter(watched, event);
}

// A click on a day's name ticks or clears it, as a click on its box does.
void SchedulePage::tvSchedule_NodeClick(QTreeWidgetItem *node)
{
    // Take an unticked day. A click on its box has ticked it already, the states differ and
    // nothing more happens; a click on its name left it unticked, so it is ticked here. Without
    // the comparison a click on the box would be undone at once.
    if (node == m_pressedNode && node->checkState(0) == m_pressedState) {
        node->setCheckState(0, m_pressedState == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
}

} // namespace editor
