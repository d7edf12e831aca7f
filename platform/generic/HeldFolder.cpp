#include "platform/HeldFolder.h"

#include <filesystem>

#include <QDir>
#include <QFileInfo>

#include "platform/TemporaryBeside.h"

namespace platform
{

void beforeCreateForTesting(const QString &folder);

namespace
{

std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdU16String());
}

} // namespace

HeldFolder::HeldFolder(int handle, QString path)
    : m_handle(handle)
    , m_path(std::move(path))
{}

HeldFolder::~HeldFolder() = default;

bool HeldFolder::holdsHandles()
{
    return false;
}

std::shared_ptr<const HeldFolder> HeldFolder::open(const QString &path, QString &error)
{
    if (!QFileInfo(path).isDir()) {
        error = QStringLiteral("not a folder");
        return nullptr;
    }
    return std::shared_ptr<const HeldFolder>(new HeldFolder(-1, path));
}

std::shared_ptr<const HeldFolder> HeldFolder::enter(const QString &name, Entered &entered) const
{
    // Only the path is held here: each level is checked as it is entered.
    const QString path = m_path + QLatin1Char('/') + name;
    const QFileInfo info(path);
    if (info.isSymLink() || info.isJunction()) {
        entered = Entered::Link;
        return nullptr;
    }
    if (!info.isDir() && (info.exists() || !QDir().mkdir(path))) {
        entered = Entered::NotFolder;
        return nullptr;
    }
    entered = Entered::Held;
    return std::shared_ptr<const HeldFolder>(new HeldFolder(-1, path));
}

HeldFolder::Kind HeldFolder::kindOf(const QString &name) const
{
    const QFileInfo info(m_path + QLatin1Char('/') + name);
    if (info.isSymLink() || info.isJunction()) {
        return Kind::Link;
    }
    if (!info.exists()) {
        return Kind::None;
    }
    if (info.isDir()) {
        return Kind::Folder;
    }
    return info.isFile() ? Kind::File : Kind::Other;
}

std::unique_ptr<HeldFile> HeldFolder::createTemporary(const char *kind, QString &error) const
{
    beforeCreateForTesting(m_path);
    // QTemporaryFile makes it owner-only and exclusive; it is then written through a file of our own.
    TemporaryBeside made(m_path, kind);
    if (!made.create()) {
        error = made.errorString();
        return nullptr;
    }
    made.handOver();
    made.close();
    const QString name = QFileInfo(made.fileName()).fileName();
    auto file = std::make_unique<QFile>(made.fileName());
    if (!file->open(QIODevice::WriteOnly)) {
        error = file->errorString();
        QFile::remove(made.fileName());
        releaseTemporary(made.fileName());
        return nullptr;
    }
    return std::unique_ptr<HeldFile>(new HeldFile(shared_from_this(), name, std::move(file)));
}

bool HeldFolder::rename(const QString &from, const QString &to, QString &error) const
{
    std::error_code code;
    std::filesystem::rename(fsPath(m_path + QLatin1Char('/') + from), fsPath(m_path + QLatin1Char('/') + to), code);
    if (code) {
        error = QString::fromStdString(code.message());
        return false;
    }
    return true;
}

void HeldFolder::remove(const QString &name) const
{
    QFile::remove(m_path + QLatin1Char('/') + name);
}

void HeldFolder::removeLeftovers() const
{
    platform::removeLeftovers(m_path);
}

} // namespace platform
