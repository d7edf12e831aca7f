#pragma once

#include <functional>

#include <QString>

class QWidget;

namespace app
{

/// The main window's Tools, Language, Help and About menu items: the extract and decrypt tools,
/// the status log (or the offer to switch logging on), the language window, the help file and the
/// about box.
class ToolsAndHelp final
{
public:
    /// window: the parent of the messages; showForm: opens a window of the program by name.
    ToolsAndHelp(QWidget *window, std::function<QWidget *(const QString &)> showForm);

    /// Tools item Index: 0 extract, 1 decrypt, 2 the status log.
    void tool(int Index);
    void language();
    void help();
    void about();

private:
    QWidget *const m_window;
    const std::function<QWidget *(const QString &)> m_showForm;
};

} // namespace app
