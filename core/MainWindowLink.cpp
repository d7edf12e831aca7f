/*
 * Keeps one process-wide link pointer and answers with a static do-nothing object while it is
 * null, so callers need no null test.
 */
#include "core/MainWindowLink.h"

namespace core
{
namespace
{

MainWindowLink g_doNothing;
MainWindowLink *g_installed = nullptr;

} // namespace

MainWindowLink &mainWindowLink()
{
    return g_installed != nullptr ? *g_installed : g_doNothing;
}

void setMainWindowLink(MainWindowLink *link)
{
    g_installed = link;
}

} // namespace core
