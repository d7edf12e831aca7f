#pragma once

#include <memory>

#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "core/MainWindowLink.h"
#include "core/Prompts.h"
#include "core/SharedState.h"
#include "core/modLanguages.h"
#include "core/testsupport/TestHome.h"

/// What the editor's widget tests share: a fresh program folder with the built-in messages,
/// controls found by name, the texts of the message boxes shown, and answers to modal dialogs.
namespace editortest
{

/// A fresh program folder (testsupport::TestHome) with the English messages and the program's title.
class Home final
{
public:
    Home()
    {
        modLanguages::RegisterDefaultMessages();
        core::MessageBox::clearShown();
        core::shared().AppTitle = QStringLiteral("Korvane 1.0");
    }

    const testsupport::TestHome &home() const { return m_home; }

private:
    testsupport::TestHome m_home;
};

/// A main window that records the sets it was asked to show after a write; installs itself while
/// alive.
struct ListLink final : core::MainWindowLink
{
    ListLink() { core::setMainWindowLink(this); }
    ~ListLink() override { core::setMainWindowLink(nullptr); }
    ListLink(const ListLink &) = delete;
    ListLink &operator=(const ListLink &) = delete;
    void reloadSetList(const QString &selectName) override { reloads << selectName; }
    QStringList reloads;
};

/// The control of that object name; the test ends when there is none.
template <typename T>
T *child(const QWidget *window, const char *name)
{
    T *found = window->findChild<T *>(QString::fromLatin1(name));
    if (found == nullptr) {
        qFatal("no control %s", name);
    }
    return found;
}

/// The texts of the message boxes shown so far.
inline QStringList shownTexts()
{
    QStringList texts;
    for (const core::MessageBox::Shown &shown : core::MessageBox::shown()) {
        texts << shown.text;
    }
    return texts;
}

/// Runs `act` on the modal dialog once its own event loop is running.
template <typename Act>
void onModal(Act act)
{
    QTimer::singleShot(0, qApp, [act] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (dialog == nullptr) {
            qFatal("no modal dialog");
        }
        act(dialog);
    });
}

/// While it lives, any modal dialog that opens is rejected as soon as its event loop runs and
/// counted, so a test that expects none fails at once instead of waiting on it.
class ModalGuard final
{
public:
    ModalGuard()
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            if (QWidget *dialog = QApplication::activeModalWidget()) {
                ++m_closed;
                dialog->close();
            }
        });
        m_timer.start(0);
    }
    ModalGuard(const ModalGuard &) = delete;
    ModalGuard &operator=(const ModalGuard &) = delete;

    int closed() const { return m_closed; }

private:
    QTimer m_timer;
    int m_closed = 0;
};

} // namespace editortest
