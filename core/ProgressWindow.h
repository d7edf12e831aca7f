#pragma once

#include <QString>

class QAbstractButton;
class QLabel;
class QObject;
class QPlainTextEdit;
class QTimer;
class QWidget;

/// What the run window and the restore window share: their named timers, the status box, the
/// closing countdown, and the Pause and Minimize buttons.
namespace core::progresswindow
{

/// A timer named as the window's code names it (translations and tests find it by that name).
QTimer *makeTimer(QObject *parent, const char *name, int intervalMs);
/// Shows a status text; its CR LF line ends become line breaks.
void showStatus(QPlainTextEdit &box, const QString &text);
/// One second of the closing countdown: the seconds in `time` go down by one and the close
/// button shows them. Answers the seconds left; at 0 or below the window closes now.
int countdownStep(QLabel &time, QAbstractButton &close);
/// The window's title during its closing countdown: the name (of the set) followed by the
/// count-down text. Where the title bar would cut the title, the name is shortened with an
/// ellipsis so that the count-down text stays whole.
QString countdownTitle(const QWidget &window, const QString &name, int seconds);
/// Widens the window (through its widest control, `widest`) so that its title bar can show the
/// name with the countdown whole, up to a width that still suits a small window; a longer name is
/// shortened by countdownTitle.
void makeRoomForCountdownTitle(QWidget &window, QWidget &widest, const QString &name);
/// Pause: the window's work waits while the message is shown.
void showPaused(QWidget *window);
/// Minimize: the main window goes to the tray and the window is minimized.
void minimizeWithMainWindow(QWidget &window);

} // namespace core::progresswindow
