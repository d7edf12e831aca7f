#include "archive/ziplib/ZipTime.h"

#include <cstdlib>
#include <limits>

namespace ziplib
{

namespace
{

// Half the range of the extended timestamp's field. A time after 2038 wrapped into the field
// comes back 2^32 seconds (136 years) early; a field further than this from the entry's DOS date
// is such a wrapped value, not a DOS date's time zone or two-second steps.
constexpr qint64 kHalfRangeSecs = qint64(1) << 31;

// The first year a DOS date holds: writers put older times into it.
constexpr int kDosFirstYear = 1980;

} // namespace

QByteArray extendedTimestamp(const QDateTime &modified)
{
    const qint64 seconds = modified.toSecsSinceEpoch();
    if (!modified.isValid() || seconds < std::numeric_limits<qint32>::min()
        || seconds > std::numeric_limits<qint32>::max()) {
        // The field holds a signed 32-bit count of seconds: a time it cannot hold is left to the
        // entry's DOS date.
        return QByteArray();
    }
    const auto value = static_cast<quint32>(static_cast<qint32>(seconds));
    QByteArray data(5, '\0');
    data[0] = 0x01; // the modification time is present
    for (int i = 0; i < 4; ++i) {
        data[1 + i] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
    return data;
}

std::optional<QDateTime> entryModified(zip_t *za, zip_uint64_t index)
{
    std::optional<qint64> field;
    for (const zip_flags_t where : {ZIP_FL_CENTRAL, ZIP_FL_LOCAL}) {
        zip_uint16_t length = 0;
        const zip_uint8_t *data = zip_file_extra_field_get_by_id(za, index, kExtendedTimestampId, 0, &length, where);
        if (data != nullptr && length >= 5 && (data[0] & 0x01) != 0) {
            const quint32 seconds =
                quint32(data[1]) | quint32(data[2]) << 8 | quint32(data[3]) << 16 | quint32(data[4]) << 24;
            // The field holds a signed 32-bit count of seconds.
            field = static_cast<qint32>(seconds);
            break;
        }
    }
    std::optional<qint64> dos;
    zip_stat_t st;
    if (zip_stat_index(za, index, 0, &st) == 0 && (st.valid & ZIP_STAT_MTIME) != 0) {
        dos = static_cast<qint64>(st.mtime);
    }
    if (field && dos && std::llabs(*field - *dos) > kHalfRangeSecs) {
        // Archives whose writer wrapped a time after 2038 into the field hold a field decades off
        // beside the right DOS date. A time before 1980, which a DOS date cannot hold, keeps its
        // field: its DOS date was put into 1980.
        const bool olderThanDos = *field < *dos && QDateTime::fromSecsSinceEpoch(*dos).date().year() == kDosFirstYear;
        if (!olderThanDos) {
            field.reset();
        }
    }
    if (field) {
        return QDateTime::fromSecsSinceEpoch(*field);
    }
    if (dos) {
        return QDateTime::fromSecsSinceEpoch(*dos);
    }
    return std::nullopt;
}

} // namespace ziplib
