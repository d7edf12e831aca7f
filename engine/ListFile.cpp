#include "engine/ListFile.h"

#include <algorithm>
#include <cstring>

#include "core/FileWrite.h"
#include "core/LineSafeText.h"
#include "platform/Paths.h"

namespace engine::listfile
{

QString folderLine(const QString &folder)
{
    return QLatin1String(kFolderKey) + core::escapeLineBreakers(folder);
}

QString fileLine(const QString &fullPath)
{
    return core::escapeLineBreakers(fullPath);
}

QString relativeLine(const QString &fullPath, const QString &folder)
{
    if (folder.isEmpty() || !fullPath.startsWith(folder, platform::fileNameCaseSensitivity())) {
        return fileLine(fullPath);
    }
    const QStringView rest = QStringView(fullPath).mid(folder.size());
    // Nearly always nothing to escape: one text, the rest taken as it stands.
    if (!core::needsEscape(rest)) {
        return QLatin1String(kFolderMark) + rest;
    }
    return QLatin1String(kFolderMark) + core::escapeLineBreakers(rest.toString());
}

void relativeLine(const QString &fullPath, const QString &folder, QString &line)
{
    const QStringView rest = QStringView(fullPath).mid(folder.size());
    if (folder.isEmpty() || !fullPath.startsWith(folder, platform::fileNameCaseSensitivity())
        || core::needsEscape(rest)) {
        line = relativeLine(fullPath, folder);
        return;
    }
    line.resize(0);
    line += QLatin1String(kFolderMark);
    line += rest;
}

bool isBlank(QStringView line)
{
    return line.isEmpty() || line == QLatin1String(" ") || line == QLatin1String("\r\n");
}

bool isFolderLine(QStringView line)
{
    return line.startsWith(QLatin1String(kFolderKey), Qt::CaseInsensitive);
}

QString folderOf(const QString &line)
{
    return core::listline::folderOf(line);
}

QString resolve(const QString &line, const QString &folder)
{
    return core::listline::resolve(line, folder);
}

QString resolve(QStringView line, const QString &folder)
{
    return core::listline::resolve(line, folder);
}

namespace
{

// Lines are handed to the system in pieces of this size, and read in pieces of this size.
constexpr qsizetype kWriteChunk = 64 * 1024;
constexpr qsizetype kReadChunk = 64 * 1024;
// Each line is decoded on its own, as QString::fromUtf8 decodes it (a byte-order mark that begins
// it, which only an editor puts at the start of a file, is dropped).
constexpr auto kDecoderFlags = QStringDecoder::Flag::Stateless;

} // namespace

Writer::Writer(const QString &path)
    : m_file(path)
{
    m_pending.reserve(kWriteChunk + kWriteChunk / 4);
    // Unbuffered: our own buffer goes out through core::writeAll, so a short write is followed up
    // and the failure that ends it names its reason. Owner-only from the moment it exists: a list
    // names the user's files.
    constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, ownerOnly)) {
        fail();
        return;
    }
    // A list that was there already (appended to) is made owner-only as well.
    m_file.setPermissions(ownerOnly);
}

Writer::~Writer()
{
    close();
}

void Writer::fail()
{
    if (!m_failed) {
        m_failed = true;
        m_error = core::failureText(m_file) + QStringLiteral(" (") + m_file.fileName() + QLatin1Char(')');
    }
}

void Writer::write(QStringView line)
{
    if (!m_file.isOpen()) {
        fail();
        return;
    }
    // Encoded straight onto the pending bytes: a list of many lines makes no text per line.
    core::appendUtf8(m_pending, line);
    m_pending += "\r\n";
    if (m_pending.size() >= kWriteChunk) {
        flush();
    }
}

void Writer::flush()
{
    if (!m_pending.isEmpty() && m_file.isOpen() && !core::writeAll(m_file, m_pending)) {
        fail();
    }
    m_pending.resize(0);
}

void Writer::close()
{
    flush();
    m_file.close();
}

