#pragma once

#include <QString>

class QLineEdit;
class QWidget;

namespace editor
{

/// Shows a page's refusal: the message table's text for `messageId` in a warning box with OK,
/// titled with the program's title. Always returns false, so checks can end with it.
bool refuse(QWidget *parent, const QString &messageId);
/// The same with a text of our own.
bool refuseText(QWidget *parent, const QString &text);
/// Shows a notice in an information box with OK, titled with the product name.
void inform(QWidget *parent, const QString &text);
/// The message table's text for an id.
QString message(const QString &messageId);
/// The box's whole text is selected whenever it gets the focus, so typing replaces it.
void selectAllOnFocus(QLineEdit *box);

} // namespace editor
