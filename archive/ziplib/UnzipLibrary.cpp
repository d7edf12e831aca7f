/*
 * Lists, tests and extracts zip archives through two readers that share one open file: worker
 * threads for plain stored or deflated entries, and libzip on the calling thread for the rest. The
 * first entry point runs a filtered pass driven by options, with messages and questions, and
 * returns an exit code; the second writes named entries to targets given by the caller and reports
 * a state for each. Both queue entries in order, hand suitable ones to ParallelInflate while it
 * has room, and settle from the front, so results come out in order whichever worker finishes
 * first. Libzip calls and callbacks stay on the calling thread.
 */
#include "archive/ziplib/UnzipLibrary.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <limits>
#include <memory>
#include <optional>

#include <zip.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSet>

#include "archive/ziplib/ParallelInflate.h"
#include "archive/ziplib/ZipTime.h"
#include "core/Wait.h"
#include "platform/HeldFolder.h"
#include "platform/Paths.h"
#include "platform/Permissions.h"
#include "platform/ReadOnlyFile.h"
#include "platform/TemporaryBeside.h"

namespace ziplib
{

namespace
{

// The size of one piece read through libzip. readThroughLibzip asks whether to go on before each
// piece, so a larger value makes a stop take longer to be noticed. readArchive uses a multiple of
// it as its own limit.
constexpr qint64 kChunk = 1024 * 1024;
constexpr qint32 kPasswordBufferSize = 256;
// These two are compared with the upper 16 bits of the external attributes, where an entry made on
// Unix keeps its mode. The mask leaves the file type and drops the permission bits.
constexpr zip_uint32_t kUnixTypeMask = 0170000;
constexpr zip_uint32_t kUnixSymlink = 0120000;

using Job = ParallelInflate::Job;
using Result = ParallelInflate::Result;
using State = ParallelInflate::State;

// ---- The archive, read by position through one open file -------------------------------------

/// libzip's view of the archive: positional reads of the one open file the workers read too, so
/// the directory and every entry come from the same file, whatever happens to its name meanwhile.
struct SourceState
{
    // A shared owner: the file stays open while libzip's source, the OpenArchive or the workers
    // still hold it, so these may be destroyed in any order.
    std::shared_ptr<platform::ReadOnlyFile> file;
    std::int64_t size = 0;
    // Belongs to libzip's reads alone. The workers pass their own offsets to readAt, so their
    // reads do not move it.
    std::int64_t position = 0;
    zip_error_t error{};
};

// Answers libzip's source commands. A failure is recorded in state->error and signalled by -1;
// libzip then fetches the details with ZIP_SOURCE_ERROR. The state lives on the heap and is
// deleted by ZIP_SOURCE_FREE, so nothing may touch it after that command.
zip_int64_t readArchive(void *userdata, void *data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto *state = static_cast<SourceState *>(userdata);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        state->position = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        // The length is capped while still unsigned, so the cast to a signed type cannot turn a
        // huge request negative. Then it is cut to what is left: at position 90 of a 100-byte file
        // a request for 4096 becomes 10, and the next one becomes 0, which tells libzip that the
        // data has ended.
        const std::int64_t want =
            std::min<std::int64_t>(static_cast<std::int64_t>(std::min<zip_uint64_t>(length, kChunk * 64)),
                                   state->size - state->position);
        if (want <= 0) {
            return 0;
        }
        const std::int64_t got = state->file->readAt(state->position, data, want);
        if (got < 0) {
            zip_error_set(&state->error, ZIP_ER_READ, EIO);
            return -1;
        }
        state->position += got;
        return got;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &state->error);
        if (st == nullptr) {
            return -1;
        }
        // The structure is cleared first, then the one field known here is marked valid. Libzip
        // needs the size to look for the end record from the back of the file.
        zip_stat_init(st);
        st->size = static_cast<zip_uint64_t>(state->size);
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&state->error, data, length);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&state->error);
        delete state;
        return 0;
    case ZIP_SOURCE_SEEK: {
        // Libzip's helper turns the offset and its origin into an absolute position and refuses
        // one outside 0 to size, so the subtraction in ZIP_SOURCE_READ does not start from a
        // position beyond the end.
        const zip_int64_t to = zip_source_seek_compute_offset(static_cast<zip_uint64_t>(state->position),
                                                              static_cast<zip_uint64_t>(state->size),
                                                              data,
                                                              length,
                                                              &state->error);
        if (to < 0) {
            return -1;
        }
        state->position = to;
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return state->position;
    case ZIP_SOURCE_SUPPORTS:
        // Libzip sends just the commands named here, and the list must end with -1. An archive can
        // be opened from a source only when it can seek, so SEEK and TELL have to stay in it along
        // with their cases.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN,
                                              ZIP_SOURCE_READ,
                                              ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR,
                                              ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_SEEK,
                                              ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS,
                                              -1);
    default:
        zip_error_set(&state->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

/// The archive opened once, for libzip and the workers alike.
struct OpenArchive
{
    std::shared_ptr<platform::ReadOnlyFile> file;
    // Closes the archive without writing anything back. Closing also frees the source, which sends
    // ZIP_SOURCE_FREE to readArchive and so deletes the SourceState.
    std::unique_ptr<zip_t, decltype(&zip_discard)> zip{nullptr, &zip_discard};
    bool missing = false; ///< the archive was not found
    QString error;
};

// Opens the file once and builds libzip's archive on top of it. On failure `zip` is null and
// `error` holds the text; callers test `zip`, not `file`, because the file can be open while its
// contents are no archive.
OpenArchive openArchive(const QString &path)
{
    OpenArchive archive;
    archive.file = std::make_shared<platform::ReadOnlyFile>();
    if (!archive.file->open(path)) {
        // Looked up after the failed open, so that Call::run can tell an absent archive (PK_NOZIP)
        // from one that exists but cannot be opened (PK_BADERR).
        archive.missing = !QFileInfo::exists(path);
        archive.error = archive.file->error();
        return archive;
    }
    auto *state = new SourceState;
    state->file = archive.file;
    state->size = archive.file->opened().size;
    zip_error_init(&state->error);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_function_create(&readArchive, state, &error);
    // Who deletes the state depends on how far this got. Without a source libzip has not taken it
    // over, so it is deleted here. Once the source exists, freeing the source deletes it through
    // readArchive, and a second delete here would free it twice.
    if (source == nullptr) {
        zip_error_fini(&state->error);
        delete state;
    } else {
        // On success the archive owns the source. On failure the source still belongs to this
        // function, hence the zip_source_free below.
        archive.zip.reset(zip_open_from_source(source, ZIP_RDONLY, &error));
        if (!archive.zip) {
            zip_source_free(source);
        }
    }
    if (!archive.zip) {
        archive.error = QString::fromLocal8Bit(zip_error_strerror(&error));
    }
    zip_error_fini(&error);
    return archive;
}

// ---- Entries -----------------------------------------------------------------------------------

QString method(zip_int32_t compression)
{
    switch (compression) {
    case ZIP_CM_STORE:
        return QStringLiteral("Stored");
    case ZIP_CM_DEFLATE:
        return QStringLiteral("Deflated");
    case ZIP_CM_DEFLATE64:
        return QStringLiteral("Deflat64");
    case ZIP_CM_BZIP2:
        return QStringLiteral("BZip2");
    case ZIP_CM_LZMA:
        return QStringLiteral("LZMA");
    case ZIP_CM_XZ:
        return QStringLiteral("XZ");
    default:
        // The number is padded with zeros to three digits: method 7 gives "Unk:007".
        return QStringLiteral("Unk:%1").arg(compression, 3, 10, QLatin1Char('0'));
    }
}

QString entryName(zip_t *za, zip_uint64_t index)
{
    // ZIP_FL_ENC_GUESS: names without the UTF-8 flag are read as code page 437 when they are not
    // plain ASCII, as the zip format defines them.
    const char *raw = zip_get_name(za, index, ZIP_FL_ENC_GUESS);
    // Libzip returns the name converted to UTF-8. A name it cannot give becomes an empty string,
    // which unsafeReason then refuses as "empty name".
    return raw == nullptr ? QString() : QString::fromUtf8(raw);
}

// Recognises a link by its Unix mode, so an entry from another system does not count as one,
// whatever its attribute bits are. A mode of 0120777 masked with 0170000 gives 0120000 and
// matches; a regular file's 0100644 gives 0100000 and does not.
bool isSymlinkEntry(zip_t *za, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    return zip_file_get_external_attributes(za, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX
           && ((attributes >> 16) & kUnixTypeMask) == kUnixSymlink;
}

// Returns why an entry must not be extracted under its own name, or an empty string when none of
// these rules applies. Both plan and extractEntry ask it before a path is built from the name;
// heldFolder relies on that, since it does not look for ".." itself.
QString unsafeReason(zip_t *za, zip_uint64_t index, const QString &name)
{
    if (isSymlinkEntry(za, index)) {
        return QStringLiteral("symbolic link");
    }
    if (name.isEmpty()) {
        return QStringLiteral("empty name");
    }
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\'))) {
        return QStringLiteral("absolute path");
    }
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter()) {
        return QStringLiteral("drive letter");
    }
    // Both separators count here: "..\x" is a climb on Windows even though "\" is an ordinary
    // character in a Linux file name.
    const QStringList parts = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    // Whole parts are compared, so "a/../b" and "a\..\b" are refused while "a..b/c" passes.
    if (parts.contains(QStringLiteral(".."))) {
        return QStringLiteral("parent-folder part");
    }
    if (name.contains(QChar(0))) {
        return QStringLiteral("NUL in name");
    }
    return QString();
}

