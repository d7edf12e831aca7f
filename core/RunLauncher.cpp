/*
 * Keeps one process-wide launcher pointer without owning it, null until one is set.
 */
#include "core/RunLauncher.h"

namespace core
{
namespace
{

RunLauncher *g_launcher = nullptr;

} // namespace

RunLauncher *runLauncher()
{
    return g_launcher;
}

void setRunLauncher(RunLauncher *launcher)
{
    g_launcher = launcher;
}

} // namespace core
