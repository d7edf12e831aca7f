#include "archive/ziplib/UnzipLibrary.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>

#include <zip.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>

#include "archive/ziplib/ZipTime.h"
#include "platform/Paths.h"

namespace ziplib
{

namespace
{

constexpr qint64 kChunk = 1024 * 1024;
constexpr qint32 kPasswordBufferSize = 256;
constexpr zip_uint32_t kUnixTypeMask = 0170000;
constexpr zip_uint32_t kUnixSymlink = 0120000;

class Call
{
public:
    Call(const UnzipOptions &options, const UnzipCallbacks &callbacks)
        : m_options(options)
        , m_callbacks(callbacks)
    {}

    qint32 run(const QStringList &include, const QStringList &exclude);

private:
    void print(const QString &text) const
    {
        if (m_callbacks.print) {
            m_callbacks.print(text);
        }
    }
    void worsen(qint32 code) { m_result = std::max(m_result, code); }

    qint32 list();
    void extractEntry(zip_uint64_t index, const QString &name);
    QString unsafeReason(zip_uint64_t index, const QString &name) const;
    bool makeFolders(const QString &relativeFolder);
    bool mayReplace(const QString &target, const QDateTime &entryTime);
    zip_file_t *openEntry(zip_uint64_t index, const QString &name);

    UnzipOptions m_options;
    const UnzipCallbacks &m_callbacks;
    zip_t *m_zip = nullptr;
    QString m_root;
    qint32 m_result = PK_OK;
    bool m_replaceAll = false;
    bool m_replaceNone = false;
    bool m_passwordRefused = false;
    QByteArray m_password;
};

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
        return QStringLiteral("Unk:%1").arg(compression, 3, 10, QLatin1Char('0'));
    }
}

QString entryName(zip_t *za, zip_uint64_t index)
{
    // ZIP_FL_ENC_GUESS: names without the UTF-8 flag are read as code page 437 when they are not
    // plain ASCII, as the zip format defines them.
    const char *raw = zip_get_name(za, index, ZIP_FL_ENC_GUESS);
    return raw == nullptr ? QString() : QString::fromUtf8(raw);
}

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
        info.Size = static_cast<qint64>(st.size);
        info.PackedSize = static_cast<qint64>(st.comp_size);
        // Header sizes can be anything: the ratio is worked out without overflowing and capped.
        info.Ratio = st.size == 0 ? 0
                                  : static_cast<qint32>(std::min<double>(double(st.comp_size) / double(st.size) * 100.0,
                                                                         std::numeric_limits<qint32>::max()));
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

QString Call::unsafeReason(zip_uint64_t index, const QString &name) const
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(m_zip, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX
        && ((attributes >> 16) & kUnixTypeMask) == kUnixSymlink) {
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
    if (parts.contains(QStringLiteral(".."))) {
        return QStringLiteral("parent-folder part");
    }
    if (name.contains(QChar(0))) {
        return QStringLiteral("NUL in name");
    }
    return QString();
}

bool Call::makeFolders(const QString &relativeFolder)
{
    // One level at a time, so that a symbolic link already standing in the extraction folder is
    // never followed out of it.
    QString path = m_root;
    const QStringList parts = relativeFolder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part == QLatin1String(".")) {
            continue;
        }
        path += QLatin1Char('/') + part;
        const QFileInfo info(path);
        if (info.isSymLink()) {
            print(QStringLiteral("error:  refusing to follow the symbolic link ") + path + QLatin1Char('\n'));
            return false;
        }
        if (info.isDir()) {
            continue;
        }
        if (info.exists() || !QDir().mkdir(path)) {
            print(QStringLiteral("error:  cannot create folder ") + path + QLatin1Char('\n'));
            return false;
        }
    }
    return true;
}

