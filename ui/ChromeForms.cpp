/*
 * Calls RegisterFactory on six form classes in turn; for Form8 this hands over a function that
 * creates the window later, rather than creating it now.
 */
#include "ui/ChromeForms.h"

#include "ui/Form8.h"
#include "ui/frmAbout.h"
#include "ui/frmLanguage.h"
#include "ui/frmPrefs2.h"
#include "ui/frmStillRunning.h"
#include "ui/frmWebsite.h"

namespace ui
{

void RegisterChromeForms()
{
    Form8::RegisterFactory();
    frmAbout::RegisterFactory();
    frmLanguage::RegisterFactory();
    frmPrefs2::RegisterFactory();
    frmStillRunning::RegisterFactory();
    frmWebsite::RegisterFactory();
}

} // namespace ui
