#pragma once

#include <QString>
#include <QStringList>

#include "archive/ziplib/UnzipLibrary.h"

class cUnzip;

/// Calls the zip reader for a cUnzip and hands the reader's callbacks on to it as events.
namespace mUnzip
{

/// Slots of each name list; the slot after the last name stays empty, so a list takes 1023 names.
constexpr int kNameSlots = 1024;
/// What RunUnzip answers when the reader could not be called; the current error says why.
constexpr qint32 kRunFailed = -1;

/// Calls the reader with the options and the include and exclude names, its callbacks raising
/// their events on `unzip`. Answers the reader's result. When a list holds more than 1023 names
/// the reader is not called: the current error (modErrHandler::Err) is set with the source
/// "<program>.QZUnzip" and kRunFailed is answered.
qint32 RunUnzip(cUnzip &unzip,
                const ziplib::UnzipOptions &options,
                qint32 includeCount,
                const QStringList &includeNames,
                qint32 excludeCount,
                const QStringList &excludeNames);

/// The reader's callbacks for one call on `unzip`. Events reach `unzip` only while it exists.
ziplib::UnzipCallbacks MakeCallbacks(cUnzip *unzip);

/// Turns every "/" after the first character into the platform's separator and answers the
/// index just after the last one turned (0 when none was). A "/" in the first position stays.
qsizetype FixSlashes(QString &text);
/// Splits an entry's stored name into its folder (with the platform's separators) and its name.
void SplitEntryPath(const QString &path, QString &folder, QString &name);

} // namespace mUnzip
