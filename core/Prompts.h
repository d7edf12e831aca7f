#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

namespace core
{

/// Every message box and every file or folder prompt of the program goes through here, so tests
/// can script the answers and no test ever blocks on a modal window.
///
/// In test mode a box is never shown: it takes the next queued answer, or its default button
/// (else the first of its buttons) when none is queued, and is recorded for the test to inspect.
/// Texts are always plain text: a file name or a translated message is never read as markup.
class MessageBox
{
public:
    enum class Icon
    {
        NoIcon,
        Information,
        Warning,
        Critical,
        Question,
    };

    struct Shown
    {
        Icon icon;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
    };

    static QMessageBox::StandardButton show(QWidget *parent,
                                            Icon icon,
                                            const QString &title,
                                            const QString &text,
                                            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    // Test seams.
    static void setTestMode(bool on);
    static void setNextAnswer(QMessageBox::StandardButton answer);
    static QList<Shown> shown();
    static void clearShown();
};

/// File and folder prompts, with the same test seam: queued names are answered in order, and an
/// empty queue answers "" (the user cancelled).
class FileDialogs
{
public:
    static QString existingFolder(QWidget *parent, const QString &title, const QString &startFolder = QString());
    static QString openFile(QWidget *parent,
                            const QString &title,
                            const QString &startFolder = QString(),
                            const QString &filter = QString());
    static QStringList openFiles(QWidget *parent,
                                 const QString &title,
                                 const QString &startFolder = QString(),
                                 const QString &filter = QString());
    static QString saveFile(QWidget *parent,
                            const QString &title,
                            const QString &startFolder = QString(),
                            const QString &filter = QString());

    static void setNextAnswer(const QStringList &names);
};

} // namespace core
