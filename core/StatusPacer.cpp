#include "core/StatusPacer.h"

#include <algorithm>

#include "core/Clock.h"

namespace core
{

StatusPacer::StatusPacer(std::function<void(const QString &)> show, QObject *parent)
    : QObject(parent)
    , m_show(std::move(show))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &StatusPacer::tick);
}

void StatusPacer::setText(const QString &text)
{
    m_text = text;
    const qint64 now = Clock::instance().monotonicMs();
    if (!m_shownOnce || now - m_shownAt >= kIntervalMs) {
        show(text);
        return;
    }
    m_pending = true;
    if (!m_timer.isActive()) {
        m_timer.start(static_cast<int>(std::clamp<qint64>(kIntervalMs - (now - m_shownAt), 1, kIntervalMs)));
    }
}

void StatusPacer::flush()
{
    if (m_pending) {
        show(m_text);
    }
}

void StatusPacer::drop()
{
    m_pending = false;
    m_timer.stop();
}

void StatusPacer::show(const QString &text)
{
    m_pending = false;
    m_timer.stop();
    m_shownOnce = true;
    m_shownAt = Clock::instance().monotonicMs();
    m_show(text);
}

void StatusPacer::tick()
{
    // The timer keeps the pace on the screen: what waited is shown when it fires, whatever the
    // clock says, so a text never waits longer than one interval.
    if (m_pending) {
        show(m_text);
    }
}

} // namespace core
