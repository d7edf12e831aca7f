#pragma once

#include <QMessageBox>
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
/// Asks whether the file at path is to be replaced, with the buttons given; No is the default.
QMessageBox::StandardButton askReplace(QWidget *window, const QString &path, QMessageBox::StandardButtons buttons);

} // namespace restore::forms
