#include "engine/ListFile.h"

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

Writer::Writer(const QString &path)
    : m_file(path)
{
    // Owner-only from the moment it exists: a list names the user's files.
    constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append, ownerOnly)) {
        fail();
        return;
    }
    // A list that was there already (appended to) is made owner-only as well.
    m_file.setPermissions(ownerOnly);
}

void Writer::fail()
{
    if (!m_failed) {
        m_failed = true;
        m_error = m_file.errorString() + QStringLiteral(" (") + m_file.fileName() + QLatin1Char(')');
    }
}

void Writer::write(const QString &line)
{
    if (!m_file.isOpen()) {
        fail();
        return;
    }
    const QByteArray bytes = (line + QLatin1String("\r\n")).toUtf8();
    if (m_file.write(bytes) != bytes.size()) {
        fail();
    }
}

void Writer::close()
{
    if (m_file.isOpen() && !m_file.flush()) {
        fail();
    }
    m_file.close();
}

Reader::Reader(const QString &path)
    : m_file(path)
{
    m_file.open(QIODevice::ReadOnly);
}

bool Reader::next(QString &line)
{
    if (!m_file.isOpen() || m_file.atEnd()) {
        return false;
    }
    QByteArray raw = m_file.readLine();
    if (m_file.error() != QFileDevice::NoError) {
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
