#include "archive/ziplib/ZipLibrary.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include <zip.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include "archive/ziplib/ParallelDeflate.h"
#include "archive/ziplib/ZipTime.h"
#include "core/Wait.h"
#include "platform/Permissions.h"
#include "platform/ReadOnlyFile.h"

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
        core::letEventsThrough();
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
    /// The file opened when it was listed (null: opened when its turn comes).
    std::shared_ptr<platform::ReadOnlyFile> source;
};

QDateTime fromNs(std::int64_t ns)
{
    return QDateTime::fromMSecsSinceEpoch(ns / 1'000'000);
}

// Files opened ahead per archive, a share of what the process may hold, so several archives made
// at once and the rest of the program still have room.
qsizetype openAheadBudget()
{
    static const std::int64_t limit = platform::allowManyOpenFiles();
    return limit < 0 ? std::numeric_limits<qsizetype>::max() : static_cast<qsizetype>(limit / 2);
}

/// Calls the idle callback at most every few tens of milliseconds, however often it is asked.
class Breather
{
public:
    explicit Breather(std::function<void()> idle)
        : m_idle(std::move(idle))
    {
        m_clock.start();
    }

    void operator()()
    {
        if (m_idle && m_clock.elapsed() >= kEveryMs) {
            m_idle();
            m_clock.restart();
        }
    }

private:
    static constexpr qint64 kEveryMs = 25;
    std::function<void()> m_idle;
    QElapsedTimer m_clock;
};

/// Hands libzip one file's entry as the deflate workers made it: the pieces in order, already
/// deflated (or stored), with the method, size and CRC libzip writes into the headers. The file is
/// announced when libzip starts on its entry, so messages and progress keep the order of the names.
///
/// A file that cannot be opened or read gives a well-formed entry of what was read (often
/// nothing); its outcome says so, and the archive is mended once it is done.
class EntrySource
{
public:
    /// number: the file's place among the `total` files of the archive, from 1. outcome: where the
    /// file's outcome goes once its last piece is written.
    EntrySource(ParallelDeflate &deflate,
                int file,
                const Item &item,
                bool update,
                qint32 number,
                qint32 total,
                ParallelDeflate::Outcome *outcome)
        : m_deflate(deflate)
        , m_file(file)
        , m_item(item)
        , m_update(update)
        , m_number(number)
        , m_total(total)
        , m_outcome(outcome)
    {
        zip_error_init(&m_error);
    }
    ~EntrySource() { zip_error_fini(&m_error); }

    static zip_int64_t callback(void *state, void *data, zip_uint64_t len, zip_source_cmd_t cmd)
    {
        return static_cast<EntrySource *>(state)->handle(data, len, cmd);
    }

private:
    // What ends a deflate stream that stopped early on a byte boundary: an empty final block.
    static constexpr unsigned char kEmptyFinalBlock[] = {0x03, 0x00};

    zip_int64_t fail(int zipError)
    {
        zip_error_set(&m_error, zipError, 0);
        return -1;
    }

    const ParallelDeflate::Piece &current() { return m_deflate.piece(m_file, m_piece); }

    // The pieces planned after the current one (a file that shrank, or one that failed) are let go.
    void releaseRest()
    {
        for (; m_piece < m_deflate.pieceCount(m_file); ++m_piece) {
            current();
            m_deflate.release(m_file, m_piece);
        }
        m_piecesDone = true;
        *m_outcome = m_deflate.outcome(m_file, m_rawSize);
    }

    // Done with the current piece.
    void nextPiece()
    {
        const ParallelDeflate::Piece &piece = current();
        m_crc = static_cast<std::uint32_t>(crc32_combine(m_crc, piece.crc, piece.rawLength));
        m_rawSize += piece.rawLength;
        const bool last = piece.last;
        m_deflate.release(m_file, m_piece++);
        m_offset = 0;
        if (last) {
            releaseRest();
        }
    }

