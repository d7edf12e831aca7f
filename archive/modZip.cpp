/*
 * Runs an archive job through the zip writer, with callbacks that gather printed text, skipped
 * names and changed files in variables of this file. RunZip empties those three, installs the
 * callbacks and options, then starts the writer; the getters answer what that run left.
 * SetProgress has to come before RunZip, which copies the handler into the callbacks.
 */
#include "archive/modZip.h"

#include "archive/ziplib/ZipLibrary.h"
#include "core/SharedState.h"

namespace modZip
{

namespace
{

QString g_message;
QList<SkippedName> g_skipped;
QList<SkippedName> g_changed;
std::function<void(qint32, qint32)> g_progress;

// A message per file: the archive's writer already lets events through on its own pace
// (core::letEventsThrough), so printing opens no door of its own.
qint32 zipPrint(const QString &text)
{
    g_message += text;
    return 0;
}

qint32 zipPassword(QByteArray &, qint32, const QString &, const QString &)
{
    // Leaves the password buffer as it is and gives the same answer to every request.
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
    g_skipped.clear();
    g_changed.clear();

    ziplib::ZipCallbacks callbacks;
    callbacks.print = zipPrint;
    callbacks.password = zipPassword;
    callbacks.comment = zipComment;
    callbacks.skipped = [](const QString &path, const QString &reason) {
        g_skipped.append({path, reason});
    };
    callbacks.changed = [](const QString &path, const QString &what) {
        g_changed.append({path, what});
    };
    callbacks.progress = g_progress;
    // Reads the shared flag anew at each question, so a cancel raised during the run is seen.
    callbacks.cancelled = [] {
        return core::shared().CancelRequested;
    };

    ziplib::ZipOptions options;
    for (std::size_t i = 0; i < kRunZipOptionWords.size(); ++i) {
        // The two arrays run in parallel: optionValues[2] lands in Flags[5], since the third word
        // is 5.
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

QList<SkippedName> SkippedNames()
{
    return g_skipped;
}

QList<SkippedName> ChangedNames()
{
    return g_changed;
}

void SetProgress(std::function<void(qint32, qint32)> progress)
{
    g_progress = std::move(progress);
}

} // namespace modZip