// Starts from 0600, or 0644 unless ownerOnlyWithoutModes is set, and replaces that with the
// entry's own mode when it has one. The flag therefore does not narrow an entry that carries a
// Unix mode: 0100755 comes out as 0755 either way. An upper half of zero counts as having no mode.
QFile::Permissions entryPermissions(zip_t *za, zip_uint64_t index, bool ownerOnlyWithoutModes)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (!ownerOnlyWithoutModes) {
        permissions |= QFile::ReadGroup | QFile::ReadOther;
    }
    if (zip_file_get_external_attributes(za, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX
        && (attributes >> 16) != 0) {
        // Permission bits only: set-id bits from an archive are never applied. A read-only file
        // comes back read-only: its bits are set on the finished file, which is renamed into place.
        permissions = platform::permissionsFromMode((attributes >> 16) & 0777);
    }
    return permissions;
}

/// The local headers of the entries libzip lists, or none when the two readings of the directory
/// disagree: every entry then goes through libzip.
std::vector<std::int64_t> directoryOffsets(platform::ReadOnlyFile &file, zip_t *za)
{
    QByteArray comment;
    std::vector<std::int64_t> offsets = localHeaderOffsets(file, &comment);
    // A file can hold more than one end record (a whole second directory can hide in a comment),
    // and libzip may take another one than the last: its comment tells which it took.
    int length = 0;
    const char *libzipComment = zip_get_archive_comment(za, &length, ZIP_FL_ENC_RAW);
    // Libzip returns null when there is no comment. A null and an empty QByteArray compare equal,
    // so an archive without a comment still passes the check below.
    const QByteArray theirs = libzipComment == nullptr ? QByteArray() : QByteArray(libzipComment, length);
    // Entry i of libzip must be offset i here, so both the number of entries and the comment have
    // to agree. When they do not, the emptied list makes workerJob turn down every index, and that
    // alone sends the whole archive through libzip.
    if (static_cast<zip_int64_t>(offsets.size()) != zip_get_num_entries(za, 0) || comment != theirs) {
        offsets.clear();
    }
    return offsets;
}

/// Why libzip cannot read the entry, or "" when it can. Such an entry is never opened: libzip
/// keeps the archive's file open for good after a failed open of some of them.
QString unreadableReason(zip_t *za, zip_uint64_t index)
{
    zip_stat_t st;
    if (zip_stat_index(za, index, 0, &st) != 0) {
        return QString::fromLocal8Bit(zip_strerror(za));
    }
    // The second argument, 0, asks about decompression rather than compression. The `valid` bits
    // are checked first because a field without its bit holds no information from the archive.
    if ((st.valid & ZIP_STAT_COMP_METHOD) != 0 && zip_compression_method_supported(st.comp_method, 0) == 0) {
        return QStringLiteral("unsupported compression method %1").arg(st.comp_method);
    }
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE
        && zip_encryption_method_supported(st.encryption_method, 0) == 0) {
        return QStringLiteral("unsupported encryption method %1").arg(st.encryption_method);
    }
    return QString();
}

