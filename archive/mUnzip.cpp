/*
 * Connects the reader in ziplib with a cUnzip object. RunUnzip checks the name lists, builds a set
 * of callbacks and starts the reader, which calls them as it works: names get the platform's
 * separators on their way to the object, and its answers go back as the reader's numbers. The
 * callbacks share one state with a guarded pointer, so each copes with the object being deleted
 * during the run.
 */
#include "archive/mUnzip.h"

#include <memory>

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

#include "archive/cUnzip.h"
#include "core/modErrHandler.h"
#include "platform/Paths.h"

namespace mUnzip
{

namespace
{

// Lengths the reader's messages and names must stay within to be passed on.
bool reportable(const QString &text)
{
    // Sizes 2 to 1023 pass, so a lone line break is dropped.
    return text.size() > 1 && text.size() < 1024;
}

QString cutAtNul(const QString &text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

} // namespace

// Changes the slashes in place and returns the index behind the last one, or 0 if none was
// changed: "docs/img/a.png" gives 9. The scan starts at index 1, so a leading slash stays as it is
// and does not count.
qsizetype FixSlashes(QString &text)
{
    const QChar separator = platform::pathSeparator();
    qsizetype after = 0;
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('/')) {
            text[i] = separator;
            after = i + 1;
        }
    }
    return after;
}

void SplitEntryPath(const QString &path, QString &folder, QString &name)
{
    QString text = path;
    const qsizetype after = FixSlashes(text);
    // With 9 as the result for "docs/img/a.png", the folder is the first 8 characters, "docs/img",
    // and the name is "a.png".
    if (after > 0) {
        folder = text.left(after - 1);
        name = text.mid(after);
    } else {
        folder.clear();
        name = text;
    }
}

ziplib::UnzipCallbacks MakeCallbacks(cUnzip *unzip)
{
    // Shared by the callbacks of one call. The object may go away while the reader lets the
    // event loop run; events then reach nobody.
    struct State
    {
        QPointer<cUnzip> unzip;
        // Once the user gave no password, no later request of the same call reaches the event.
        bool passwordCancelled = false;
    };
    // The callbacks hold the same pointer, so a cancelled password is seen by later requests. A
    // new RunUnzip builds a new state and asks again.
    const auto state = std::make_shared<State>();
    state->unzip = unzip;

    ziplib::UnzipCallbacks callbacks;
    callbacks.print = [state](const QString &text) -> qint32 {
        if (state->unzip && reportable(text)) {
            QString fixed = text;
            FixSlashes(fixed);
            state->unzip->ShowProgress(1, fixed);
        }
        return 0;
    };
    callbacks.replace = [state](const QString &fileName) -> qint32 {
        QString name = cutAtNul(fileName);
        FixSlashes(name);
        return state->unzip ? state->unzip->AskOverwrite(name) : qint32(ziplib::IDM_REPLACE_NO);
    };
    callbacks.password = [state](QByteArray &buffer, qint32 bufferSize, const QString &, const QString &) -> qint32 {
        if (state->passwordCancelled || !state->unzip) {
            return 1;
        }
        bool cancelled = false;
        // Spaces around the password are removed, so one made of spaces alone counts as not given.
        const QString password = state->unzip->AskPassword(cancelled).trimmed();
        if (password.isEmpty() || cancelled) {
            state->passwordCancelled = true;
            return 1;
        }
        // Leaves room for the closing zero byte and counts bytes, not characters: a bufferSize of
        // 81 allows 80 bytes plus the zero, and 256 allows 254.
        const QByteArray bytes = password.toUtf8().left(std::min(254, bufferSize - 1));
        buffer = bytes;
        buffer.append('\0');
        return 0;
    };
    callbacks.message = [state](const ziplib::UnzipEntryInfo &info) {
        if (!state->unzip) {
            return;
        }
        QString folder;
        QString name;
        SplitEntryPath(cutAtNul(QString::fromUtf8(info.Name)), folder, name);
        // Seconds are left at 0. Fields that form no date, such as month 0, give an invalid
        // QDateTime and the entry is still passed on.
        const QDateTime date(QDate(info.Year, info.Month, info.Day), QTime(info.Hour, info.Minute));
        state->unzip->AddEntry(name,
                               folder,
                               date,
                               info.Size,
                               info.Crc,
                               (info.Flags & 0x40) != 0,
                               info.Ratio,
                               QString::fromLatin1(info.Method));
    };
    callbacks.service = [state](const QString &entryName, qint64) -> qint32 {
        // A name that is not reportable goes on without asking, as if nobody had cancelled.
        if (!state->unzip || !reportable(entryName)) {
            return 0;
        }
        QString name = cutAtNul(entryName);
        FixSlashes(name);
        return state->unzip->CheckCancel(name) ? 1 : 0;
    };
    callbacks.stopRequested = [state]() -> bool {
        // With its object gone nobody waits for the extraction any more.
        return !state->unzip || state->unzip->StopRequested();
    };
    return callbacks;
}

qint32 RunUnzip(cUnzip &unzip,
                const ziplib::UnzipOptions &options,
                qint32 includeCount,
                const QStringList &includeNames,
                qint32 excludeCount,
                const QStringList &excludeNames)
{
    // One slot has to stay free, so kNameSlots - 1 names is the most that passes. Beyond that the
    // error of a bad entry number is raised and the reader is not started.
    if (includeNames.size() >= kNameSlots || excludeNames.size() >= kNameSlots) {
        const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
        modErrHandler::Raise(cUnzip::kIndexErrorNumber,
                             QString::fromLatin1(cUnzip::kIndexErrorText),
                             program + QStringLiteral(".QZUnzip"));
        return kRunFailed;
    }
    return ziplib::Wiz_SingleEntryUnzip(includeCount,
                                        includeNames,
                                        excludeCount,
                                        excludeNames,
                                        options,
                                        MakeCallbacks(&unzip));
}

} // namespace mUnzip
