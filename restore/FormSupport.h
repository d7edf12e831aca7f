#pragma once

#include <QString>

class QWidget;

/// What the restore's windows share: message texts, translation at load and registration.
namespace restore::forms
{

/// The message table's text of the id.
QString message(const char *id);
/// Names the window, records it for the translation walk and translates its captions.
void prepare(QWidget *window, const char *formName);
/// Shows the window, brought to the front.
void showInFront(QWidget *window);

} // namespace restore::forms
