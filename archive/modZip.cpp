#include "archive/modZip.h"

#include <QCoreApplication>

#include "archive/ziplib/ZipLibrary.h"

namespace modZip
{

namespace
{

QString g_message;

qint32 zipPrint(const QString &text)
{
    g_message += text;
    QCoreApplication::processEvents();
    return 0;
}

qint32 zipPassword(QByteArray &, qint32, const QString &, const QString &)
{
    return 1;
}

QString zipComment(const QString &comment)
{
    return comment;
}

} // namespace

qint32 RunZip(qint32 count,
              const QString &zipFile,
              const ZipNameList &names,
              const std::array<qint32, 15> &optionValues,
              const QString &rootDir)
{
    g_message.clear();

    ziplib::ZipCallbacks callbacks;
    callbacks.print = zipPrint;
    callbacks.password = zipPassword;
    callbacks.comment = zipComment;

    ziplib::ZipOptions options;
    for (std::size_t i = 0; i < kRunZipOptionWords.size(); ++i) {
        options.Flags[static_cast<std::size_t>(kRunZipOptionWords[i])] = optionValues[i];
    }
    options.Level = 0;
    options.RootDir = rootDir.toUpper();

    ziplib::ZpInit(callbacks);
    ziplib::ZpSetOptions(options);
    return ziplib::ZpArchive(count, zipFile, names);
}

QString ZipMessageText()
{
    return g_message;
}

} // namespace modZip
