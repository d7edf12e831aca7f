#pragma once

#include <algorithm>

#include <QBuffer>

namespace testsupport
{

/// An in-memory device whose reads fail once `failAt` bytes have been read, as a file on a failing
/// disk does: what comes before the failure reads normally.
class FailDevice final : public QBuffer
{
public:
    FailDevice(const QByteArray &bytes, qint64 failAt)
        : m_failAt(failAt)
    {
        setData(bytes);
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 left = m_failAt - pos();
        if (left <= 0) {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        return QBuffer::readData(data, std::min(maxSize, left));
    }

private:
    qint64 m_failAt;
};

} // namespace testsupport
