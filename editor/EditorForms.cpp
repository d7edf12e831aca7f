#include "editor/EditorForms.h"

#include "core/modLanguages.h"
#include "editor/frmAddFTP.h"
#include "editor/frmEmailAdd.h"
#include "editor/frmLanAdd.h"
#include "editor/frmTimeStampSettings.h"

namespace editor
{

void registerEditorForms()
{
    modLanguages::RegisterFormFactory(QStringLiteral("frmTimeStampSettings"), [] {
        return new frmTimeStampSettings;
    });
    modLanguages::RegisterFormFactory(QStringLiteral("frmAddFTP"), [] {
        return new frmAddFTP;
    });
    modLanguages::RegisterFormFactory(QStringLiteral("frmEmailAdd"), [] {
        return new frmEmailAdd;
    });
    modLanguages::RegisterFormFactory(QStringLiteral("frmLanAdd"), [] {
        return new frmLanAdd;
    });
}

} // namespace editor
