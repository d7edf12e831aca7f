/*
 * Small helpers the editor's pages share for message texts, refusals, notices and text boxes. A
 * refusal by message id looks up the text and goes through refuseText, whose result is false, so a
 * check can return it directly.
 */
#include "editor/PageSupport.h"

#include <QEvent>
#include <QLineEdit>
#include <QTimer>

#include "core/Prompts.h"
#include "core/SharedState.h"
#include "core/clsLanguages.h"
#include "core/modLanguages.h"
#include "core/modTrevisol.h"

namespace editor
{
namespace
{

class SelectAllFilter final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn) {
            // The box places its cursor after the focus event; select once it has.
            if (auto *box = qobject_cast<QLineEdit *>(watched)) {
                // With the box as context object, the call is dropped if the box is destroyed
                // first.
                QTimer::singleShot(0, box, &QLineEdit::selectAll);
            }
        }
        // The event is only watched; the box must still handle it to get its focus.
        return false;
    }
};

} // namespace

QString message(const QString &messageId)
{
    return modLanguages::LanguageEngine().getMessages(messageId);
}

bool refuseText(QWidget *parent, const QString &text)
{
    // An empty text shows no box, but the answer is still a refusal.
    if (!text.isEmpty()) {
        core::MessageBox::show(parent, core::MessageBox::Icon::Warning, core::shared().AppTitle, text);
    }
    return false;
}

void inform(QWidget *parent, const QString &text)
{
    core::MessageBox::show(parent, core::MessageBox::Icon::Information, modTrevisol::branding().ProductNameText, text);
}

bool refuse(QWidget *parent, const QString &messageId)
{
    return refuseText(parent, message(messageId));
}

void selectAllOnFocus(QLineEdit *box)
{
    // The box owns its filter, so the two are destroyed together.
    box->installEventFilter(new SelectAllFilter(box));
}

} // namespace editor