/// The job for a plain entry the workers can inflate on their own: stored or deflated, not
/// encrypted, with its local header known. Empty for an entry that libzip must read.
std::optional<Job> workerJob(zip_t *za, zip_uint64_t index, const std::vector<std::int64_t> &offsets)
{
    zip_stat_t st;
    constexpr zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
    // Each value a worker relies on must be marked valid, the encryption method included: an
    // unknown one must not pass for "not encrypted". The sizes must fit a signed 64-bit number,
    // because the worker's bounds arithmetic is signed. The index test comes first and also covers
    // an empty offset list.
    if (index >= offsets.size() || zip_stat_index(za, index, 0, &st) != 0 || (st.valid & needed) != needed
        || (st.valid & ZIP_STAT_ENCRYPTION_METHOD) == 0 || st.encryption_method != ZIP_EM_NONE
        || (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)
        || st.size > static_cast<zip_uint64_t>(std::numeric_limits<std::int64_t>::max())
        || st.comp_size > static_cast<zip_uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    // The raw bytes, not the converted name: the worker compares them with the name in the local
    // header, and a name converted from code page 437 would not match there.
    const char *name = zip_get_name(za, index, ZIP_FL_ENC_RAW);
    if (name == nullptr) {
        return std::nullopt;
    }
    Job job;
    job.headerOffset = offsets[index];
    job.name = QByteArray(name);
    job.packedSize = static_cast<std::int64_t>(st.comp_size);
    job.size = static_cast<std::int64_t>(st.size);
    job.crc = st.crc;
    job.deflated = st.comp_method == ZIP_CM_DEFLATE;
    // The target, folder, permissions and time are left at their defaults for the caller to fill
    // in. Without a target the worker checks the entry and writes nothing.
    return job;
}

/// Reads an entry libzip opened (other methods, encrypted entries) on this thread, into a file
/// beside the job's target, placed as a worker places its entries. keepGoing is asked between
/// pieces; when it answers false the entry is dropped.
Result readThroughLibzip(zip_file_t *entry, const Job &job, const std::function<bool()> &keepGoing)
{
    Result result;
    std::unique_ptr<platform::HeldFile> out;
    // Every early return below destroys `out` before placeOutput has been reached, and the
    // temporary file goes with it, so a stopped or damaged entry leaves nothing beside the target.
    if (!job.target.isEmpty()) {
        out = ParallelInflate::createOutput(job, result.reason);
        if (!out) {
            result.state = State::NotWritten;
            return result;
        }
    }
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        if (!keepGoing()) {
            result.state = State::Stopped;
            return result;
        }
        const zip_int64_t got = zip_fread(entry, buffer.data(), static_cast<zip_uint64_t>(buffer.size()));
        if (got < 0) {
            // libzip checks the size and CRC itself when the data ends.
            result.state = State::Damaged;
            result.reason = QString::fromLocal8Bit(zip_file_strerror(entry));
            return result;
        }
        // Reached once the size and CRC have passed libzip's check, so what follows may put the
        // file in place. An entry of no bytes arrives here on its first read and still becomes an
        // empty file.
        if (got == 0) {
            break;
        }
        if (out && out->file().write(buffer.constData(), got) != got) {
            result.state = State::NotWritten;
            result.reason = out->file().errorString();
            return result;
        }
    }
    if (!out) {
        result.state = State::Checked;
        return result;
    }
    return ParallelInflate::placeOutput(*out, job);
}

// ---- Wiz_SingleEntryUnzip ------------------------------------------------------------------------

class Call
{
public:
    // The options are copied but the callbacks are kept by reference, so the callbacks must
    // outlive the object. It is made for a single run: the result code, the answers given and the
    // password carry on from entry to entry and are not reset.
    Call(const UnzipOptions &options, const UnzipCallbacks &callbacks)
        : m_options(options)
        , m_callbacks(callbacks)
    {}

    qint32 run(const QStringList &include, const QStringList &exclude);

private:
    /// One entry on its way: settled while it was planned (messages only), handed to the workers,
    /// or left to libzip on this thread when its turn comes.
    struct Pending
    {
        zip_uint64_t index = 0;
        QString name;
        QString target;
        std::optional<QDateTime> modified;
        QStringList lines; ///< messages settled while planning
        qint32 code = PK_OK;
        std::optional<std::size_t> job;
        bool serial = false;
        std::shared_ptr<const platform::HeldFolder> folder; ///< the target's, held
    };

    void print(const QString &text) const
    {
        if (m_callbacks.print) {
            m_callbacks.print(text);
        }
    }
    // Keeps the numerically largest code, so a later, lower one cannot hide an earlier one.
    void worsen(qint32 code) { m_result = std::max(m_result, code); }

    qint32 list();
    Pending plan(zip_uint64_t index, const QString &name);
    void deliver(Pending &pending);
    void placeStaged(const Pending &pending, const QString &staged);
    void extractEntry(zip_uint64_t index, const QString &name);
    std::shared_ptr<const platform::HeldFolder> heldFolder(const QString &relativeFolder, QString &error);
    std::shared_ptr<const platform::HeldFolder> makeFolders(const QString &relativeFolder);
    void removeLeftoversOnce(const platform::HeldFolder &folder);
    bool mayReplace(const QString &target, const QDateTime &entryTime);
    zip_file_t *openEntry(zip_uint64_t index, const QString &name);

    UnzipOptions m_options;
    const UnzipCallbacks &m_callbacks;
    // This and m_workers point to objects owned by run() and are valid just until it returns.
    // m_workers is set after the options are checked and stays null while listing.
    zip_t *m_zip = nullptr;
    ParallelInflate *m_workers = nullptr;
    std::vector<std::int64_t> m_offsets;
    QString m_root;
    std::shared_ptr<const platform::HeldFolder> m_rootFolder;
    QString m_lastRelative; ///< the folder held last, below the root
    std::shared_ptr<const platform::HeldFolder> m_lastFolder;
    QSet<QString> m_targets; ///< files the workers were given by this call
    QSet<QString> m_cleared; ///< folders whose leftovers this call removed
    qint32 m_result = PK_OK;
    bool m_replaceAll = false;
    bool m_replaceNone = false;
    // Once a password question is turned down, later encrypted entries are not asked about and
    // fail as having an incorrect password.
    bool m_passwordRefused = false;
    QByteArray m_password;
};

// Reports each entry through the message callback. An entry whose details cannot be read is left
// out and raises the code to PK_BADERR, and the listing goes on. The include and exclude names
// play no part here.
qint32 Call::list()
{
    const zip_int64_t count = zip_get_num_entries(m_zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        if (zip_stat_index(m_zip, index, 0, &st) != 0) {
            worsen(PK_BADERR);
            continue;
        }
        UnzipEntryInfo info;
        // The packed share in percent: 250 packed bytes of 1000 give 25. An empty entry gives 0
        // instead of a division by zero.
        info.Size = static_cast<qint64>(st.size);
        info.PackedSize = static_cast<qint64>(st.comp_size);
        // Header sizes can be anything: the ratio is worked out without overflowing and capped.
        info.Ratio = st.size == 0 ? 0
                                  : static_cast<qint32>(std::min<double>(double(st.comp_size) / double(st.size) * 100.0,
                                                                         std::numeric_limits<qint32>::max()));
        // An entry without a usable time yields an invalid date, whose year, month and day read as
        // 0.
        const QDateTime modified = entryModified(m_zip, index).value_or(QDateTime()).toLocalTime();
        info.Year = modified.date().year();
        info.Month = modified.date().month();
        info.Day = modified.date().day();
        info.Hour = modified.time().hour();
        info.Minute = modified.time().minute();
        info.Name = entryName(m_zip, index).toUtf8();
        info.Method = method(st.comp_method).toLatin1();
        info.Crc = st.crc;
        info.Flags = st.encryption_method != ZIP_EM_NONE ? 0x40 : 0;
        if (m_callbacks.message) {
            m_callbacks.message(info);
        }
    }
    return m_result;
}

