#pragma once

// Shared by the FTP tests: a fresh program folder with FTP logging, and a clock that runs fast
// while a test waits on a stalled peer.
#include <memory>

#include <QTimer>

#include "core/SharedState.h"
#include "core/testsupport/MockClock.h"
#include "core/testsupport/TestHome.h"

/// Gives the test a fresh program folder with the status log and its FTP lines switched on. The
/// old folder goes first, so it puts the environment back before the new one takes it.
inline void freshFtpHome(std::unique_ptr<testsupport::TestHome> &home)
{
    home.reset();
    home = std::make_unique<testsupport::TestHome>();
    core::shared().LogEnabled = true;
    core::shared().FtpLogEnabled = true;
}

/// Moves the injected clock one second every few milliseconds of real time while it exists, so
/// an inactivity limit of a minute passes in about a second once the peer has gone quiet, and
/// never while it still answers.
class ClockPump
{
public:
    ClockPump()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            m_clock.advanceSecs(1);
        });
        m_timer.start();
    }

private:
    testsupport::MockClock m_clock;
    QTimer m_timer;
};
