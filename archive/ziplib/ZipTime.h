#pragma once

#include <optional>

#include <zip.h>

#include <QByteArray>
#include <QDateTime>

namespace ziplib
{

/// The extended-timestamp extra field: the modification time in UTC seconds, which survives time
/// zones and keeps odd seconds that the DOS date of an entry loses.
constexpr zip_uint16_t kExtendedTimestampId = 0x5455;

/// The field's data for a modification time (flags byte 1, then the time, little-endian). Empty
/// for a time the field cannot hold (before 1901-12-13 or after 2038-01-19): such an entry carries
/// its time in its DOS date alone.
QByteArray extendedTimestamp(const QDateTime &modified);

/// The entry's modification time: from its extended timestamp when it has one that is not decades
/// off the DOS date (more than 68 years, as a time after 2038 wrapped into the field is), else
/// from its DOS date. Empty when the entry has neither.
std::optional<QDateTime> entryModified(zip_t *za, zip_uint64_t index);

} // namespace ziplib
