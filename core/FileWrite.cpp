#include "core/FileWrite.h"

#include <cerrno>
#include <cstring>

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>
#include <QMutex>
#include <QSet>
#include <QStringEncoder>

#include "platform/HeldFolder.h"

namespace core
{

void appendUtf8(QByteArray &out, QStringView text)
{
    // A lone surrogate (a Windows file name may hold one) is written as toUtf8 writes it, so
    // lists written before read back the same.
    if (!text.isValidUtf16()) {
        out += text.toUtf8();
        return;
    }
    thread_local QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const qsizetype at = out.size();
    out.resize(at + encoder.requiredSpace(text.size()));
    const char *end = encoder.appendToBuffer(out.data() + at, text);
    out.resize(end - out.constData());
}

bool writeAll(QIODevice &device, const char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 written = device.write(data + done, size - done);
        if (written <= 0) {
            return false;
        }
        done += written;
    }
    return true;
}

bool writeAll(QIODevice &device, const QByteArray &bytes)
{
    return writeAll(device, bytes.constData(), bytes.size());
}

QString systemErrorText(int number)
{
    return number == 0 ? QString() : QString::fromLocal8Bit(std::strerror(number));
}

QString failureText(const QFileDevice &file)
{
    // Read first: nothing below may touch errno before it is taken.
    const int number = errno;
    const QString text = file.errorString();
    // QIODevice's text when nobody set one.
    const bool qtHasNone = text.isEmpty() || text == QIODevice::tr("Unknown error");
    if (!qtHasNone) {
        return text;
    }
    const QString system = systemErrorText(number);
    return system.isEmpty() ? text : system;
}

OwnerOnlySave::OwnerOnlySave(const QString &path)
    : m_path(path)
{}

Status OwnerOnlySave::write(const QByteArray &bytes)
{
    {
        // What a save that was killed left in its working folder there, once a process and folder.
        static QMutex mutex;
        static QSet<QString> cleared;
        const QString folder = QFileInfo(m_path).absolutePath();
        const QMutexLocker lock(&mutex);
        if (!cleared.contains(folder)) {
            cleared.insert(folder);
            platform::removeLeftovers(folder);
        }
    }
    const QFileInfo existing(m_path);
    if (existing.exists() && !existing.isWritable()) {
        return Status::failure(QStringLiteral("Existing file %1 is not writable").arg(m_path));
    }
    if (!m_file.create(m_path) || !m_file.write(bytes.constData(), bytes.size()) || !m_file.syncToDisk()) {
        const QString error = m_file.error();
        m_file.discard();
        return Status::failure(error);
    }
    return {};
}

Status OwnerOnlySave::commit()
{
    switch (m_file.place()) {
    case platform::NewFile::Placed::AtTarget:
        return {};
    case platform::NewFile::Placed::Waiting: {
        QString error;
        if (!m_file.takeWaiting().replace(error)) {
            return Status::failure(error);
        }
        return {};
    }
    case platform::NewFile::Placed::Failed:
        break;
    }
    return Status::failure(m_file.error());
}

void OwnerOnlySave::cancel()
{
    m_file.discard();
}

} // namespace core
