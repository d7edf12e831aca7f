#pragma once

// Shared by the FTP client tests: a clock that runs fast while a test waits on a stalled peer.
#include <QTimer>

#include "core/testsupport/MockClock.h"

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
