#include "platform/HeldFolder.h"

#include <mutex>

#include "platform/TemporaryBeside.h"

namespace platform
{

namespace
{

std::mutex g_hookMutex;
std::function<void(const QString &)> g_beforeCreate;

} // namespace

void HeldFolder::setBeforeCreateHookForTesting(std::function<void(const QString &)> hook)
{
    const std::lock_guard lock(g_hookMutex);
    g_beforeCreate = std::move(hook);
}

// Called by each form's createTemporary() before it makes the file.
void beforeCreateForTesting(const QString &folder)
{
    std::function<void(const QString &)> hook;
    {
        const std::lock_guard lock(g_hookMutex);
        hook = g_beforeCreate;
    }
    if (hook) {
        hook(folder);
    }
}

HeldFile::HeldFile(std::shared_ptr<const HeldFolder> folder, QString name, std::unique_ptr<QFile> file)
    : m_folder(std::move(folder))
    , m_name(std::move(name))
    , m_file(std::move(file))
{}

HeldFile::~HeldFile()
{
    if (m_kept) {
        return;
    }
    m_file->close();
    if (!m_name.isEmpty()) {
        m_folder->remove(m_name);
    }
    releaseTemporary(path());
}

QString HeldFile::path() const
{
    return m_folder->path() + QLatin1Char('/') + m_name;
}

bool HeldFile::renameTo(const QString &target, QString &error)
{
    m_file->close();
    if (!m_folder->rename(m_name, target, error)) {
        return false;
    }
    // Gone from under its temporary name: nothing is left to remove.
    releaseTemporary(path());
    m_name.clear();
    return true;
}

void HeldFile::handOver()
{
    m_file->close();
    m_kept = true;
}

} // namespace platform
