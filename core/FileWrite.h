#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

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

} // namespace core
