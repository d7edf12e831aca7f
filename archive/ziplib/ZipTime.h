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

/// The field's data for a modification time (flags byte 1, then the time, little-endian).
QByteArray extendedTimestamp(const QDateTime &modified);

/// The entry's modification time: from its extended timestamp when it has one, else from its DOS
/// date. Empty when the entry has neither.
std::optional<QDateTime> entryModified(zip_t *za, zip_uint64_t index);

} // namespace ziplib
