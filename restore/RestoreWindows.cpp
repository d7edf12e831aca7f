#include "restore/RestoreWindows.h"

#include "restore/frmRestoring.h"
#include "restore/frmWarning.h"

namespace restore
{

void install()
{
    frmRestoring::RegisterFactory();
    frmWarning::RegisterFactory();
}

} // namespace restore
