#include "archive/ziplib/ZipTime.h"

namespace ziplib
{

QByteArray extendedTimestamp(const QDateTime &modified)
{
    const auto seconds = static_cast<quint32>(modified.toSecsSinceEpoch());
    QByteArray data(5, '\0');
    data[0] = 0x01; // the modification time is present
    for (int i = 0; i < 4; ++i) {
        data[1 + i] = static_cast<char>((seconds >> (8 * i)) & 0xff);
    }
    return data;
}

std::optional<QDateTime> entryModified(zip_t *za, zip_uint64_t index)
{
    for (const zip_flags_t where : {ZIP_FL_CENTRAL, ZIP_FL_LOCAL}) {
        zip_uint16_t length = 0;
        const zip_uint8_t *data = zip_file_extra_field_get_by_id(za, index, kExtendedTimestampId, 0, &length, where);
        if (data != nullptr && length >= 5 && (data[0] & 0x01) != 0) {
            const quint32 seconds =
                quint32(data[1]) | quint32(data[2]) << 8 | quint32(data[3]) << 16 | quint32(data[4]) << 24;
            // The field holds a signed 32-bit count of seconds.
            return QDateTime::fromSecsSinceEpoch(static_cast<qint32>(seconds));
        }
    }
    zip_stat_t st;
    if (zip_stat_index(za, index, 0, &st) == 0 && (st.valid & ZIP_STAT_MTIME) != 0) {
        return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(st.mtime));
    }
    return std::nullopt;
}

} // namespace ziplib
