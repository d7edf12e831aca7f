#pragma once

#include <functional>

#include <QObject>
#include <QString>
#include <QTimer>

namespace core
{

/// Shows a window's changing status text at most about twenty times a second. A run changes its
/// status for every few files; painting each change would cost more than the files. The latest
/// text always wins: a text that comes too soon after the last one shown waits for the pacer's
/// timer, and a later one takes its place. The pace is kept on core::Clock's steady time.
class StatusPacer final : public QObject
{
    Q_OBJECT

public:
    /// The least time between two texts shown.
    static constexpr int kIntervalMs = 50;

    /// show puts a text on the screen.
    explicit StatusPacer(std::function<void(const QString &)> show, QObject *parent = nullptr);

    /// The text to show: now when the last one shown is old enough, else when the time comes.
    void setText(const QString &text);
    /// Shows the text still waiting, now (a failure, the countdown, the closing).
    void flush();
    /// Forgets the text still waiting.
    void drop();
    /// Whether a text is waiting to be shown.
    bool pending() const { return m_pending; }

private:
    void show(const QString &text);
    void tick();

    std::function<void(const QString &)> m_show;
    QTimer m_timer;
    QString m_text;
    bool m_pending = false;
    bool m_shownOnce = false;
    qint64 m_shownAt = 0;
};

} // namespace core
