#include "archive/ziplib/ZipLibrary.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include <zip.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include "archive/ziplib/ParallelDeflate.h"
#include "archive/ziplib/ZipTime.h"

namespace ziplib
{

namespace
{

ZipCallbacks g_callbacks;
ZipOptions g_options;
// The callbacks of the ZpArchive call that is running on this thread. Each call works on its own
// copy, so a call started from the event loop while another one yields cannot change the other's
// settings.
thread_local const ZipCallbacks *g_active = &g_callbacks;

// Big enough that yielding costs nothing measurable, small enough that windows stay responsive.
constexpr qint64 kYieldEvery = 1024 * 1024;

void print(const QString &text)
{
    if (g_active->print) {
        g_active->print(text);
    }
}

// A name left out of the archive: the message for the log, the entry for the caller's report.
void leaveOut(const QString &path, const QString &reason)
{
    print(QStringLiteral("zip warning: ") + reason + QStringLiteral(": ") + path + QLatin1Char('\n'));
    if (g_active->skipped) {
        g_active->skipped(path, reason);
    }
}

void progress(qint32 done, qint32 total)
{
    if (g_active->progress) {
        g_active->progress(done, total);
    }
}

// While the writer waits for the workers, the window that asked for the archive keeps painting;
// off the program's main thread there is nothing to paint.
std::function<void()> idleCallback()
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) {
        return {};
    }
    return [] {
        QCoreApplication::processEvents();
    };
}

bool isRootText(const QString &root)
{
    return root.isEmpty() || root == QLatin1String("\\") || root == QLatin1String("/");
}

/// One file to pack.
struct Item
{
    QString path; ///< where it is read from
    QString name; ///< the name it is stored under ("dir/" for a folder)
    QDateTime modified;
    QFile::Permissions permissions;
    qint64 size = 0;
    bool folder = false;
};

/// Hands libzip one file's entry as the deflate workers made it: the pieces in order, already
/// deflated (or stored), with the method, size and CRC libzip writes into the headers. The file is
/// announced when libzip starts on its entry, so messages and progress keep the order of the names.
class EntrySource
{
public:
    /// number: the file's place among the `total` files of the archive, from 1.
    EntrySource(ParallelDeflate &deflate,
                int file,
                const Item &item,
                bool update,
                qint32 number,
                qint32 total,
                std::function<void()> idle)
        : m_deflate(deflate)
        , m_file(file)
        , m_item(item)
        , m_update(update)
        , m_number(number)
        , m_total(total)
        , m_idle(std::move(idle))
    {
        zip_error_init(&m_error);
    }
    ~EntrySource() { zip_error_fini(&m_error); }

    static zip_int64_t callback(void *state, void *data, zip_uint64_t len, zip_source_cmd_t cmd)
    {
        return static_cast<EntrySource *>(state)->handle(data, len, cmd);
    }

private:
    zip_int64_t fail(int zipError)
    {
        zip_error_set(&m_error, zipError, 0);
        return -1;
    }

    const ParallelDeflate::Piece &current() { return m_deflate.piece(m_file, m_piece); }

    // Done with the current piece; at the end of the stream the pieces planned after it (a file
    // that shrank) are let go as well.
    void nextPiece()
    {
        const ParallelDeflate::Piece &piece = current();
        m_crc = static_cast<std::uint32_t>(crc32_combine(m_crc, piece.crc, piece.rawLength));
        m_rawSize += piece.rawLength;
        const bool last = piece.last;
        m_deflate.release(m_file, m_piece++);
        m_offset = 0;
        if (last) {
            m_ended = true;
            for (; m_piece < m_deflate.pieceCount(m_file); ++m_piece) {
                current();
                m_deflate.release(m_file, m_piece);
            }
        }
    }

