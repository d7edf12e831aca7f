#include "engine/ListFile.h"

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
    return QLatin1String(kFolderMark) + core::escapeLineBreakers(fullPath.mid(folder.size()));
}

bool isBlank(const QString &line)
{
    return line.isEmpty() || line == QLatin1String(" ") || line == QLatin1String("\r\n");
}

bool isFolderLine(const QString &line)
{
    return core::listline::isFolderLine(line);
}

QString folderOf(const QString &line)
{
    return core::listline::folderOf(line);
}

QString resolve(const QString &line, const QString &folder)
{
    return core::listline::resolve(line, folder);
}

namespace
{

// Lines are handed to the system in pieces of this size.
constexpr qsizetype kWriteChunk = 64 * 1024;

} // namespace

Writer::Writer(const QString &path)
    : m_file(path)
{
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

void Writer::write(const QString &line)
{
    if (!m_file.isOpen()) {
        fail();
        return;
    }
    m_pending += (line + QLatin1String("\r\n")).toUtf8();
    if (m_pending.size() >= kWriteChunk) {
        flush();
    }
}

void Writer::flush()
{
    if (!m_pending.isEmpty() && m_file.isOpen() && !core::writeAll(m_file, m_pending)) {
        fail();
    }
    m_pending.clear();
}

void Writer::close()
{
    flush();
    m_file.close();
}

Reader::Reader(const QString &path)
    : m_device(std::make_unique<QFile>(path))
    , m_name(path)
{
    if (!m_device->open(QIODevice::ReadOnly)) {
        fail();
    }
}

Reader::Reader(std::unique_ptr<QIODevice> device)
    : m_device(std::move(device))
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

bool Reader::next(QString &line)
{
    if (failed() || !m_device->isOpen() || m_device->atEnd()) {
        return false;
    }
    QByteArray raw = m_device->readLine();
    // A line without its end before the end of the file was cut short by a failed read: taking it
    // would name a file that is not in the list.
    if (!raw.endsWith('\n') && !m_device->atEnd()) {
        fail();
        return false;
    }
    if (raw.endsWith('\n')) {
        raw.chop(1);
    }
    if (raw.endsWith('\r')) {
        raw.chop(1);
    }
    line = QString::fromUtf8(raw);
    return true;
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
