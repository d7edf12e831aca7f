/*
 * Lists the languages a translation file offers and fetches a new file to take its place.
 * InstalledLanguageNames reads the file and passes its text to LanguageNames; LanguageChoices adds
 * the built-in language to such a list. DownloadTranslationFile holds the answer in memory, checks
 * and trims it, and turns to the target path last, so a rejected answer changes nothing on disk.
 */
#include "ui/LanguageFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "core/modGeneral.h"
#include "core/modLanguages.h"

namespace ui::languagefile
{
namespace
{

// Has no closing bracket, so an opening tag that carries attributes is found too.
const QString kGroupStart = QStringLiteral("<LANGUAGE_GROUP");
const QString kGroupEnd = QStringLiteral("</LANGUAGE_GROUP>");
const QString kNameStart = QStringLiteral("<LANGUAGE_NAME>");
const QString kNameEnd = QStringLiteral("</LANGUAGE_NAME>");
constexpr char kItemsTag[] = "<translation_items>";

} // namespace

QString TranslationFilePath()
{
    return modGeneral::ProgramFolder() + QLatin1Char('/') + QLatin1String(modLanguages::kLocalizationFileName);
}

QStringList LanguageNames(const QString &text)
{
    QStringList names;
    qsizetype position = 0;
    while (true) {
        const qsizetype start = text.indexOf(kGroupStart, position, Qt::CaseInsensitive);
        if (start < 0) {
            break;
        }
        const qsizetype end = text.indexOf(kGroupEnd, start, Qt::CaseInsensitive);
        if (end < 0) {
            break;
        }
        // Every pass moves behind a closing tag, so a malformed file cannot hold the list up.
        position = end + kGroupEnd.size();
        // Limiting the search to this group keeps a group without a name from taking the name of
        // the next one.
        const QStringView group = QStringView(text).mid(start, end - start);
        const qsizetype nameStart = group.indexOf(kNameStart, 0, Qt::CaseInsensitive);
        if (nameStart < 0) {
            continue;
        }
        const qsizetype nameEnd = group.indexOf(kNameEnd, nameStart + kNameStart.size(), Qt::CaseInsensitive);
        if (nameEnd < 0) {
            continue;
        }
        const qsizetype first = nameStart + kNameStart.size();
        names.append(group.mid(first, nameEnd - first).toString());
    }
    return names;
}

QStringList InstalledLanguageNames()
{
    QFile file(TranslationFilePath());
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return LanguageNames(QString::fromUtf8(file.readAll()));
}

QStringList LanguageChoices(const QStringList &fileNames)
{
    const QString builtIn = QLatin1String(kBuiltInLanguage);
    // The comparison is case-sensitive: a file listing "english" still gets "English" put in
    // front. An empty list yields the built-in language alone.
    if (fileNames.contains(builtIn)) {
        return fileNames;
    }
    return QStringList{builtIn} + fileNames;
}

QString TranslationAddress(const QString &host, int productNumber)
{
    return QStringLiteral("http://") + host + QStringLiteral("/Languages/") + QString::number(productNumber)
           + QStringLiteral("/Localization.txt");
}

bool IsTranslationFile(const QByteArray &body)
{
    // The body is lowered before the search, so kItemsTag has to stay in lower case.
    return body.toLower().contains(kItemsTag);
}

DownloadResult DownloadTranslationFile(const QString &address, const QString &targetPath)
{
    const core::Result<QByteArray> answer = modGeneral::GetUrlBytes(address);
    if (!answer.ok()) {
        return {DownloadOutcome::DownloadFailed, answer.error()};
    }
    QByteArray body = answer.value();
    if (!IsTranslationFile(body)) {
        return {DownloadOutcome::NotATranslation, QString()};
    }
    // The check above found a tag, so a "<" is certain to exist and the index cannot be -1.
    body.remove(0, body.indexOf('<'));

    // The explicit flush catches a disk that fills up: the commit alone would not see that
    // error and would put a cut-off file in place of the old one.
    QSaveFile file(targetPath);
    // The steps run in this order and stop at the first failure. Without a commit QSaveFile
    // discards its temporary file, which is what leaves the old translations in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || file.write("\r\n") != 2 || !file.flush()
        || !file.commit()) {
        return {DownloadOutcome::WriteFailed, targetPath + QStringLiteral(": ") + file.errorString()};
    }
    return {DownloadOutcome::Replaced, QString()};
}

} // namespace ui::languagefile