    zip_int64_t handle(void *data, zip_uint64_t len, zip_source_cmd_t cmd)
    {
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            if (current().error != 0) {
                return fail(current().error);
            }
            progress(m_number - 1, m_total);
            print((m_update ? QStringLiteral("updating: ") : QStringLiteral("  adding: ")) + m_item.name
                  + QLatin1Char('\n'));
            return 0;
        case ZIP_SOURCE_READ: {
            if (g_active->cancelled && g_active->cancelled()) {
                return fail(ZIP_ER_CANCELLED);
            }
            auto *out = static_cast<unsigned char *>(data);
            zip_uint64_t given = 0;
            while (given < len && !m_ended) {
                const ParallelDeflate::Piece &piece = current();
                if (piece.error != 0) {
                    return fail(piece.error);
                }
                const auto n = std::min<zip_uint64_t>(len - given, static_cast<zip_uint64_t>(piece.length - m_offset));
                if (n > 0) {
                    std::memcpy(out + given, piece.data + m_offset, n);
                }
                given += n;
                m_offset += static_cast<std::int64_t>(n);
                if (m_offset == piece.length) {
                    nextPiece();
                }
            }
            const qint64 before = m_delivered / kYieldEvery;
            m_delivered += static_cast<qint64>(given);
            if (m_delivered / kYieldEvery != before && m_idle) {
                m_idle();
            }
            return static_cast<zip_int64_t>(given);
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &m_error);
            if (st == nullptr) {
                return -1;
            }
            zip_stat_init(st);
            st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD;
            st->mtime = static_cast<time_t>(m_item.modified.toSecsSinceEpoch());
            // The method must match the one set on the entry, or libzip would compress the data
            // again itself: only a file listed empty is stored.
            st->comp_method = m_item.size == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
            if (m_ended) {
                st->size = static_cast<zip_uint64_t>(m_rawSize);
                st->valid |= ZIP_STAT_CRC;
                st->crc = m_crc;
            } else {
                st->size = static_cast<zip_uint64_t>(m_item.size);
            }
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&m_error, data, len);
        case ZIP_SOURCE_FREE:
            delete this;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            // Read once, in order: the pieces are let go as soon as they are written.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN,
                                                  ZIP_SOURCE_READ,
                                                  ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR,
                                                  ZIP_SOURCE_FREE,
                                                  -1);
        default:
            zip_error_set(&m_error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    ParallelDeflate &m_deflate;
    int m_file;
    Item m_item;
    bool m_update;
    qint32 m_number;
    qint32 m_total;
    int m_piece = 0;
    std::int64_t m_offset = 0;
    bool m_ended = false;
    std::uint32_t m_crc = 0;
    std::int64_t m_rawSize = 0;
    qint64 m_delivered = 0;
    std::function<void()> m_idle;
    zip_error_t m_error;
};

/// Unix permission bits as the external attributes of a zip entry keep them.
zip_uint32_t unixMode(const Item &item)
{
    zip_uint32_t mode = item.folder ? 0040000 : 0100000;
    const QFile::Permissions p = item.permissions;
    const std::pair<QFile::Permission, zip_uint32_t> bits[] = {
        {QFile::ReadOwner, 0400},
        {QFile::WriteOwner, 0200},
        {QFile::ExeOwner, 0100},
        {QFile::ReadGroup, 040},
        {QFile::WriteGroup, 020},
        {QFile::ExeGroup, 010},
        {QFile::ReadOther, 04},
        {QFile::WriteOther, 02},
        {QFile::ExeOther, 01},
    };
    for (const auto &[permission, bit] : bits) {
        if (p.testFlag(permission)) {
            mode |= bit;
        }
    }
    return mode << 16;
}

void setEntryAttributes(zip_t *za, zip_uint64_t index, const Item &item)
{
    zip_file_set_external_attributes(za, index, 0, ZIP_OPSYS_UNIX, unixMode(item));
    const QByteArray stamp = extendedTimestamp(item.modified);
    zip_file_extra_field_set(za,
                             index,
                             kExtendedTimestampId,
                             ZIP_EXTRA_FIELD_NEW,
                             reinterpret_cast<const zip_uint8_t *>(stamp.constData()),
                             static_cast<zip_uint16_t>(stamp.size()),
                             ZIP_FL_LOCAL | ZIP_FL_CENTRAL);
    zip_file_set_mtime(za, index, static_cast<time_t>(item.modified.toSecsSinceEpoch()), 0);
}

QString zipErrorText(zip_error_t *error)
{
    return QString::fromLocal8Bit(zip_error_strerror(error));
}

