#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include "core/Result.h"
#include "platform/NewFile.h"

class QFileDevice;
class QIODevice;

namespace core
{

/// Writes every byte, trying again after a short write. A file system that fills up takes part
/// of a write without an error; only the next write fails, and that failure carries the
/// system's reason ("No space left on device"), which failureText() then gives.
bool writeAll(QIODevice &device, const char *data, qint64 size);
bool writeAll(QIODevice &device, const QByteArray &bytes);

/// Appends the text to out in UTF-8, byte for byte as QString::toUtf8 writes it, without a text
/// of its own in between: for writers of many lines (list files, the status log).
void appendUtf8(QByteArray &out, QStringView text);

/// Why the last operation on the file failed, in the system's words. Qt's own text where it has
/// one; where it has none ("Unknown error", as after a write that was only cut short or a
/// QSaveFile commit that lost its write error), the text of errno as the system left it.
QString failureText(const QFileDevice &file);

/// The system's text for an errno value; "" for 0.
QString systemErrorText(int number);

/// A file written whole and put at its path in one step, readable by its owner only from its
/// creation (sets, their copies, lists). The bytes go to a new file beside the path
/// (platform::NewFile) and are on the disk before it takes the name, so a crash leaves the older
/// file or the new one, whole. A file that is there and not writable is refused, as QSaveFile
/// refuses it. A file written and not committed is removed.
class OwnerOnlySave final
{
public:
    explicit OwnerOnlySave(const QString &path);
    OwnerOnlySave(const OwnerOnlySave &) = delete;
    OwnerOnlySave &operator=(const OwnerOnlySave &) = delete;

    /// Writes the whole file and puts it on the disk; the path still names the older file.
    Status write(const QByteArray &bytes);
    /// Gives the written file the path's name, over the older file when one is there.
    Status commit();
    /// Removes the written file; the older one stays.
    void cancel();

private:
    QString m_path;
    platform::NewFile m_file;
};

} // namespace core
