/*
 * Creates a temporary file in the working folder of the target's folder, which m_held keeps held
 * for the life of the object.
 */
#include "platform/TemporaryBeside.h"

#include "platform/HeldFolder.h"

namespace platform
{

TemporaryBeside::TemporaryBeside(const QString &folder)
    : m_folder(folder)
{}

TemporaryBeside::~TemporaryBeside()
{
    // The file goes (unless renamed or handed over) before its working folder may.
    if (autoRemove() && !fileName().isEmpty()) {
        // Done here because the base class's own removal would run only after m_held is destroyed.
        remove();
    }
}

bool TemporaryBeside::create()
{
    QString error;
    m_held = HeldFolder::open(m_folder, error);
    const std::shared_ptr<const HeldFolder> work = m_held ? m_held->workFolder(error) : nullptr;
    if (!work) {
        setErrorString(error);
        return false;
    }
    setFileTemplate(work->path() + QStringLiteral("/XXXXXXXX"));
    return open();
}

void TemporaryBeside::renamed()
{
    setAutoRemove(false);
}

void TemporaryBeside::handOver()
{
    setAutoRemove(false);
    holdTemporary(fileName(), m_held);
}

} // namespace platform
