/*
 * Shows message boxes and file dialogs through Qt, or answers them from queues held in static
 * variables. MessageBox::show records the box and takes a queued button where scripted answers
 * apply, and otherwise runs a modal box. The four file prompts share one queue of name lists,
 * whichever of them asks first. Nothing here locks the shared state, so calls belong on the
 * user-interface thread.
 */
#include "core/Prompts.h"

#include <QAbstractButton>
#include <QFileDialog>

#include <deque>

namespace core
{
namespace
{

bool g_testMode = false;
std::deque<QMessageBox::StandardButton> g_answers;
QList<MessageBox::Shown> g_shown;
std::deque<QStringList> g_fileAnswers;

QMessageBox::Icon qtIcon(MessageBox::Icon icon)
{
    switch (icon) {
    case MessageBox::Icon::Information:
        return QMessageBox::Information;
    case MessageBox::Icon::Warning:
        return QMessageBox::Warning;
    case MessageBox::Icon::Critical:
        return QMessageBox::Critical;
    case MessageBox::Icon::Question:
        return QMessageBox::Question;
    case MessageBox::Icon::NoIcon:
        break;
    }
    return QMessageBox::NoIcon;
}

// Walks the button bits from lowest to highest, so "first" means the lowest flag value and not the
// position on screen. For No | Yes it answers Yes, because 0x4000 comes before 0x10000. An empty
// set gives NoButton.
QMessageBox::StandardButton firstButton(QMessageBox::StandardButtons buttons)
{
    for (quint32 bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
        if (buttons.testFlag(static_cast<QMessageBox::StandardButton>(bit))) {
            return static_cast<QMessageBox::StandardButton>(bit);
        }
    }
    return QMessageBox::NoButton;
}

QStringList nextFileAnswer()
{
    if (g_fileAnswers.empty()) {
        return {};
    }
    QStringList answer = g_fileAnswers.front();
    g_fileAnswers.pop_front();
    return answer;
}

} // namespace

QMessageBox::StandardButton MessageBox::show(QWidget *parent,
                                             Icon icon,
                                             const QString &title,
                                             const QString &text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton)
{
    // A queued button is enough to keep the box off the screen, even with test mode off. Once the
    // queue is used up, test mode alone decides.
    if (g_testMode || !g_answers.empty()) {
        g_shown.append(Shown{icon, title, text, buttons});
        if (!g_answers.empty()) {
            const QMessageBox::StandardButton answer = g_answers.front();
            g_answers.pop_front();
            return answer;
        }
        return defaultButton != QMessageBox::NoButton ? defaultButton : firstButton(buttons);
    }
    QMessageBox box(qtIcon(icon), title, text, buttons, parent);
    // Qt would otherwise guess the format and could render a file name containing tags as rich
    // text.
    box.setTextFormat(Qt::PlainText);
    if (defaultButton != QMessageBox::NoButton) {
        box.setDefaultButton(defaultButton);
    }
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void MessageBox::setTestMode(bool on)
{
    // Switching in either direction drops queued answers and the record, so a test must turn the
    // mode on before it queues anything.
    g_testMode = on;
    g_answers.clear();
    g_shown.clear();
    g_fileAnswers.clear();
}

void MessageBox::setNextAnswer(QMessageBox::StandardButton answer)
{
    g_answers.push_back(answer);
}

QList<MessageBox::Shown> MessageBox::shown()
{
    return g_shown;
}

void MessageBox::clearShown()
{
    g_shown.clear();
}

QString FileDialogs::existingFolder(QWidget *parent, const QString &title, const QString &startFolder)
{
    if (g_testMode) {
        // value(0) on an empty list gives a null string, the same result as a cancelled dialog. Of
        // a longer queued list only the first name is used, and the whole list is consumed.
        return nextFileAnswer().value(0);
    }
    return QFileDialog::getExistingDirectory(parent, title, startFolder);
}

QString FileDialogs::openFile(QWidget *parent, const QString &title, const QString &startFolder, const QString &filter)
{
    if (g_testMode) {
        return nextFileAnswer().value(0);
    }
    return QFileDialog::getOpenFileName(parent, title, startFolder, filter);
}

QStringList FileDialogs::openFiles(QWidget *parent,
                                   const QString &title,
                                   const QString &startFolder,
                                   const QString &filter)
{
    if (g_testMode) {
        // The whole list is one answer here, so a single setNextAnswer call stands for a multiple
        // selection.
        return nextFileAnswer();
    }
    return QFileDialog::getOpenFileNames(parent, title, startFolder, filter);
}

QString FileDialogs::saveFile(QWidget *parent, const QString &title, const QString &startFolder, const QString &filter)
{
    if (g_testMode) {
        return nextFileAnswer().value(0);
    }
    return QFileDialog::getSaveFileName(parent, title, startFolder, filter);
}

// Each call queues the answer to one prompt. The file prompts look at this queue only in test
// mode, unlike the message box queue.
void FileDialogs::setNextAnswer(const QStringList &names)
{
    g_fileAnswers.push_back(names);
}

} // namespace core
