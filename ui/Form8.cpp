#include "ui/Form8.h"

#include <QFileInfo>
#include <QUrl>

#include "core/SettingsStore.h"
#include "core/modGeneral.h"
#include "core/modLanguages.h"
#include "core/modTrevisol.h"
#include "platform/Shell.h"

Form8::Form8(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QLatin1String(kFormName));
    setAttribute(Qt::WA_DontShowOnScreen);
    resize(0, 0);
    hide();
    // Never translated, yet loaded: the main window unloads it by name.
    modLanguages::NoteFormLoaded(this);

    const QString help = modGeneral::ProgramFolder() + QLatin1Char('/') + QLatin1String(kHelpFileName);
    if (!QFileInfo(help).isFile()) {
        return;
    }
    platform::shell().openUrl(QUrl::fromLocalFile(help));
    // Records in the machine-wide store that help was shown; the first-start check reads the
    // per-user value, which the main window writes itself.
    modGeneral::SaveRegSetting(modTrevisol::branding().ProductNameText,
                               QLatin1String(modGeneral::kSettingsSection),
                               QStringLiteral("showHelp"),
                               QStringLiteral("0"));
}

void Form8::RegisterFactory()
{
    modLanguages::RegisterFormFactory(QLatin1String(kFormName), [] {
        return new Form8;
    });
}