Reader::Reader(const QString &path)
    : m_device(std::make_unique<QFile>(path))
    , m_name(path)
    , m_decoder(QStringDecoder::Utf8, kDecoderFlags)
{
    // Unbuffered: the reader keeps large pieces of its own.
    if (!m_device->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        fail();
    }
}

Reader::Reader(std::unique_ptr<QIODevice> device)
    : m_device(std::move(device))
    , m_decoder(QStringDecoder::Utf8, kDecoderFlags)
{
    if (!m_device->isOpen()) {
        fail();
    }
}

void Reader::fail()
{
    if (m_error.isEmpty()) {
        const auto *file = qobject_cast<const QFileDevice *>(m_device.get());
        const QString why = file != nullptr ? core::failureText(*file) : m_device->errorString();
        m_error = m_name.isEmpty() ? why : why + QStringLiteral(" (") + m_name + QLatin1Char(')');
    }
}

bool Reader::fill()
{
    if (m_start > 0) {
        m_buffer.remove(0, m_start);
        m_start = 0;
    }
    const qsizetype kept = m_buffer.size();
    m_buffer.resize(kept + kReadChunk);
    const qint64 got = m_device->read(m_buffer.data() + kept, kReadChunk);
    m_buffer.resize(kept + std::max<qint64>(got, 0));
    if (got < 0) {
        fail();
        return false;
    }
    if (got == 0) {
        m_atEnd = true;
        return false;
    }
    return true;
}

void Reader::take(qsizetype length, QString &line)
{
    const char *from = m_buffer.constData() + m_start;
    m_start += length;
    if (length > 0 && from[length - 1] == '\n') {
        --length;
    }
    if (length > 0 && from[length - 1] == '\r') {
        --length;
    }
    // The text keeps its room from line to line, unless the caller kept the last one: then it is
    // made anew rather than copied first.
    if (!line.isDetached()) {
        line = QString();
    }
    line.resize(m_decoder.requiredSpace(length));
    const QChar *end = m_decoder.appendToBuffer(line.data(), QByteArrayView(from, length));
    line.resize(end - line.constData());
}

bool Reader::next(QString &line)
{
    if (failed() || !m_device->isOpen()) {
        return false;
    }
    qsizetype searched = m_start;
    for (;;) {
        const char *data = m_buffer.constData();
        const auto *end = static_cast<const char *>(
            std::memchr(data + searched, '\n', static_cast<size_t>(m_buffer.size() - searched)));
        if (end != nullptr) {
            take(end - (data + m_start) + 1, line);
            return true;
        }
        if (m_atEnd) {
            if (m_start >= m_buffer.size()) {
                return false;
            }
            // The last line, without its end.
            take(m_buffer.size() - m_start, line);
            return true;
        }
        // The rest of a line cut short by a failed read is not handed out: it would name a file
        // that is not in the list.
        searched = m_buffer.size() - m_start;
        if (!fill() && failed()) {
            return false;
        }
    }
}

RunListReader::RunListReader(const QString &path, bool cutAtBar)
    : m_reader(path)
    , m_cutAtBar(cutAtBar)
{}

RunListReader::RunListReader(std::unique_ptr<QIODevice> device, bool cutAtBar)
    : m_reader(std::move(device))
    , m_cutAtBar(cutAtBar)
{}

bool RunListReader::next(bool &isFolder, QString &fullPath)
{
    QString line;
    while (m_reader.next(line)) {
        if (m_cutAtBar) {
            const qsizetype bar = line.indexOf(QLatin1Char('|'));
            if (bar >= 0) {
                line.truncate(bar);
            }
        }
        if (isBlank(line)) {
            continue;
        }
        isFolder = line.size() > static_cast<qsizetype>(sizeof(kFolderKey) - 1) && isFolderLine(line);
        if (isFolder) {
            m_folder = folderOf(line);
            fullPath = m_folder;
        } else {
            fullPath = resolve(line, m_folder);
        }
        return true;
    }
    return false;
}

} // namespace engine::listfile
