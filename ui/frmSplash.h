#pragma once

#include <functional>
#include <memory>

#include <QWidget>

class QTimer;

namespace Ui
{
class frmSplash;
}

/// The start-up window. Its timer counts 75 ticks of 2 ms; on the last one it opens the main
/// window and hides itself for the rest of the program's life. With "chkSplash" = "1" it is never
/// seen, but the main window still opens after the same ticks.
class frmSplash final : public QWidget
{
    Q_OBJECT

public:
    /// Called once, on the last tick: loads and shows the main window.
    using OpenMainWindow = std::function<void()>;

    explicit frmSplash(OpenMainWindow openMainWindow, QWidget *parent = nullptr);
    ~frmSplash() override;

    /// The splash's load: shown unless "chkSplash" is "1", branding loaded, timer started.
    void Form_Load();
    /// One tick of the timer. Tests call it directly instead of waiting for the timer.
    void Timer2_Timer();

    /// The tick counter: 0 at load, 2 more each tick.
    qint16 intTemp = 0;
    QTimer *const Timer2;

private:
    const std::unique_ptr<Ui::frmSplash> m_ui;
    OpenMainWindow m_openMainWindow;
};
