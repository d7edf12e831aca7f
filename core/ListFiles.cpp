#include <algorithm>

#include <QFile>
#include <QStringDecoder>

#include "core/LineSafeText.h"
#include "core/Prompts.h"
#include "core/SetStore.h"
#include "core/SharedState.h"
#include "core/SystemHelpers.h"
#include "core/Wait.h"
#include "core/modGeneral.h"
#include "core/modTrevisol.h"
#include "platform/Paths.h"

namespace modGeneral
{
namespace
{

// Lines between two steps of the status text's dot ticker.
constexpr int kLinesPerTick = 50;
// Read failures are reported with the number of a file access error.
constexpr qint32 kFileAccessError = 75;

// Paths compare as the file system compares them: on Linux "A.txt" and "a.txt" are two files, and
// the run goes on with the path it was given, so the case is kept there.
QString comparable(const QString &path)
{
    const QString trimmed = path.trimmed();
    return platform::fileNameCaseSensitivity() == Qt::CaseInsensitive ? trimmed.toCaseFolded() : trimmed;
}

} // namespace

QString DotTicker(const QString &T)
{
    QString text = T;
    if (text.contains(QLatin1String("..."))) {
        text.remove(QStringLiteral("..."));
    } else if (text.contains(QLatin1String(".."))) {
        text.replace(QStringLiteral(".."), QStringLiteral("..."));
    } else if (text.contains(QLatin1Char('.'))) {
        text.replace(QStringLiteral("."), QStringLiteral(".."));
    } else {
        text += QLatin1Char('.');
    }
    return text;
}

core::Status LoadIncludeList(const std::function<void()> &advanceTicker, const QString &listFile)
{
    core::SharedState &state = core::shared();
    const QString path = listFile.isEmpty() ? LoadedSetCompanionFile(QLatin1String(kIncludeListExtension)) : listFile;
    QSet<QString> entries;
    if (xfileExists::FileExists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return core::Status::failure(file.errorString());
        }
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            return core::Status::failure(file.errorString());
        }
        // The lines are looked at in place in the bytes read, and each entry is decoded straight
        // into its own text: a list of a hundred thousand files makes only the entries.
        const auto lineCount = static_cast<qsizetype>(bytes.count('\n'));
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const auto decoded = [&decoder](const QString &head, QByteArrayView tail) {
            QString text(head.size() + decoder.requiredSpace(tail.size()), Qt::Uninitialized);
            std::copy(head.cbegin(), head.cend(), text.begin());
            const QChar *end = decoder.appendToBuffer(text.data() + head.size(), tail);
            text.truncate(end - text.constData());
            return text;
        };
        const QByteArrayView folderKey(core::listline::kFolderKey);
        const QByteArrayView folderMark(core::listline::kFolderMark);
        QString folder;
        int counter = 0;
        core::EventPacer events;
        entries.reserve(lineCount);
        for (qsizetype at = 0; at < bytes.size();) {
            qsizetype end = bytes.indexOf('\n', at);
            if (end < 0) {
                end = bytes.size(); // the last line, without its end
            }
            QByteArrayView line = QByteArrayView(bytes).sliced(at, end - at);
            at = end + 1;
            if (line.endsWith('\r')) {
                line.chop(1);
            }
            QString entry;
            if (line.size() >= folderKey.size()
                && line.first(folderKey.size()).compare(folderKey, Qt::CaseInsensitive) == 0) {
                folder = core::listline::folderOf(decoded(QString(), line));
                entry = folder;
            } else if (line.size() >= folderMark.size()
                       && line.first(folderMark.size()).compare(folderMark, Qt::CaseInsensitive) == 0) {
                entry = decoded(folder, line.sliced(folderMark.size()));
                if (QStringView(entry).sliced(folder.size()).contains(core::kLineEscape)) {
                    // Rare: a name with a line break or a bar in it.
                    entry = core::listline::resolve(decoded(QString(), line), folder);
                }
            } else {
                entry = core::listline::resolve(decoded(QString(), line), folder);
            }
            entries.insert(comparable(entry));

            if (counter < kLinesPerTick) {
                ++counter;
            } else {
                counter = 0;
                if (advanceTicker) {
                    advanceTicker();
                }
                // The run window stays responsive (Cancel, its time-outs) while a long list loads.
                events.yield();
            }
        }
    }
    state.IncludeList = entries;
    state.IncludeListLoaded = true;
    return {};
}

bool IsInIncludeList(QString &strPath, const std::function<void()> &advanceTicker, const QString &listFile)
{
    core::SharedState &state = core::shared();
    if (!state.IncludeListLoaded) {
        const core::Status loaded = LoadIncludeList(advanceTicker, listFile);
        if (!loaded) {
            // Shown once per run: the list then counts as empty, so every file is taken, which is
            // what each further question would have answered.
            state.IncludeList.clear();
            state.IncludeListLoaded = true;
            core::MessageBox::show(nullptr,
                                   core::MessageBox::Icon::NoIcon,
                                   modTrevisol::branding().ProductNameText,
                                   QString::number(kFileAccessError) + QLatin1Char('\n') + loaded.error());
        }
    }
    strPath = comparable(strPath);
    if (strPath.isEmpty()) {
        return false;
    }
    return state.IncludeList.contains(strPath);
}

} // namespace modGeneral