// Walks from the root to the folder and returns it held, or returns null with a complete message,
// line end included, in `error`. The message is returned, not printed, because plan() runs ahead
// of the output and must keep it for the entry's turn. An empty path gives the root itself.
std::shared_ptr<const platform::HeldFolder> Call::heldFolder(const QString &relativeFolder, QString &error)
{
    // Entries of one folder mostly follow each other: the last folder is kept, no more, so an
    // archive of many folders holds few open.
    if (m_lastFolder && relativeFolder == m_lastRelative) {
        return m_lastFolder;
    }
    // One level at a time from the held root, so that a symbolic link standing in the extraction
    // folder, or put there later, is never followed out of it.
    std::shared_ptr<const platform::HeldFolder> folder = m_rootFolder;
    QString path = m_root;
    // Empty parts and "." are passed over, so "a//./b/" leads to the same folder as "a/b". The two
    // still differ as cache keys, which costs one more walk and nothing else.
    const QStringList parts = relativeFolder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part == QLatin1String(".")) {
            continue;
        }
        path += QLatin1Char('/') + part;
        platform::HeldFolder::Entered entered = platform::HeldFolder::Entered::Held;
        folder = folder->enter(part, entered);
        if (entered == platform::HeldFolder::Entered::Link) {
            error = QStringLiteral("error:  refusing to follow the symbolic link ") + path + QLatin1Char('\n');
            return nullptr;
        }
        if (!folder) {
            error = QStringLiteral("error:  cannot create folder ") + path + QLatin1Char('\n');
            return nullptr;
        }
    }
    // Reached after a complete walk only, so a failed one leaves the earlier folder cached under
    // its own name.
    m_lastRelative = relativeFolder;
    m_lastFolder = folder;
    return folder;
}

std::shared_ptr<const platform::HeldFolder> Call::makeFolders(const QString &relativeFolder)
{
    QString error;
    std::shared_ptr<const platform::HeldFolder> folder = heldFolder(relativeFolder, error);
    if (!folder) {
        print(error);
    }
    return folder;
}

void Call::removeLeftoversOnce(const platform::HeldFolder &folder)
{
    // What a killed extraction left where this one writes: nothing else would ever remove it.
    // A folder is looked at once; what this call leaves there meanwhile is its own, live.
    if (!m_cleared.contains(folder.path())) {
        m_cleared.insert(folder.path());
        folder.removeLeftovers();
    }
}

// Decides whether a file may go to `target`, and may ask the user. Called when the entry's turn
// comes, so questions appear in archive order. A false answer has printed something only in the
// folder case; the "skipping" line is the caller's.
bool Call::mayReplace(const QString &target, const QDateTime &entryTime)
{
    const QFileInfo existing(target);
    // exists() looks through a link, so a link that points nowhere reads as absent. The second
    // test makes it count as something standing at the target.
    if (!existing.exists() && !existing.isSymLink()) {
        return true;
    }
    if (existing.isDir() && !existing.isSymLink()) {
        print(QStringLiteral("error:  a folder stands where the file goes: ") + target + QLatin1Char('\n'));
        worsen(PK_WARN);
        return false;
    }
    // This option comes before both overwriting and asking: with it set there is no question, and
    // an entry whose time is unknown is not extracted over an existing file.
    if (m_options.ExtractOnlyNewer != 0) {
        return entryTime.isValid() && entryTime > existing.lastModified();
    }
    if (m_options.OverwriteExisting != 0 || m_replaceAll) {
        return true;
    }
    if (m_options.PromptToOverwrite != 0 && !m_replaceNone && m_callbacks.replace) {
        switch (m_callbacks.replace(target)) {
        case IDM_REPLACE_YES:
            return true;
        case IDM_REPLACE_ALL:
            // Remembered for the rest of the call. plan() reads it as well, so entries handed out
            // later are renamed over existing files by the workers without being staged first.
            m_replaceAll = true;
            return true;
        case IDM_REPLACE_NONE:
            m_replaceNone = true;
            return false;
        default:
            return false;
        }
    }
    return false;
}

// Returns null on failure and leaves the reason in the archive's error, which extractEntry reads.
// The exception is an entry that unreadableReason turns down, where libzip is not called to open
// it; extractEntry reports that case before it calls here.
zip_file_t *Call::openEntry(zip_uint64_t index, const QString &name)
{
    if (!unreadableReason(m_zip, index).isEmpty()) {
        return nullptr;
    }
    zip_stat_t st;
    if (zip_stat_index(m_zip, index, 0, &st) == 0 && st.encryption_method == ZIP_EM_NONE) {
        return zip_fopen_index(m_zip, index, 0);
    }
    // An encrypted entry: the password that opened an earlier entry first, then ask.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!m_password.isNull()) {
            if (zip_file_t *file = zip_fopen_index_encrypted(m_zip, index, 0, m_password.constData())) {
                return file;
            }
            const int code = zip_error_code_zip(zip_get_error(m_zip));
            // An error that is not about the password is left in place for extractEntry to report,
            // and the password is kept, since nothing shows it to be wrong.
            if (code != ZIP_ER_WRONGPASSWD && code != ZIP_ER_NOPASSWD) {
                return nullptr;
            }
            m_password = QByteArray();
        }
        if (m_passwordRefused || !m_callbacks.password) {
            break;
        }
        QByteArray buffer(kPasswordBufferSize, '\0');
        if (m_callbacks.password(buffer, kPasswordBufferSize, QStringLiteral("Enter password for: "), name) != 0) {
            m_passwordRefused = true;
            break;
        }
        // Cut at the first zero byte. The search is bounded by the buffer's size, so an answer
        // that fills all 256 bytes without a terminator is not read past its end. A password that
        // opens the entry stays here for the next ones.
        m_password = buffer.left(static_cast<qsizetype>(qstrnlen(buffer.constData(), buffer.size())));
    }
    // When the user declines or there is no password callback, libzip's last error may concern
    // something else. Setting it here makes extractEntry report an incorrect password and return
    // PK_BADPWD.
    zip_error_set(zip_get_error(m_zip), ZIP_ER_WRONGPASSWD, 0);
    return nullptr;
}

