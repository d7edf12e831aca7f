/*
 * Holds the helpers behind a progress window's timers, status text, closing countdown and two
 * buttons. A countdown keeps its state in a label: countdownStep lowers the number there and
 * answers it, and countdownTitle builds a title for a given number of seconds.
 * makeRoomForCountdownTitle sets a minimum width from the same title bar reserve and font metrics,
 * so the two must stay in step.
 */
#include "core/ProgressWindow.h"

#include <algorithm>

#include <QAbstractButton>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>

#include "core/MainWindowLink.h"
#include "core/Prompts.h"
#include "core/SharedState.h"
#include "core/clsLanguages.h"
#include "core/modLanguages.h"

namespace core::progresswindow
{

QTimer *makeTimer(QObject *parent, const char *name, int intervalMs)
{
    // The parent owns the timer, which comes back stopped: the caller still has to connect and
    // start it.
    auto *timer = new QTimer(parent);
    timer->setObjectName(QString::fromUtf8(name));
    timer->setInterval(intervalMs);
    return timer;
}

void showStatus(QPlainTextEdit &box, const QString &text)
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    box.setPlainText(shown);
}

int countdownStep(QLabel &time, QAbstractButton &close)
{
    // The label's text is the counter itself. Text that is not a number reads as 0, so the step
    // answers -1 and the countdown counts as over.
    const int value = time.text().toInt() - 1;
    time.setText(QString::number(value));
    if (value > 0) {
        close.setText(modLanguages::CloseButtonCountdown(value));
        close.repaint();
    }
    return value;
}

namespace
{

// What the title bar keeps for the window's icon and buttons.
constexpr int kTitleBarReserve = 80;
// The widest a progress window grows for its title.
constexpr int kWidestForTitle = 600;
// The longest count-down text, for the room a title needs.
constexpr int kLongestCountdown = 14;

// The window manager draws the title bar; its font is the system's title font, often bold.
QFontMetrics titleMetrics()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    return QFontMetrics(font);
}

} // namespace

QString countdownTitle(const QWidget &window, const QString &name, int seconds)
{
    const QString tail = modLanguages::ClosingTitleCountdown(seconds);
    const QFontMetrics metrics = titleMetrics();
    // Room left for the name, in pixels: a window 400 wide with a tail of 120 leaves 400 - 80 -
    // 120 = 200, so a name of 260 is shortened to 200. A negative room is raised to 0 below.
    const int room = window.width() - kTitleBarReserve - metrics.horizontalAdvance(tail);
    if (metrics.horizontalAdvance(name) <= room) {
        return name + tail;
    }
    return metrics.elidedText(name, Qt::ElideRight, std::max(room, 0)) + tail;
}

void makeRoomForCountdownTitle(QWidget &window, QWidget &widest, const QString &name)
{
    const int needed =
        kTitleBarReserve
        + titleMetrics().horizontalAdvance(name + modLanguages::ClosingTitleCountdown(kLongestCountdown));
    int margins = 0;
    if (const QLayout *layout = window.layout()) {
        margins = layout->contentsMargins().left() + layout->contentsMargins().right();
    }
    // The minimum is set on a control inside the layout, so the window's side margins come off
    // first. With 700 needed and margins of 9 and 9, the control gets 600 - 18 = 582.
    widest.setMinimumWidth(std::min(needed, kWidestForTitle) - margins);
}

void showPaused(QWidget *window)
{
    core::MessageBox::show(window,
                           core::MessageBox::Icon::NoIcon,
                           core::shared().AppTitle,
                           modLanguages::LanguageEngine().getMessages(QStringLiteral("MSG_PAUSED")));
}

void minimizeWithMainWindow(QWidget &window)
{
    core::mainWindowLink().minimizeToTray();
    window.showMinimized();
}

} // namespace core::progresswindow
