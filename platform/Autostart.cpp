/*
 * Answers with the installed fake if there is one, otherwise with the platform's native autostart.
 */
#include "platform/Autostart.h"

#include "platform/Native.h"

namespace platform
{
namespace
{

Autostart *g_fake = nullptr;

} // namespace

Autostart &autostart()
{
    return g_fake != nullptr ? *g_fake : native::autostart();
}

void setAutostartForTesting(Autostart *fake)
{
    g_fake = fake;
}

} // namespace platform