// Prepares one entry ahead of its turn, printing and asking nothing. The result takes one of three
// forms: serial, for extractEntry to do in its turn; lines and a code with no job, when the matter
// is already settled; or a job number to collect. Calling it requires room in the workers' window,
// which run() makes first.
Call::Pending Call::plan(zip_uint64_t index, const QString &name)
{
    Pending pending;
    pending.index = index;
    pending.name = name;
    std::optional<Job> job;
    if (!name.endsWith(QLatin1Char('/')) && unsafeReason(m_zip, index, name).isEmpty()) {
        job = workerJob(m_zip, index, m_offsets);
    }
    if (!job) {
        // Folders, refusals and what the workers cannot read are done in their turn, here.
        pending.serial = true;
        return pending;
    }

    QString relative = name;
    if (m_options.UseFolderNames == 0) {
        // "a/b/c.txt" becomes "c.txt". Without a slash lastIndexOf gives -1, so mid(0) keeps the
        // whole name.
        relative = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    }
    if (m_options.SpaceToUnderScore != 0) {
        relative.replace(QLatin1Char(' '), QLatin1Char('_'));
    }
    pending.modified = entryModified(m_zip, index);
    if (m_options.TestZip == 0) {
        const int cut = relative.lastIndexOf(QLatin1Char('/'));
        pending.target = m_root + QLatin1Char('/') + relative;
        // A second entry for the same file waits for the first, as one at a time: the later one
        // is settled after it, by the same rules, whichever worker would finish first.
        const QString key =
            platform::fileNameCaseSensitivity() == Qt::CaseSensitive ? pending.target : pending.target.toCaseFolded();
        if (m_targets.contains(key)) {
            pending.target.clear();
            pending.serial = true;
            return pending;
        }
        m_targets.insert(key);
        const QFileInfo existing(pending.target);
        // When nothing stands at the target, `replace` stays false. If a file appears there before
        // the entry is whole, the worker then stages its output instead of overwriting, and
        // placeStaged applies the same rules in the entry's turn.
        if (existing.exists() || existing.isSymLink()) {
            if (existing.isDir() && !existing.isSymLink()) {
                pending.lines << QStringLiteral("error:  a folder stands where the file goes: ") + pending.target
                                     + QLatin1Char('\n')
                              << QStringLiteral("  skipping: ") + pending.target + QStringLiteral("  (file exists)\n");
                pending.code = PK_WARN;
                return pending;
            }
            // The replace questions cannot be asked here, since earlier entries are still under
            // way. A job that goes on with `replace` false because a question is due comes back as
            // Staged, and placeStaged asks then.
            if (m_options.ExtractOnlyNewer != 0) {
                job->replace = pending.modified && *pending.modified > existing.lastModified();
            } else {
                job->replace = m_options.OverwriteExisting != 0 || m_replaceAll;
            }
            // Unless it may be replaced now, the entry is asked about once it is whole, in its turn.
            const bool ask = m_options.ExtractOnlyNewer == 0 && m_options.PromptToOverwrite != 0 && !m_replaceNone
                             && m_callbacks.replace;
            if (!job->replace && !ask) {
                pending.lines << QStringLiteral("  skipping: ") + pending.target + QStringLiteral("  (file exists)\n");
                return pending;
            }
        }
        QString error;
        pending.folder = heldFolder(cut < 0 ? QString() : relative.left(cut), error);
        if (!pending.folder) {
            pending.lines << error;
            pending.code = PK_WARN;
            return pending;
        }
        // Done before the job is handed over, so that the clearing of old temporary files comes
        // before this entry's own temporary file exists.
        removeLeftoversOnce(*pending.folder);
        job->target = pending.target;
        job->folder = pending.folder;
        job->permissions = entryPermissions(m_zip, index, m_options.OwnerOnlyWithoutModes != 0);
        job->modified = pending.modified.value_or(QDateTime());
    }
    // In a test run the job has no target, so the worker reads and checks the entry and answers
    // Checked.
    pending.job = m_workers->add(*job);
    return pending;
}

void Call::placeStaged(const Pending &pending, const QString &staged)
{
    // A file stood at the target by the time the entry was whole: asked about now, in its turn.
    const auto release = qScopeGuard([&staged] {
        platform::releaseTemporary(staged);
    });
    const QString stagedName = QFileInfo(staged).fileName();
    // The stop is looked at first, so no question is put to the user after one. Both ways out
    // remove the staged file, but a stopped run prints no "skipping" line for it.
    if (m_workers->stopped() || !mayReplace(pending.target, pending.modified.value_or(QDateTime()))) {
        pending.folder->removeTemporary(stagedName);
        if (!m_workers->stopped()) {
            print(QStringLiteral("  skipping: ") + pending.target + QStringLiteral("  (file exists)\n"));
        }
        return;
    }
    QString error;
    if (!pending.folder->renameTemporary(stagedName, QFileInfo(pending.target).fileName(), error)) {
        pending.folder->removeTemporary(stagedName);
        print(QStringLiteral("error:  cannot create ") + pending.target + QStringLiteral(": ") + error
              + QLatin1Char('\n'));
        worsen(PK_WARN);
        return;
    }
    print(QStringLiteral("  inflating: ") + pending.target + QLatin1Char('\n'));
}

// Settles one entry in its turn: its stored messages first, then its work. Called strictly in the
// order the entries were planned, which is also the order the jobs were added, as collect()
// requires.
void Call::deliver(Pending &pending)
{
    for (const QString &line : std::as_const(pending.lines)) {
        print(line);
    }
    worsen(pending.code);
    if (pending.serial) {
        if (!m_workers->stopped()) {
            extractEntry(pending.index, pending.name);
        }
        return;
    }
    if (!pending.job) {
        return;
    }
    // Waits if the worker has not finished; idle and stop callbacks run meanwhile. After a stop
    // the remaining jobs are still collected and mostly answer Stopped, which prints nothing
    // because run() reports the stop once.
    const Result result = m_workers->collect(*pending.job);
    switch (result.state) {
    case State::Placed:
        print(QStringLiteral("  inflating: ") + pending.target + QLatin1Char('\n'));
        break;
    case State::Checked:
        print(QStringLiteral("    testing: ") + pending.name + QStringLiteral("   OK\n"));
        break;
    case State::Staged:
        placeStaged(pending, result.staged);
        break;
    case State::Damaged:
        print(QStringLiteral("error:  ") + pending.name + QStringLiteral(": ") + result.reason + QLatin1Char('\n'));
        worsen(PK_ERR);
        break;
    case State::NotWritten:
        print(QStringLiteral("error:  cannot create ") + pending.target + QStringLiteral(": ") + result.reason
              + QLatin1Char('\n'));
        worsen(PK_WARN);
        break;
    case State::NotMatching:
        // The directory read here is not libzip's: this entry and every later one go through
        // libzip alone.
        m_offsets.clear();
        // The worker wrote nothing for this entry, so it can be done from the start. Jobs already
        // handed out keep running; each compares its own local header and comes back here if that
        // differs.
        if (!m_workers->stopped()) {
            extractEntry(pending.index, pending.name);
        }
        break;
    case State::Stopped:
        break;
    }
}