/// Collects the items for the names: folders alone or, with recursion, with everything below.
/// Missing and unreadable names are reported and leave `result` at ZE_OPEN.
QList<Item> collectItems(const QStringList &names, const ZipOptions &options, qint32 &result)
{
    QList<Item> items;
    QSet<QString> seen;
    const bool recurse = options.Flags[ZipOptions::kRecurseFolders] != 0;
    const QString root = isRootText(options.RootDir) ? QString() : QDir::fromNativeSeparators(options.RootDir);

    auto add = [&](const QFileInfo &info) {
        Item item;
        item.path = info.filePath();
        item.folder = info.isDir();
        item.name = storedName(info.absoluteFilePath());
        if (item.name.isEmpty()) {
            return; // the root itself
        }
        if (item.folder) {
            item.name += QLatin1Char('/');
        }
        if (seen.contains(item.name)) {
            return;
        }
        if (!item.folder && !info.isFile()) {
            // Opening a pipe or a device can block for ever; a socket cannot be opened at all.
            leaveOut(item.path, QStringLiteral("not a regular file"));
            result = ZE_OPEN;
            return;
        }
        if (!item.folder) {
            QFile probe(item.path);
            if (!probe.open(QIODevice::ReadOnly)) {
                leaveOut(item.path, QStringLiteral("could not open for reading"));
                result = ZE_OPEN;
                return;
            }
        }
        item.modified = info.lastModified();
        item.permissions = info.permissions();
        item.size = item.folder ? 0 : info.size();
        seen.insert(item.name);
        items.append(item);
    };

    for (const QString &name : names) {
        if (name.isEmpty()) {
            continue;
        }
        QString path = QDir::fromNativeSeparators(name);
        if (QDir::isRelativePath(path)) {
            path = (root.isEmpty() ? QStringLiteral("/") : root + QLatin1Char('/')) + path;
        }
        const QFileInfo info(path);
        if (!info.exists()) {
            leaveOut(name, QStringLiteral("name not matched"));
            result = ZE_OPEN;
            continue;
        }
        add(info);
        if (info.isDir() && recurse) {
            QDirIterator it(info.filePath(),
                            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                add(it.fileInfo());
            }
        }
    }
    return items;
}

qint32 archive(qint32 count, const QString &zipFile, const QStringList &names, const ZipOptions &options);

} // namespace

QString storedName(const QString &path)
{
    QString name = QDir::cleanPath(QDir::fromNativeSeparators(path));
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter()) {
        name.remove(0, 2);
    }
    while (name.startsWith(QLatin1Char('/'))) {
        name.remove(0, 1);
    }
    return name;
}

qint32 ZpInit(const ZipCallbacks &callbacks)
{
    g_callbacks = callbacks;
    return 1;
}

qint32 ZpSetOptions(const ZipOptions &options)
{
    g_options = options;
    return 1;
}

ZipOptions ZpGetOptions()
{
    return g_options;
}

qint32 ZpArchive(qint32 count, const QString &zipFile, const QStringList &names)
{
    const ZipCallbacks callbacks = g_callbacks;
    const ZipOptions options = g_options;
    return ZpArchiveWith(callbacks, options, count, zipFile, names);
}

qint32 ZpArchiveWith(const ZipCallbacks &callbacks,
                     const ZipOptions &options,
                     qint32 count,
                     const QString &zipFile,
                     const QStringList &names)
{
    const ZipCallbacks *const outer = std::exchange(g_active, &callbacks);
    const qint32 result = archive(count, zipFile, names, options);
    g_active = outer;
    return result;
}

namespace
{

qint32 archive(qint32 count, const QString &zipFile, const QStringList &names, const ZipOptions &options)
{
    if (zipFile.isEmpty()) {
        print(QStringLiteral("zip error: no archive name given\n"));
        return ZE_PARMS;
    }
    const bool update = options.Flags[ZipOptions::kUpdate] != 0;
    // libzip's own default deflates at the best (and slowest) level; the default level of zlib and
    // of the common zip tools is 6.
    const zip_uint32_t level = options.Level == 0 ? 6 : std::min<zip_uint32_t>(options.Level, 9);
    qint32 result = ZE_OK;
    const QList<Item> items = collectItems(names.mid(0, std::max(count, 0)), options, result);

    int zipError = 0;
    const QByteArray archivePath = QFile::encodeName(zipFile);
    // Without the update word the archive is made fresh: entries of an older archive at the same
    // path must never survive into this one.
    zip_t *za = zip_open(archivePath.constData(), ZIP_CREATE | (update ? 0 : ZIP_TRUNCATE), &zipError);
    if (za == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, zipError);
        print(QStringLiteral("zip error: cannot open ") + zipFile + QStringLiteral(": ") + zipErrorText(&error)
              + QLatin1Char('\n'));
        zip_error_fini(&error);
        return zipError == ZIP_ER_NOZIP || zipError == ZIP_ER_INCONS ? ZE_FORM : ZE_CREAT;
    }