    bool stored() const { return m_item.size == 0; }

    zip_int64_t read(unsigned char *out, zip_uint64_t len)
    {
        if (g_active->cancelled && g_active->cancelled()) {
            return fail(ZIP_ER_CANCELLED);
        }
        zip_uint64_t given = 0;
        while (given < len && !m_piecesDone) {
            const ParallelDeflate::Piece &piece = current();
            if (piece.error != 0) {
                // What was read so far ended on a byte boundary: close the stream there.
                m_tail = stored() ? 0 : sizeof kEmptyFinalBlock;
                m_deflate.release(m_file, m_piece++);
                releaseRest();
                break;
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
        while (given < len && m_tailGiven < m_tail) {
            out[given++] = kEmptyFinalBlock[m_tailGiven++];
        }
        return static_cast<zip_int64_t>(given);
    }

    zip_int64_t handle(void *data, zip_uint64_t len, zip_source_cmd_t cmd)
    {
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            current();
            if (m_total > 0) {
                progress(m_number - 1, m_total);
            }
            print((m_update ? QStringLiteral("updating: ") : QStringLiteral("  adding: ")) + m_item.name
                  + QLatin1Char('\n'));
            return 0;
        case ZIP_SOURCE_READ:
            return read(static_cast<unsigned char *>(data), len);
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
            st->comp_method = stored() ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
            if (m_piecesDone) {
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
    ParallelDeflate::Outcome *m_outcome;
    int m_piece = 0;
    std::int64_t m_offset = 0;
    bool m_piecesDone = false;
    std::size_t m_tail = 0;
    std::size_t m_tailGiven = 0;
    std::uint32_t m_crc = 0;
    std::int64_t m_rawSize = 0;
    zip_error_t m_error;
};

/// Unix permission bits as the external attributes of a zip entry keep them.
zip_uint32_t unixMode(const Item &item)
{
    zip_uint32_t mode = item.folder ? 0040000 : 0100000;
    mode |= platform::modeFromPermissions(item.permissions);
    return mode << 16;
}

void setEntryAttributes(zip_t *za, zip_uint64_t index, const Item &item)
{
    zip_file_set_external_attributes(za, index, 0, ZIP_OPSYS_UNIX, unixMode(item));
    const QByteArray stamp = extendedTimestamp(item.modified);
    if (!stamp.isEmpty()) {
        zip_file_extra_field_set(za,
                                 index,
                                 kExtendedTimestampId,
                                 ZIP_EXTRA_FIELD_NEW,
                                 reinterpret_cast<const zip_uint8_t *>(stamp.constData()),
                                 static_cast<zip_uint16_t>(stamp.size()),
                                 ZIP_FL_LOCAL | ZIP_FL_CENTRAL);
    }
    zip_file_set_mtime(za, index, static_cast<time_t>(item.modified.toSecsSinceEpoch()), 0);
}

QString zipErrorText(zip_error_t *error)
{
    return QString::fromLocal8Bit(zip_error_strerror(error));
}

/// Collects the items for the names: folders alone or, with recursion, with everything below.
/// Missing and unreadable names are reported and leave `result` at ZE_OPEN.
QList<Item> collectItems(const QStringList &names, const ZipOptions &options, qint32 &result, Breather &breathe)
{
    QList<Item> items;
    qsizetype opened = 0;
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
        item.modified = info.lastModified();
        item.permissions = info.permissions();
        item.size = item.folder ? 0 : info.size();
        if (!item.folder) {
            // Opened now, while there is room: the entry is then the file as it is at this moment,
            // whatever happens to its name before its turn comes.
            auto source = std::make_shared<platform::ReadOnlyFile>();
            const bool ahead = opened < openAheadBudget();
            if (ahead ? !source->open(item.path) : !QFile(item.path).open(QIODevice::ReadOnly)) {
                leaveOut(item.path, QStringLiteral("could not open for reading"));
                result = ZE_OPEN;
                return;
            }
            if (ahead) {
                ++opened;
                item.size = source->opened().size;
                item.modified = fromNs(source->opened().modifiedNs);
                item.source = std::move(source);
            }
        }
        breathe();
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

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

// The result of a failed zip_close, as the common zip tools would answer it.
qint32 closeFailure(zip_t *za, const QString &zipFile)
{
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

// While libzip writes (also what it copies on its own when an archive is mended), the window
// keeps painting and a cancel is seen.
//
// placeholder: the empty owner-only file made at the archive's path so that libzip's temporary
// file takes its permissions. libzip makes that file before its first progress report, and the
// placeholder goes then: the finished archive is renamed onto a free name, as renaming it over a
// file would make the file system write out the whole archive at once (a tenth of a second per
// hundred MB, on the run's critical path).
struct CloseWatch
{
    Breather &breathe;
    QString placeholder;
};

void watchClose(zip_t *za, CloseWatch &watch)
{
    zip_register_progress_callback_with_state(
        za,
        0.0,
        [](zip_t *, double, void *state) {
            auto *const watching = static_cast<CloseWatch *>(state);
            if (!watching->placeholder.isEmpty()) {
                const QFileInfo info(watching->placeholder);
                if (info.isFile() && !info.isSymLink() && info.size() == 0) {
                    QFile::remove(watching->placeholder);
                }
                watching->placeholder.clear();
            }
            watching->breathe();
        },
        nullptr,
        &watch);
    zip_register_cancel_callback_with_state(
        za,
        [](zip_t *, void *) {
            return g_active->cancelled && g_active->cancelled() ? 1 : 0;
        },
        nullptr,
        nullptr);
}

/// One file entry of the archive being made, and how its file fared.
struct Entry
{
    Item item;
    zip_int64_t existing = -1;
    int file = -1; ///< the file's place in the deflate queue, -1 for a folder
    ParallelDeflate::Outcome outcome;
};

// Adds the file's entry under its name, or puts it in place of the entry at `replace`. -1 when
// libzip refused it.
zip_int64_t addFile(zip_t *za,
                    ParallelDeflate &deflate,
                    Entry &entry,
                    zip_int64_t replace,
                    bool update,
                    qint32 number,
                    qint32 total,
                    zip_uint32_t level)
{
    const Item &item = entry.item;
    auto *state = new EntrySource(deflate, entry.file, item, update, number, total, &entry.outcome);
    zip_source_t *source = zip_source_function(za, &EntrySource::callback, state);
    if (source == nullptr) {
        delete state;
        return -1;
    }
    const QByteArray utf8 = item.name.toUtf8();
    zip_int64_t index = replace;
    if (replace >= 0) {
        if (zip_file_replace(za, static_cast<zip_uint64_t>(replace), source, 0) != 0) {
            index = -1;
        }
    } else {
        index = zip_file_add(za, utf8.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    }
    if (index < 0) {
        zip_source_free(source);
        return -1;
    }
    // The entry's method is the one the source reports, so libzip writes the deflated pieces as
    // they are.
    zip_set_file_compression(za,
                             static_cast<zip_uint64_t>(index),
                             item.size == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                             item.size == 0 ? 0 : level);
    setEntryAttributes(za, static_cast<zip_uint64_t>(index), item);
    return index;
}

bool needsMending(const ParallelDeflate::Outcome &outcome)
{
    return outcome.change == ParallelDeflate::Change::Written || outcome.change == ParallelDeflate::Change::Unreadable;
}

void reportKept(const Entry &entry)
{
    const ParallelDeflate::Change change = entry.outcome.change;
    if (change != ParallelDeflate::Change::Replaced && change != ParallelDeflate::Change::Deleted) {
        return;
    }
    const QString what = change == ParallelDeflate::Change::Replaced
                             ? QStringLiteral("replaced while it was packed; the version opened is kept")
                             : QStringLiteral("deleted while it was packed; the version opened is kept");
    print(QStringLiteral("zip warning: ") + what + QStringLiteral(": ") + entry.item.path + QLatin1Char('\n'));
    if (g_active->changed) {
        g_active->changed(entry.item.path, what);
    }
}

/// Packs again, now that the archive is done, the files that were written to or could not be read
/// while it was made; those that still fail are taken out of the archive and left out. Each step
/// rewrites the archive once, copying the other entries as they are.
qint32 mend(const QString &zipFile, std::vector<Entry *> again, zip_uint32_t level, Breather &breathe, qint32 result)
{
    const QByteArray archivePath = QFile::encodeName(zipFile);
    std::vector<Entry> fresh;
    fresh.reserve(again.size());
    std::vector<ParallelDeflate::File> queue;
    for (Entry *entry : again) {
        Entry redo{entry->item, -1, static_cast<int>(queue.size()), {}};
        auto source = std::make_shared<platform::ReadOnlyFile>();
        if (source->open(redo.item.path)) {
            redo.item.size = source->opened().size;
            redo.item.modified = fromNs(source->opened().modifiedNs);
        }
        queue.push_back({redo.item.path, redo.item.size, std::move(source)});
        fresh.push_back(std::move(redo));
    }
    {
        int zipError = 0;
        zip_t *za = zip_open(archivePath.constData(), 0, &zipError);
        if (za == nullptr) {
            print(QStringLiteral("zip error: cannot open ") + zipFile + QLatin1Char('\n'));
            return ZE_READ;
        }
        ParallelDeflate deflate(std::move(queue), static_cast<int>(level), idleCallback());
        for (Entry &entry : fresh) {
            const zip_int64_t index = zip_name_locate(za, entry.item.name.toUtf8().constData(), ZIP_FL_ENC_UTF_8);
            if (index < 0 || addFile(za, deflate, entry, index, true, 0, 0, level) < 0) {
                print(QStringLiteral("zip error: cannot add ") + entry.item.path + QLatin1Char('\n'));
                zip_discard(za);
                return ZE_MEM;
            }
        }
        CloseWatch watch{breathe, {}};
        watchClose(za, watch);
        if (zip_close(za) != 0) {
            return closeFailure(za, zipFile);
        }
    }
    std::vector<const Entry *> failed;
    for (const Entry &entry : fresh) {
        if (needsMending(entry.outcome)) {
            failed.push_back(&entry);
        } else {
            const QString what = QStringLiteral("changed while it was packed; packed again as it is now");
            print(QStringLiteral("zip warning: ") + what + QStringLiteral(": ") + entry.item.path + QLatin1Char('\n'));
            if (g_active->changed) {
                g_active->changed(entry.item.path, what);
            }
        }
    }
    if (failed.empty()) {
        return result;
    }
    int zipError = 0;
    zip_t *za = zip_open(archivePath.constData(), 0, &zipError);
    if (za == nullptr) {
        print(QStringLiteral("zip error: cannot open ") + zipFile + QLatin1Char('\n'));
        return ZE_READ;
    }
    for (const Entry *entry : failed) {
        const zip_int64_t index = zip_name_locate(za, entry->item.name.toUtf8().constData(), ZIP_FL_ENC_UTF_8);
        if (index >= 0) {
            zip_delete(za, static_cast<zip_uint64_t>(index));
        }
        leaveOut(entry->item.path,
                 entry->outcome.change == ParallelDeflate::Change::Written
                     ? QStringLiteral("kept changing while it was packed")
                     : QStringLiteral("could not be read: ") + entry->outcome.reason);
    }
    const bool empty = zip_get_num_entries(za, 0) == 0;
    CloseWatch watch{breathe, {}};
    watchClose(za, watch);
    if (zip_close(za) != 0) {
        return closeFailure(za, zipFile);
    }
    if (empty) {
        print(QStringLiteral("zip error: Nothing to do! (") + zipFile + QStringLiteral(")\n"));
        return ZE_NONE;
    }
    return ZE_OPEN;
}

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
    Breather breathe(idleCallback());
    QList<Item> items = collectItems(names.mid(0, std::max(count, 0)), options, result, breathe);

    // libzip writes the archive into a temporary file beside it that takes the archive's
    // permissions when there is one: an empty owner-only file first, so neither is ever readable
    // by others.
    const bool createdHere = !QFileInfo::exists(zipFile);
    if (createdHere) {
        QFile placeholder(zipFile);
        placeholder.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly);
    } else if (!update) {
        QFile::setPermissions(zipFile, kOwnerOnly);
    }
    const auto discardPlaceholder = [&] {
        if (createdHere && QFileInfo(zipFile).size() == 0) {
            QFile::remove(zipFile);
        }
    };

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
        discardPlaceholder();
        return zipError == ZIP_ER_NOZIP || zipError == ZIP_ER_INCONS ? ZE_FORM : ZE_CREAT;
    }

    const auto files = static_cast<qint32>(std::count_if(items.cbegin(), items.cend(), [](const Item &item) {
        return !item.folder;
    }));
    // What goes into the archive, in order: updating keeps an entry that is at least as new as
    // the file, so that file is not read at all.
    std::vector<Entry> entries;
    std::vector<ParallelDeflate::File> queue;
    entries.reserve(static_cast<std::size_t>(items.size()));
    for (Item &item : items) {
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
            queue.push_back({item.path, item.size, std::move(item.source)});
        }
        entries.push_back({item, existing, file, {}});
    }
    items.clear();
    // Declared before the entries that read from it, so it outlives them whatever way this ends.
    ParallelDeflate deflate(std::move(queue), static_cast<int>(level), idleCallback());

    qint32 number = 0;
    for (Entry &entry : entries) {
        const Item &item = entry.item;
        zip_int64_t index = -1;
        if (item.folder) {
            index = entry.existing >= 0 ? entry.existing
                                        : zip_dir_add(za, item.name.toUtf8().constData(), ZIP_FL_ENC_UTF_8);
            if (entry.existing < 0 && index >= 0) {
                print(QStringLiteral("  adding: ") + item.name + QLatin1Char('\n'));
            }
            if (index >= 0) {
                setEntryAttributes(za, static_cast<zip_uint64_t>(index), item);
            }
        } else {
            index = addFile(za, deflate, entry, -1, entry.existing >= 0, ++number, files, level);
        }
        if (index < 0) {
            print(QStringLiteral("zip error: cannot add ") + item.path + QStringLiteral(": ")
                  + zipErrorText(zip_get_error(za)) + QLatin1Char('\n'));
            zip_discard(za);
            discardPlaceholder();
            return ZE_MEM;
        }
    }

    const bool emptyArchive = zip_get_num_entries(za, 0) == 0;
    CloseWatch watch{breathe, createdHere ? zipFile : QString()};
    watchClose(za, watch);
    if (zip_close(za) != 0) {
        const qint32 failure = closeFailure(za, zipFile);
        discardPlaceholder();
        return failure;
    }
    progress(files, files);
    if (emptyArchive) {
        // libzip leaves no file for an archive without entries, so an older archive at this
        // path is gone as well.
        print(QStringLiteral("zip error: Nothing to do! (") + zipFile + QStringLiteral(")\n"));
        return ZE_NONE;
    }
    std::vector<Entry *> again;
    for (Entry &entry : entries) {
        reportKept(entry);
        if (entry.file >= 0 && needsMending(entry.outcome)) {
            again.push_back(&entry);
        }
    }
    if (!again.empty()) {
        result = mend(zipFile, std::move(again), level, breathe, result);
        if (result != ZE_OK && result != ZE_OPEN && result != ZE_NONE) {
            // A mended archive that could not be written holds entries of two versions.
            QFile::remove(zipFile);
        }
    }
    return result;
}

} // namespace

} // namespace ziplib
