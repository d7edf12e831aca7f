/*
 * Answers whether a file is present through the shared existence check in xfileExists.
 */
#include "archive/modEncrypt.h"

#include "core/SystemHelpers.h"

namespace modEncrypt
{

bool FileIsPresent(const QString &Path)
{
    return xfileExists::FileExists(Path);
}

} // namespace modEncrypt
