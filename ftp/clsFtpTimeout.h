#pragma once

#include <QObject>

/// Holds an FTP client's time-out in seconds. It starts no timer and never raises TimeOut: the
/// bound on every wait comes from ftp::FtpSession, which reads the value through the client.
class clsFtpTimeout final : public QObject
{
    Q_OBJECT

public:
    explicit clsFtpTimeout(QObject *parent = nullptr);

    void StartTimer();
    void StopTimer();
    void Reset();
    qint32 TimeOutValue() const;
    void setTimeOutValue(qint32 seconds);

signals:
    /// Declared for the client's handler; nothing raises it.
    void TimeOut();

private:
    qint32 m_timeOutValue = 0;
};
