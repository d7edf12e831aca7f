/*
 * Stores a number of seconds and returns it unchanged; the start, stop and reset calls leave it
 * alone.
 */
#include "ftp/clsFtpTimeout.h"

clsFtpTimeout::clsFtpTimeout(QObject *parent)
    : QObject(parent)
{}

void clsFtpTimeout::StartTimer()
{}

void clsFtpTimeout::StopTimer()
{}

void clsFtpTimeout::Reset()
{}

qint32 clsFtpTimeout::TimeOutValue() const
{
    return m_timeOutValue;
}

void clsFtpTimeout::setTimeOutValue(qint32 seconds)
{
    m_timeOutValue = seconds;
}