// The whole route for one entry on this thread. It repeats the checks of plan(), which passes on
// folders, refused names, repeated targets and entries the workers cannot read without settling
// them. Its messages and codes match those for worker entries.
void Call::extractEntry(zip_uint64_t index, const QString &name)
{
    const QString refused = unsafeReason(m_zip, index, name);
    if (!refused.isEmpty()) {
        print(QStringLiteral("warning:  skipped \"") + name + QStringLiteral("\": unsafe entry (") + refused
              + QStringLiteral(")\n"));
        worsen(PK_WARN);
        return;
    }
    const bool folderEntry = name.endsWith(QLatin1Char('/'));
    QString relative = name;
    if (m_options.UseFolderNames == 0) {
        // Without folder names a folder entry has nothing to contribute and is dropped without a
        // message.
        if (folderEntry) {
            return;
        }
        relative = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    }
    if (m_options.SpaceToUnderScore != 0) {
        relative.replace(QLatin1Char(' '), QLatin1Char('_'));
    }
    if (folderEntry) {
        if (m_options.TestZip == 0 && !makeFolders(relative)) {
            worsen(PK_WARN);
        } else if (m_options.TestZip == 0) {
            print(QStringLiteral("   creating: ") + m_root + QLatin1Char('/') + relative + QLatin1Char('\n'));
        }
        return;
    }

    const int cut = relative.lastIndexOf(QLatin1Char('/'));
    const QString folder = cut < 0 ? QString() : relative.left(cut);
    Job job;
    const std::optional<QDateTime> modified = entryModified(m_zip, index);
    if (m_options.TestZip == 0) {
        job.target = m_root + QLatin1Char('/') + relative;
        // Asked before folders are made and before the entry is opened, so a refusal creates no
        // folders and does not lead to a password question.
        if (!mayReplace(job.target, modified.value_or(QDateTime()))) {
            print(QStringLiteral("  skipping: ") + job.target + QStringLiteral("  (file exists)\n"));
            return;
        }
        job.folder = makeFolders(folder);
        if (!job.folder) {
            worsen(PK_WARN);
            return;
        }
        removeLeftoversOnce(*job.folder);
        // The question is already answered. With `replace` true placeOutput renames over whatever
        // stands there and does not stage.
        job.replace = true;
        job.permissions = entryPermissions(m_zip, index, m_options.OwnerOnlyWithoutModes != 0);
        job.modified = modified.value_or(QDateTime());
    }

    const QString unreadable = unreadableReason(m_zip, index);
    if (!unreadable.isEmpty()) {
        print(QStringLiteral("  skipping: ") + name + QStringLiteral("  ") + unreadable + QLatin1Char('\n'));
        worsen(PK_ERR);
        return;
    }
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(openEntry(index, name), &zip_fclose);
    if (!entry) {
        // Read directly after the failed open, before another libzip call can overwrite the
        // archive's error.
        const int code = zip_error_code_zip(zip_get_error(m_zip));
        const bool password = code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_NOPASSWD;
        print(QStringLiteral("  skipping: ") + name + QStringLiteral("  ")
              + (password ? QStringLiteral("incorrect password") : QString::fromLocal8Bit(zip_strerror(m_zip)))
              + QLatin1Char('\n'));
        worsen(password ? PK_BADPWD : PK_ERR);
        return;
    }
    // Written beside the target under a temporary name and renamed over it at the end: a damaged
    // entry leaves nothing behind, and a symbolic link at the target is replaced, not followed.
    const Result result = readThroughLibzip(entry.get(), job, [this] {
        m_workers->breathe();
        return !m_workers->stopped();
    });
    switch (result.state) {
    case State::Placed:
        print(QStringLiteral("  inflating: ") + job.target + QLatin1Char('\n'));
        break;
    case State::Checked:
        print(QStringLiteral("    testing: ") + name + QStringLiteral("   OK\n"));
        break;
    case State::Damaged:
        print(QStringLiteral("error:  ") + name + QStringLiteral(": ") + result.reason + QLatin1Char('\n'));
        worsen(PK_ERR);
        break;
    case State::NotWritten:
        print(QStringLiteral("error:  cannot create ") + job.target + QStringLiteral(": ") + result.reason
              + QLatin1Char('\n'));
        worsen(PK_WARN);
        break;
    // The first two do not occur on this route: `replace` is true, and comparing headers is the
    // workers' business. A stop is reported by run().
    case State::Staged:
    case State::NotMatching:
    case State::Stopped:
        break;
    }
}

