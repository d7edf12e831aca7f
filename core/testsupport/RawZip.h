#pragma once

#include <array>
#include <cstdint>

#include <QByteArray>
#include <QList>

namespace testsupport
{

/// Zip archives written byte by byte, for what a zip library refuses to write: two entries of one
/// name, unknown methods, a second directory hidden in the comment. Entries are stored (not
/// compressed) unless a method is given.
class RawZip
{
public:
    struct Entry
    {
        QByteArray name;
        QByteArray data;
        std::uint16_t flags = 0;  ///< general-purpose bits (bit 0 encrypted, bit 6 strong encryption)
        std::uint16_t method = 0; ///< as stored in both headers; the data is written as it is
    };

    /// The zip CRC-32 of the bytes.
    static std::uint32_t crc32(const QByteArray &bytes, std::uint32_t crc = 0)
    {
        crc = ~crc;
        for (const char c : bytes) {
            crc = (crc >> 8) ^ table()[(crc ^ static_cast<std::uint8_t>(c)) & 0xff];
        }
        return ~crc;
    }

    /// Four bytes that, appended to prefix, give the whole the CRC-32 wanted.
    static QByteArray crcForcer(const QByteArray &prefix, std::uint32_t wanted)
    {
        const auto &t = table();
        const auto byTopByte = [&t](std::uint32_t top) {
            for (std::uint32_t k = 0; k < 256; ++k) {
                if (t[k] >> 24 == top) {
                    return k;
                }
            }
            return 0u;
        };
        // The register after the four bytes depends only on the four table rows they select.
        std::uint32_t goal = ~wanted;
        std::uint32_t rows[4];
        rows[3] = byTopByte(goal >> 24);
        goal ^= t[rows[3]];
        rows[2] = byTopByte((goal >> 16) & 0xff);
        goal ^= t[rows[2]] >> 8;
        rows[1] = byTopByte((goal >> 8) & 0xff);
        goal ^= t[rows[1]] >> 16;
        rows[0] = byTopByte(goal & 0xff);
        std::uint32_t reg = ~crc32(prefix);
        QByteArray bytes(4, '\0');
        for (int i = 0; i < 4; ++i) {
            bytes[i] = static_cast<char>((reg ^ rows[i]) & 0xff);
            reg = (reg >> 8) ^ t[rows[i]];
        }
        return bytes;
    }

    /// The local header and data of the entry.
    static QByteArray local(const Entry &e)
    {
        QByteArray out;
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, e.flags);
        put16(out, e.method);
        put16(out, 0);    // time
        put16(out, 0x21); // date: 1980-01-01
        put32(out, crc32(e.data));
        put32(out, static_cast<std::uint32_t>(e.data.size()));
        put32(out, static_cast<std::uint32_t>(e.data.size()));
        put16(out, static_cast<std::uint16_t>(e.name.size()));
        put16(out, 0);
        out += e.name;
        out += e.data;
        return out;
    }

    /// The central-directory record of the entry whose local header lies at `at`.
    static QByteArray central(const Entry &e, std::uint32_t at)
    {
        QByteArray out;
        put32(out, 0x02014b50);
        put16(out, 20);
        put16(out, 20);
        put16(out, e.flags);
        put16(out, e.method);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, crc32(e.data));
        put32(out, static_cast<std::uint32_t>(e.data.size()));
        put32(out, static_cast<std::uint32_t>(e.data.size()));
        put16(out, static_cast<std::uint16_t>(e.name.size()));
        put16(out, 0); // extra
        put16(out, 0); // comment
        put16(out, 0); // disk
        put16(out, 0); // internal attributes
        put32(out, 0); // external attributes
        put32(out, at);
        out += e.name;
        return out;
    }

    /// A whole archive of the entries, starting at `base` in its file (its offsets count from the
    /// file's start), with the comment given.
    static QByteArray archive(const QList<Entry> &entries, const QByteArray &comment = {}, std::uint32_t base = 0)
    {
        QByteArray out;
        QByteArray directory;
        for (const Entry &e : entries) {
            directory += central(e, base + static_cast<std::uint32_t>(out.size()));
            out += local(e);
        }
        const auto directoryAt = base + static_cast<std::uint32_t>(out.size());
        out += directory;
        out += end(static_cast<std::uint16_t>(entries.size()),
                   static_cast<std::uint32_t>(directory.size()),
                   directoryAt,
                   comment);
        return out;
    }

    /// An end record for a directory of `count` entries, `size` bytes long, that starts at `at`.
    static QByteArray end(std::uint16_t count, std::uint32_t size, std::uint32_t at, const QByteArray &comment = {})
    {
        QByteArray out;
        put32(out, 0x06054b50);
        put16(out, 0);
        put16(out, 0);
        put16(out, count);
        put16(out, count);
        put32(out, size);
        put32(out, at);
        put16(out, static_cast<std::uint16_t>(comment.size()));
        out += comment;
        return out;
    }

    /// A zip64 end record for a directory of `count` entries, `size` bytes long, that starts at `at`.
    static QByteArray end64(std::uint64_t count, std::uint64_t size, std::uint64_t at)
    {
        QByteArray out;
        put32(out, 0x06064b50);
        put64(out, 44); // the record's size after this field
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, count);
        put64(out, count);
        put64(out, size);
        put64(out, at);
        return out;
    }

    /// The locator of a zip64 end record at `at`, which stands right before the end record.
    static QByteArray locator64(std::uint64_t at)
    {
        QByteArray out;
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, at);
        put32(out, 1);
        return out;
    }

private:
    static const std::array<std::uint32_t, 256> &table()
    {
        static const std::array<std::uint32_t, 256> rows = [] {
            std::array<std::uint32_t, 256> t{};
            for (std::uint32_t n = 0; n < 256; ++n) {
                std::uint32_t c = n;
                for (int k = 0; k < 8; ++k) {
                    c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
                }
                t[n] = c;
            }
            return t;
        }();
        return rows;
    }
    static void put16(QByteArray &out, std::uint16_t v)
    {
        out += static_cast<char>(v & 0xff);
        out += static_cast<char>(v >> 8);
    }
    static void put32(QByteArray &out, std::uint32_t v)
    {
        put16(out, static_cast<std::uint16_t>(v & 0xffff));
        put16(out, static_cast<std::uint16_t>(v >> 16));
    }
    static void put64(QByteArray &out, std::uint64_t v)
    {
        put32(out, static_cast<std::uint32_t>(v & 0xffffffffu));
        put32(out, static_cast<std::uint32_t>(v >> 32));
    }
};

} // namespace testsupport
