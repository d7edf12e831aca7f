/*
 * Holds one program-wide pointer to the installed pruner and hands out a do-nothing object while
 * it is null, so callers need no null check.
 */
#include "core/VersionPruner.h"

namespace core
{
namespace
{

class NoPruning final : public VersionPruner
{
public:
    void SyncVersions(const BackupSetRecord &, QStringList &, qint16 &, qint16 &, QString &) override {}
};

VersionPruner *g_pruner = nullptr;

} // namespace

VersionPruner &versionPruner()
{
    static NoPruning none;
    return g_pruner != nullptr ? *g_pruner : none;
}

void setVersionPruner(VersionPruner *pruner)
{
    g_pruner = pruner;
}

} // namespace core