// Runs in stages: open, then list or prepare the root folder, then build the name filters, then
// hand out and settle the entries, then report names that matched nothing. The archive is declared
// before the workers, so on return the workers finish and go first.
qint32 Call::run(const QStringList &include, const QStringList &exclude)
{
    if (m_options.ZipFile.isEmpty()) {
        print(QStringLiteral("error:  no archive named\n"));
        return PK_PARAM;
    }
    OpenArchive archive = openArchive(m_options.ZipFile);
    if (!archive.zip) {
        print(QStringLiteral("error:  cannot open ") + m_options.ZipFile + QStringLiteral(": ") + archive.error
              + QLatin1Char('\n'));
        return archive.missing ? PK_NOZIP : PK_BADERR;
    }
    m_zip = archive.zip.get();

    if (m_options.ListOnly != 0) {
        return list();
    }
    // A test run needs no folder: m_root and m_rootFolder stay empty, and the code that uses them
    // runs only when TestZip is 0.
    if (m_options.TestZip == 0) {
        if (m_options.UnzipFolder.isEmpty()) {
            print(QStringLiteral("error:  no extraction folder\n"));
            return PK_PARAM;
        }
        m_root = QDir::cleanPath(QDir::fromNativeSeparators(m_options.UnzipFolder));
        QString error;
        if (!QDir().mkpath(m_root) || !(m_rootFolder = platform::HeldFolder::open(m_root, error))) {
            print(QStringLiteral("error:  cannot create the extraction folder ") + m_root + QLatin1Char('\n'));
            return PK_PARAM;
        }
    }

    // The option can force exact comparison but not loose comparison: when it is 0 the platform's
    // rule for file names applies. Under a rule that ignores case, "README.TXT" selects
    // "readme.txt".
    const Qt::CaseSensitivity cs =
        m_options.CaseSensitiveFileNames != 0 ? Qt::CaseSensitive : platform::fileNameCaseSensitivity();
    auto key = [cs](const QString &name) {
        return cs == Qt::CaseSensitive ? name : name.toCaseFolded();
    };
    QSet<QString> wanted;
    QSet<QString> unwanted;
    for (const QString &name : include) {
        wanted.insert(key(name));
    }
    for (const QString &name : exclude) {
        unwanted.insert(key(name));
    }
    QSet<QString> matched;

    m_offsets = directoryOffsets(*archive.file, m_zip);
    ParallelInflate workers(
        archive.file,
        [] {
            core::letEventsThrough();
        },
        m_callbacks.stopRequested);
    m_workers = &workers;
    // Entries are handed to the workers in the archive's order and settled in that order, so the
    // messages and the questions come as they would one entry at a time.
    std::deque<Pending> pending;
    const auto deliverFront = [&] {
        // Taken off the queue before it is delivered, since delivery runs callbacks and can take
        // long.
        Pending front = std::move(pending.front());
        pending.pop_front();
        deliver(front);
    };
    bool serviceStop = false;
    const zip_int64_t count = zip_get_num_entries(m_zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        // Called for entries that the filters skip too, so a long archive with few matches still
        // notices a stop.
        workers.breathe();
        if (workers.stopped()) {
            break;
        }
        const auto index = static_cast<zip_uint64_t>(i);
        const QString name = entryName(m_zip, index);
        const QString k = key(name);
        // An empty include set means every entry. An exclusion outweighs an inclusion of the same
        // name.
        if ((!wanted.isEmpty() && !wanted.contains(k)) || unwanted.contains(k)) {
            continue;
        }
        matched.insert(k);
        if (m_callbacks.service) {
            zip_stat_t st;
            const qint64 size = zip_stat_index(m_zip, index, 0, &st) == 0 ? static_cast<qint64>(st.size) : 0;
            // A 1 from this callback ends the handing out but does not stop the workers: entries
            // already planned are still finished and reported below. A stop through stopRequested
            // makes the workers drop theirs instead.
            if (m_callbacks.service(name, size) == 1) {
                serviceStop = true;
                break;
            }
        }
        // Room returns when a job is collected, so this may deliver several entries that have no
        // job before it ends. It cannot run out of entries, because uncollected jobs are still in
        // the queue. With 8 workers the window is 128 jobs, with 2 it is 64.
        while (!workers.hasRoom()) {
            deliverFront();
        }
        pending.push_back(plan(index, name));
        // Whatever is settled goes out at once, so messages keep coming while entries are handed out.
        while (!pending.empty() && (!pending.front().job || workers.ready(*pending.front().job))) {
            deliverFront();
        }
    }
    while (!pending.empty()) {
        deliverFront();
    }
    // Comes before m_result is looked at, so PK_ABORT replaces any code gathered so far, and names
    // not reached are not reported as unmatched.
    if (serviceStop || workers.stopped()) {
        print(QStringLiteral("stopped\n"));
        return PK_ABORT;
    }
    // A name that is both included and excluded never enters `matched`, so it is reported here as
    // well.
    for (const QString &name : include) {
        if (!matched.contains(key(name))) {
            print(QStringLiteral("caution: filename not matched:  ") + name + QLatin1Char('\n'));
            worsen(PK_FIND);
        }
    }
    return m_result;
}

// Takes the first `count` names, then drops empty ones: a count of 2 with "a", "", "b" gives just
// "a". A negative count counts as 0 and one beyond the list takes the whole list. If nothing is
// left of the include names, run() takes every entry.
QStringList firstNames(qint32 count, const QStringList &names)
{
    QStringList out;
    for (const QString &name : names.mid(0, std::max(count, 0))) {
        if (!name.isEmpty()) {
            out.append(name);
        }
    }
    return out;
}

} // namespace

qint32 Wiz_SingleEntryUnzip(qint32 includeCount,
                            const QStringList &includeNames,
                            qint32 excludeCount,
                            const QStringList &excludeNames,
                            const UnzipOptions &options,
                            const UnzipCallbacks &callbacks)
{
    Call call(options, callbacks);
    return call.run(firstNames(includeCount, includeNames), firstNames(excludeCount, excludeNames));
}

