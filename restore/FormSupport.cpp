/*
 * Gives the restore's windows their translated texts, set-up and prompts by passing each call on
 * to the language engine, the message box or Qt; nothing is remembered here between calls.
 */
#include "restore/FormSupport.h"

#include <QWidget>

#include "core/Prompts.h"
#include "core/SharedState.h"
#include "core/clsLanguages.h"
#include "core/modLanguages.h"

namespace restore::forms
{

QString message(const char *id)
{
    return modLanguages::LanguageEngine().getMessages(QString::fromUtf8(id));
}

void prepare(QWidget *window, const char *formName)
{
    window->setObjectName(QString::fromUtf8(formName));
    // Qt deletes the window once its close is accepted, so it must be made with new, and a pointer
    // kept elsewhere dangles after that.
    window->setAttribute(Qt::WA_DeleteOnClose);
    modLanguages::LanguageEngine().ChangeLanguage(window, modLanguages::CurrentLanguage());
}

QMessageBox::StandardButton askReplace(QWidget *window, const QString &path, QMessageBox::StandardButtons buttons)
{
    return core::MessageBox::show(window,
                                  core::MessageBox::Icon::Question,
                                  core::shared().AppTitle,
                                  path + QStringLiteral(" already exists. Replace it?"),
                                  buttons,
                                  QMessageBox::No);
}

void showInFront(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace restore::forms
