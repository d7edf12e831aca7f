#pragma once

#include <array>
#include <functional>

#include <QList>
#include <QString>
#include <QStringList>

/// Fills the zip writer's records, calls it and gathers what it prints.
namespace modZip
{

/// Slots of the name list handed to the writer.
constexpr int kZipNameSlots = 7001;

/// The name list: slots 0 onward hold the names, the rest stay empty.
using ZipNameList = QStringList;

/// Flag words that RunZip's option values fill, in the order of its `optionValues`.
constexpr std::array<int, 15> kRunZipOptionWords = {1, 2, 5, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};

/// Makes the archive: fills the callbacks and the options (every flag word not in
/// kRunZipOptionWords is 0, the root folder is upper-cased), then calls the writer with the
/// first `count` names. Clears the zip message text first. A cancel of the run
/// (core::shared().CancelRequested) stops the writer within a fraction of a second, and the
/// archive is then not made. Returns the writer's result, 0 on success.
qint32 RunZip(qint32 count,
              const QString &zipFile,
              const ZipNameList &names,
              const std::array<qint32, 15> &optionValues,
              const QString &rootDir);

/// What the writer printed during the last RunZip, in order.
QString ZipMessageText();
/// A name the last RunZip left out of its archive, and why.
struct SkippedName
{
    QString path;
    QString reason;
};
/// The names the last RunZip left out, in order.
QList<SkippedName> SkippedNames();
/// The files that changed while the last RunZip packed them and are in its archive all the same
/// (reason: what happened and which version is kept), in order.
QList<SkippedName> ChangedNames();
/// Called while RunZip packs: file `done` + 1 of `total` is being read. Empty: nothing is called.
void SetProgress(std::function<void(qint32 done, qint32 total)> progress);

} // namespace modZip