// Extracts the named entries to the caller's targets, with results[i] answering entries[i]. False
// means the archive could not be opened; failures of single entries, and a stop, still return true
// and show in the results. An entry's name in the archive serves for the lookup alone and does not
// shape the path written to.
bool ExtractEntries(const QString &zipFile,
                    const QList<EntryToExtract> &entries,
                    const ExtractControl &control,
                    QList<ExtractedEntry> &results,
                    QString &error)
{
    results.clear();
    OpenArchive archive = openArchive(zipFile);
    if (!archive.zip) {
        error = archive.error;
        return false;
    }
    zip_t *const za = archive.zip.get();
    const auto total = static_cast<qsizetype>(entries.size());
    results.resize(total);
    qsizetype settled = 0;
    // Starts at -1 so that the first call reports 0 of the total. After that progress is told when
    // the count has changed, however often the idle function runs.
    qsizetype told = -1;
    const auto tell = [&] {
        if (control.progress && settled != told) {
            told = settled;
            control.progress(settled, total);
        }
    };
    // The idle function captures local variables by reference, so those it uses must be declared
    // before this object, which calls it until the last job is collected.
    ParallelInflate workers(
        archive.file,
        [&] {
            tell();
            if (control.idle) {
                control.idle();
            }
        },
        control.stopRequested,
        control.threads);
    tell();

    // Names as the file system compares them: what the restore looks for is what it would find.
    const Qt::CaseSensitivity cs = platform::fileNameCaseSensitivity();
    const auto key = [cs](const QString &name) {
        return cs == Qt::CaseSensitive ? name : name.toCaseFolded();
    };
    QHash<QString, zip_uint64_t> byName;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    byName.reserve(static_cast<qsizetype>(std::max<zip_int64_t>(count, 0)));
    // A stop may leave this map incomplete. That does no harm to the results, since a stop is
    // final and the loop over the wanted entries then does not start: nothing is called missing
    // because of it.
    for (zip_int64_t i = 0; i < count && !workers.stopped(); ++i) {
        const QString name = entryName(za, static_cast<zip_uint64_t>(i));
        if (!name.endsWith(QLatin1Char('/'))) {
            // The last of two entries of one name wins, as it would when both were written.
            byName.insert(key(name), static_cast<zip_uint64_t>(i));
        }
        workers.breathe();
    }
    std::vector<std::int64_t> offsets = directoryOffsets(*archive.file, za);

    struct Planned
    {
        qsizetype entry = 0;
        // A copy kept beside the worker's own, because collect() gives up the worker's.
        // settleFront needs it to read the entry through libzip when the headers do not match.
        Job job;
        std::optional<std::size_t> number; ///< the workers' number for it
        bool serial = false;               ///< read through libzip in its turn
        zip_uint64_t index = 0;
    };
    std::deque<Planned> planned;
    QSet<QString> folders;
    // The folder held last: targets of one folder mostly follow each other.
    QString lastFolder;
    QSet<QString> cleared;
    std::shared_ptr<const platform::HeldFolder> lastHeld;
    QSet<QString> targets;
    const auto settle = [&](qsizetype entry, ExtractedEntry::State state, const QString &reason = QString()) {
        results[entry].state = state;
        results[entry].reason = reason;
    };
    const auto take = [&](const Result &result, qsizetype entry) {
        ExtractedEntry &out = results[entry];
        switch (result.state) {
        // Checked, the outcome of a job without a target, is counted as success too.
        case State::Placed:
        case State::Checked:
            out.state = ExtractedEntry::State::Placed;
            break;
        case State::Staged:
            out.state = ExtractedEntry::State::Staged;
            // The staged file passes to the caller under this name; it is neither renamed nor
            // removed here.
            out.staged = result.staged;
            break;
        case State::Damaged:
            out.state = ExtractedEntry::State::Damaged;
            break;
        case State::NotWritten:
            out.state = ExtractedEntry::State::NotWritten;
            break;
        case State::Stopped:
        case State::NotMatching:
            out.state = ExtractedEntry::State::Stopped;
            break;
        }
        out.reason = result.reason;
    };
    const auto readSerially = [&](const Planned &front) {
        // No password is needed: encrypted entries were turned away before they could be planned.
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(zip_fopen_index(za, front.index, 0), &zip_fclose);
        if (!entry) {
            settle(front.entry, ExtractedEntry::State::Damaged, QString::fromLocal8Bit(zip_strerror(za)));
            return;
        }
        take(readThroughLibzip(entry.get(),
                               front.job,
                               [&workers] {
                                   workers.breathe();
                                   return !workers.stopped();
                               }),
             front.entry);
    };
    const auto settleFront = [&] {
        const Planned front = std::move(planned.front());
        planned.pop_front();
        if (front.number) {
            const Result result = workers.collect(*front.number);
            if (result.state == State::NotMatching) {
                // The directory read here is not libzip's: this entry and every later one go
                // through libzip alone.
                offsets.clear();
                if (!workers.stopped()) {
                    readSerially(front);
                }
            } else {
                take(result, front.entry);
            }
        } else if (front.serial && !workers.stopped()) {
            readSerially(front);
        }
        // Counted even when a stop left the entry unread; its result then keeps the state that
        // resize() gave it.
        ++settled;
    };

    // Entries that fail a check here are counted at once, ahead of earlier ones still with the
    // workers. Progress is therefore a number of settled entries, not a position in the list.
    for (qsizetype n = 0; n < total && !workers.stopped(); ++n) {
        workers.breathe();
        const EntryToExtract &wanted = entries.at(n);
        const auto found = byName.constFind(key(wanted.name));
        if (found == byName.cend()) {
            settle(n, ExtractedEntry::State::NotInArchive);
            ++settled;
            continue;
        }
        const zip_uint64_t index = found.value();
        zip_stat_t st;
        if (isSymlinkEntry(za, index)) {
            settle(n, ExtractedEntry::State::Damaged, QStringLiteral("unsafe entry (symbolic link)"));
            ++settled;
            continue;
        }
        if (zip_stat_index(za, index, 0, &st) == 0 && st.encryption_method != ZIP_EM_NONE) {
            settle(n, ExtractedEntry::State::Damaged, QStringLiteral("encrypted"));
            ++settled;
            continue;
        }
        if (const QString unreadable = unreadableReason(za, index); !unreadable.isEmpty()) {
            settle(n, ExtractedEntry::State::Damaged, unreadable);
            ++settled;
            continue;
        }
        const QString folder = QFileInfo(wanted.target).absolutePath();
        // A folder is remembered only once it has been made, so after a failure the next entry for
        // it tries again.
        if (!folders.contains(folder)) {
            if (!QDir().mkpath(folder)) {
                settle(n,
                       ExtractedEntry::State::NotWritten,
                       QStringLiteral("the folder ") + folder + QStringLiteral(" could not be made"));
                ++settled;
                continue;
            }
            folders.insert(folder);
        }
        // lastFolder is set even when opening fails, so the second condition is what makes the
        // next entry of that folder try again.
        if (folder != lastFolder || !lastHeld) {
            QString why;
            lastHeld = platform::HeldFolder::open(folder, why);
            lastFolder = folder;
            if (!lastHeld) {
                settle(n,
                       ExtractedEntry::State::NotWritten,
                       QStringLiteral("the folder ") + folder + QStringLiteral(": ") + why);
                ++settled;
                continue;
            }
            if (!cleared.contains(folder)) {
                // What a killed restore left where this one writes: nothing else would ever remove it.
                cleared.insert(folder);
                lastHeld->removeLeftovers();
            }
        }
        std::optional<Job> job = workerJob(za, index, offsets);
        // A target named again is written after the earlier entry settled, so the later one
        // always finds it there.
        const QString targetKey = key(QFileInfo(wanted.target).absoluteFilePath());
        const bool again = targets.contains(targetKey);
        targets.insert(targetKey);
        const bool byWorker = job.has_value() && !again;
        // Without worker data an empty job serves to carry the target, folder, permissions and
        // time. readThroughLibzip uses none of the offsets, sizes or CRC.
        if (!job) {
            job.emplace();
        }
        job->target = wanted.target;
        job->folder = lastHeld;
        // An existing file is not overwritten: the entry comes back as Staged and the caller
        // decides. For two entries with the target "out/a", the first is placed and the second,
        // read in its turn, is staged beside it.
        job->replace = false;
        job->permissions = entryPermissions(za, index, control.ownerOnlyWithoutModes);
        job->modified = entryModified(za, index).value_or(QDateTime());
        while (!workers.hasRoom()) {
            settleFront();
        }
        Planned next;
        next.entry = n;
        next.index = index;
        next.job = *job;
        if (byWorker) {
            next.number = workers.add(*job);
        } else {
            next.serial = true;
        }
        planned.push_back(std::move(next));
        // Whatever is settled is counted at once, so the progress keeps up with the workers.
        while (!planned.empty() && (!planned.front().number || workers.ready(*planned.front().number))) {
            settleFront();
        }
    }
    // Runs after a stop as well, so each job handed out is collected, and a staged one reaches the
    // results instead of being removed by the workers' destructor.
    while (!planned.empty()) {
        settleFront();
    }
    tell();
    return true;
}

void UzpVersion2(UzpVersion &version)
{
    version.BetaLevel = QString();
    version.Date = QString();
    version.ZlibVersion = QString::fromLatin1(zlibVersion());
    // Splits libzip's version text at the dots. A part that is absent or is not a plain number
    // gives 0, because value() returns an empty string past the end and toUInt() returns 0 for
    // text it cannot read.
    const QStringList parts = QString::fromLatin1(zip_libzip_version()).split(QLatin1Char('.'));
    version.Major = static_cast<quint8>(parts.value(0).toUInt());
    version.Minor = static_cast<quint8>(parts.value(1).toUInt());
    version.Patch = static_cast<quint8>(parts.value(2).toUInt());
}

} // namespace ziplib