    const auto files = static_cast<qint32>(std::count_if(items.cbegin(), items.cend(), [](const Item &item) {
        return !item.folder;
    }));
    // What goes into the archive, in order: updating keeps an entry that is at least as new as
    // the file, so that file is not read at all.
    struct Entry
    {
        const Item *item;
        zip_int64_t existing;
        int file; ///< the file's place in the deflate queue, -1 for a folder
    };
    std::vector<Entry> entries;
    std::vector<ParallelDeflate::File> queue;
    entries.reserve(static_cast<std::size_t>(items.size()));
    for (const Item &item : items) {
        const zip_int64_t existing = zip_name_locate(za, item.name.toUtf8().constData(), ZIP_FL_ENC_UTF_8);
        if (update && existing >= 0) {
            zip_stat_t st;
            if (zip_stat_index(za, static_cast<zip_uint64_t>(existing), 0, &st) == 0 && (st.valid & ZIP_STAT_MTIME) != 0
                && item.modified.toSecsSinceEpoch() <= st.mtime + 1) {
                continue;
            }
        }
        int file = -1;
        if (!item.folder) {
            file = static_cast<int>(queue.size());
            queue.push_back({item.path, item.size});
        }
        entries.push_back({&item, existing, file});
    }
    // Declared before the entries that read from it, so it outlives them whatever way this ends.
    const std::function<void()> idle = idleCallback();
    ParallelDeflate deflate(std::move(queue), static_cast<int>(level), idle);

    qint32 number = 0;
    for (const Entry &entry : entries) {
        const Item &item = *entry.item;
        const QByteArray utf8 = item.name.toUtf8();
        zip_int64_t index = -1;
        if (item.folder) {
            index = entry.existing >= 0 ? entry.existing : zip_dir_add(za, utf8.constData(), ZIP_FL_ENC_UTF_8);
            if (entry.existing < 0 && index >= 0) {
                print(QStringLiteral("  adding: ") + item.name + QLatin1Char('\n'));
            }
        } else {
            auto *state = new EntrySource(deflate, entry.file, item, entry.existing >= 0, ++number, files, idle);
            zip_source_t *source = zip_source_function(za, &EntrySource::callback, state);
            if (source == nullptr) {
                delete state;
            } else {
                // The entry's method is the one the source reports, so libzip writes the deflated
                // pieces as they are.
                index = zip_file_add(za, utf8.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
                if (index < 0) {
                    zip_source_free(source);
                } else {
                    zip_set_file_compression(za,
                                             static_cast<zip_uint64_t>(index),
                                             item.size == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                             item.size == 0 ? 0 : level);
                }
            }
        }
        if (index < 0) {
            print(QStringLiteral("zip error: cannot add ") + item.path + QStringLiteral(": ")
                  + zipErrorText(zip_get_error(za)) + QLatin1Char('\n'));
            zip_discard(za);
            return ZE_MEM;
        }
        setEntryAttributes(za, static_cast<zip_uint64_t>(index), item);
    }

    const bool emptyArchive = zip_get_num_entries(za, 0) == 0;
    if (zip_close(za) != 0) {
        zip_error_t *error = zip_get_error(za);
        const int code = zip_error_code_zip(error);
        print(QStringLiteral("zip error: ") + zipFile + QStringLiteral(": ") + zipErrorText(error) + QLatin1Char('\n'));
        zip_discard(za);
        switch (code) {
        case ZIP_ER_OPEN:
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
            return ZE_READ;
        case ZIP_ER_TMPOPEN:
        case ZIP_ER_RENAME:
            return ZE_CREAT;
        case ZIP_ER_MEMORY:
            return ZE_MEM;
        case ZIP_ER_CANCELLED:
            return ZE_ABORT;
        default:
            return ZE_WRITE;
        }
    }
    progress(files, files);
    if (emptyArchive) {
        // libzip leaves no file for an archive without entries, so an older archive at this
        // path is gone as well.
        print(QStringLiteral("zip error: Nothing to do! (") + zipFile + QStringLiteral(")\n"));
        return ZE_NONE;
    }
    return result;
}

} // namespace

} // namespace ziplib
