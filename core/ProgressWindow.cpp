#include "core/ProgressWindow.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

#include "core/MainWindowLink.h"
#include "core/Prompts.h"
#include "core/SharedState.h"
#include "core/clsLanguages.h"
#include "core/modLanguages.h"

namespace core::progresswindow
{

QTimer *makeTimer(QObject *parent, const char *name, int intervalMs)
{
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
    const int value = time.text().toInt() - 1;
    time.setText(QString::number(value));
    if (value > 0) {
        close.setText(modLanguages::CloseButtonCountdown(value));
        close.repaint();
    }
    return value;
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