bool Call::mayReplace(const QString &target, const QDateTime &entryTime)
{
    const QFileInfo existing(target);
    if (!existing.exists() && !existing.isSymLink()) {
        return true;
    }
    if (existing.isDir() && !existing.isSymLink()) {
        print(QStringLiteral("error:  a folder stands where the file goes: ") + target + QLatin1Char('\n'));
        worsen(PK_WARN);
        return false;
    }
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

zip_file_t *Call::openEntry(zip_uint64_t index, const QString &name)
{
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
        m_password = buffer.left(static_cast<qsizetype>(qstrnlen(buffer.constData(), buffer.size())));
    }
    zip_error_set(zip_get_error(m_zip), ZIP_ER_WRONGPASSWD, 0);
    return nullptr;
}

void Call::extractEntry(zip_uint64_t index, const QString &name)
{
    const QString refused = unsafeReason(index, name);
    if (!refused.isEmpty()) {
        print(QStringLiteral("warning:  skipped \"") + name + QStringLiteral("\": unsafe entry (") + refused
              + QStringLiteral(")\n"));
        worsen(PK_WARN);
        return;
    }
    const bool folderEntry = name.endsWith(QLatin1Char('/'));
    QString relative = name;
    if (m_options.UseFolderNames == 0) {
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
    const QString target = m_root + QLatin1Char('/') + relative;
    const std::optional<QDateTime> modified = entryModified(m_zip, index);
    if (m_options.TestZip == 0) {
        if (!mayReplace(target, modified.value_or(QDateTime()))) {
            print(QStringLiteral("  skipping: ") + target + QStringLiteral("  (file exists)\n"));
            return;
        }
        if (!makeFolders(folder)) {
            worsen(PK_WARN);
            return;
        }
    }

    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(openEntry(index, name), &zip_fclose);
    if (!entry) {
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
    std::unique_ptr<QTemporaryFile> out;
    if (m_options.TestZip == 0) {
        out = std::make_unique<QTemporaryFile>(m_root + QLatin1Char('/')
                                               + (folder.isEmpty() ? QString() : folder + QLatin1Char('/'))
                                               + QStringLiteral(".korvane-unzip-XXXXXX"));
        if (!out->open()) {
            print(QStringLiteral("error:  cannot create ") + target + QLatin1Char('\n'));
            worsen(PK_WARN);
            return;
        }
    }
    QByteArray buffer(kChunk, Qt::Uninitialized);
    bool failed = false;
    for (;;) {
        const zip_int64_t got = zip_fread(entry.get(), buffer.data(), static_cast<zip_uint64_t>(buffer.size()));
        if (got < 0) {
            print(QStringLiteral("error:  ") + name + QStringLiteral(": ")
                  + QString::fromLocal8Bit(zip_file_strerror(entry.get())) + QLatin1Char('\n'));
            worsen(PK_ERR);
            failed = true;
            break;
        }
        if (got == 0) {
            break;
        }
        if (out && out->write(buffer.constData(), got) != got) {
            print(QStringLiteral("error:  cannot write ") + target + QLatin1Char('\n'));
            worsen(PK_WARN);
            failed = true;
            break;
        }
        QCoreApplication::processEvents();
    }
    if (failed) {
        return;
    }
    if (!out) {
        print(QStringLiteral("    testing: ") + name + QStringLiteral("   OK\n"));
        return;
    }

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (m_options.OwnerOnlyWithoutModes == 0) {
        permissions |= QFile::ReadGroup | QFile::ReadOther;
    }
    if (zip_file_get_external_attributes(m_zip, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX
        && (attributes >> 16) != 0) {
        // Permission bits only: set-id bits from an archive are never applied.
        const zip_uint32_t mode = (attributes >> 16) & 0777;
        const std::pair<zip_uint32_t, QFile::Permission> bits[] = {
            {0400, QFile::ReadOwner},
            {0200, QFile::WriteOwner},
            {0100, QFile::ExeOwner},
            {040, QFile::ReadGroup},
            {020, QFile::WriteGroup},
            {010, QFile::ExeGroup},
            {04, QFile::ReadOther},
            {02, QFile::WriteOther},
            {01, QFile::ExeOther},
        };
        permissions = {};
        for (const auto &[bit, permission] : bits) {
            if ((mode & bit) != 0) {
                permissions |= permission;
            }
        }
        permissions |= QFile::ReadOwner | QFile::WriteOwner;
    }
    out->flush();
    if (modified) {
        out->setFileTime(*modified, QFileDevice::FileModificationTime);
    }
    out->setPermissions(permissions);
    out->close();

    std::error_code error;
    std::filesystem::rename(QFile::encodeName(out->fileName()).toStdString(),
                            QFile::encodeName(target).toStdString(),
                            error);
    if (error) {
        print(QStringLiteral("error:  cannot create ") + target + QStringLiteral(": ")
              + QString::fromLocal8Bit(error.message().c_str()) + QLatin1Char('\n'));
        worsen(PK_WARN);
        return;
    }
    out->setAutoRemove(false);
    print(QStringLiteral("  inflating: ") + target + QLatin1Char('\n'));
}

qint32 Call::run(const QStringList &include, const QStringList &exclude)
{
    if (m_options.ZipFile.isEmpty()) {
        print(QStringLiteral("error:  no archive named\n"));
        return PK_PARAM;
    }
    int zipError = 0;
    m_zip = zip_open(QFile::encodeName(m_options.ZipFile).constData(), ZIP_RDONLY, &zipError);
    if (m_zip == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, zipError);
        print(QStringLiteral("error:  cannot open ") + m_options.ZipFile + QStringLiteral(": ")
              + QString::fromLocal8Bit(zip_error_strerror(&error)) + QLatin1Char('\n'));
        zip_error_fini(&error);
        return zipError == ZIP_ER_NOENT ? PK_NOZIP : PK_BADERR;
    }
    std::unique_ptr<zip_t, decltype(&zip_discard)> guard(m_zip, &zip_discard);

    if (m_options.ListOnly != 0) {
        return list();
    }
    if (m_options.TestZip == 0) {
        if (m_options.UnzipFolder.isEmpty()) {
            print(QStringLiteral("error:  no extraction folder\n"));
            return PK_PARAM;
        }
        m_root = QDir::cleanPath(QDir::fromNativeSeparators(m_options.UnzipFolder));
        if (!QDir().mkpath(m_root)) {
            print(QStringLiteral("error:  cannot create the extraction folder ") + m_root + QLatin1Char('\n'));
            return PK_PARAM;
        }
    }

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

    const zip_int64_t count = zip_get_num_entries(m_zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const QString name = entryName(m_zip, index);
        const QString k = key(name);
        if ((!wanted.isEmpty() && !wanted.contains(k)) || unwanted.contains(k)) {
            continue;
        }
        matched.insert(k);
        if (m_callbacks.service) {
            zip_stat_t st;
            const qint64 size = zip_stat_index(m_zip, index, 0, &st) == 0 ? static_cast<qint64>(st.size) : 0;
            if (m_callbacks.service(name, size) == 1) {
                print(QStringLiteral("stopped\n"));
                return PK_ABORT;
            }
        }
        extractEntry(index, name);
        QCoreApplication::processEvents();
    }
    for (const QString &name : include) {
        if (!matched.contains(key(name))) {
            print(QStringLiteral("caution: filename not matched:  ") + name + QLatin1Char('\n'));
            worsen(PK_FIND);
        }
    }
    return m_result;
}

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

void UzpVersion2(UzpVersion &version)
{
    version.BetaLevel = QString();
    version.Date = QString();
    version.ZlibVersion = QString::fromLatin1(zlibVersion());
    const QStringList parts = QString::fromLatin1(zip_libzip_version()).split(QLatin1Char('.'));
    version.Major = static_cast<quint8>(parts.value(0).toUInt());
    version.Minor = static_cast<quint8>(parts.value(1).toUInt());
    version.Patch = static_cast<quint8>(parts.value(2).toUInt());
}

} // namespace ziplib
