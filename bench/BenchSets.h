#pragma once

// The set the whole-process benchmarks back up: one encrypted archive of a folder, delivered to
// one folder. Needs the engine, so it lives apart from BenchSupport.h.
#include <QFile>

#include "core/SetStore.h"
#include "core/SharedState.h"
#include "engine/BackupRun.h"

namespace benchsupport
{

/// Writes the set "Bench" of the corpus folder (one archive "Bench.zip", Blowfish with the
/// password, delivered to destination) and returns the run's copy of it. perFile: a zip archive of
/// each file instead, not encrypted.
inline engine::RunSet oneArchiveSet(const QString &corpus,
                                    const QString &destination,
                                    const QString &password,
                                    bool perFile = false)
{
    core::BackupSetRecord &set = core::shared().NewProject;
    set = core::BackupSetRecord{};
    set.ItemName = QStringLiteral("Bench");
    set.ItemType = 1;
    set.Compression = perFile ? 2 : 1;
    set.ProtectData = perFile ? 0 : 1;
    set.BFPassword = password;
    set.ZIPName = QStringLiteral("Bench.zip");
    set.DestCount = 1;
    set.RotationType = 1;
    set.CurrentDestination = 1;
    set.Dest[1].Type = 1;
    set.Dest[1].LocalFolder = destination;
    modGeneral::WriteProject({{true, corpus}}, modGeneral::ExistingSet::Replace);
    const QString setFile = *modGeneral::SetFilePath(set.ItemName);
    QFile file(setFile);
    file.open(QIODevice::ReadOnly);
    return engine::RunSet{set, QString::fromUtf8(file.readAll()), setFile, QString()};
}

} // namespace benchsupport
