#include "archive/modEncrypt.h"

#include "core/SystemHelpers.h"

namespace modEncrypt
{

bool FileIsPresent(const QString &Path)
{
    return xfileExists::FileExists(Path);
}

QString EncodeSetText(const QString &Text)
{
    return Text;
}

QString DecodeSetText(const QString &Text)
{
    return Text;
}

} // namespace modEncrypt
