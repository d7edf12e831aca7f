/*
 * Runs one test mail through the shared MailSender and shows its course in a dialog. start()
 * connects to the sender before the request goes out, onFinished() turns the result into one
 * outcome text, and ShowTestMail() ties both to a button, a label and a message box. m_running is
 * the gate: the sender's signals count while it is set, and it is cleared before ended() is
 * emitted.
 */
#include "mail/TestMail.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>

#include "core/Prompts.h"
#include "core/SharedState.h"
#include "core/WrappedText.h"
#include "mail/modMail.h"

namespace modMail
{

TestMail::TestMail(QObject *parent)
    : QObject(parent)
{}

TestMail::~TestMail()
{
    // The window that listens is going: nothing is reported any more, the send just ends.
    disconnect(&MailSender::instance(), nullptr, this, nullptr);
    if (m_running) {
        m_running = false;
        MailSender::instance().cancelTestMail(QLatin1String(kCancelled));
    }
}

bool TestMail::start()
{
    MailSender &sender = MailSender::instance();
    // Set before SendBackupMail(): anything the sender reported within that call would otherwise
    // be dropped by the m_running checks.
    m_running = true;
    connect(&sender, &MailSender::statusChanged, this, [this](const QString &text, bool testMail) {
        if (m_running && testMail) {
            emit progress(text);
        }
    });
    connect(&sender, &MailSender::finished, this, &TestMail::onFinished);
    MailRequest request;
    request.MailTestMode = true;
    if (!SendBackupMail(request)) {
        // Another send is running (the user has been told): what it reports is not this one's.
        m_running = false;
        disconnect(&sender, nullptr, this, nullptr);
        return false;
    }
    return true;
}

void TestMail::cancel()
{
    if (m_running) {
        MailSender::instance().cancelTestMail(QLatin1String(kCancelled));
    }
}

void TestMail::onFinished(bool succeeded, const QString &reason, bool testMail)
{
    // The sender also serves ordinary sends; a finish with testMail false belongs to one of those.
    if (!m_running || !testMail) {
        return;
    }
    m_running = false;
    // Disconnected before ended() is emitted, so a slot that calls start() again keeps its new
    // connections.
    disconnect(&MailSender::instance(), nullptr, this, nullptr);
    if (succeeded) {
        emit ended(true, QLatin1String(kSent));
    } else if (reason == QLatin1String(kCancelled)) {
        // The text given to cancelTestMail() comes back as the reason and goes out without the
        // kNotSent prefix, so the window can recognise it.
        emit ended(false, reason);
    } else {
        emit ended(false, reason.isEmpty() ? QString() : QLatin1String(kNotSent) + reason);
    }
}

bool ShowTestMail(TestMail *test, QDialog *window, QLabel *status, QAbstractButton *button)
{
    test->setParent(window);
    status->clear();
    QObject::connect(test, &TestMail::progress, status, &QLabel::setText);
    QObject::connect(test, &TestMail::ended, window, [test, window, status, button](bool sent, const QString &outcome) {
        button->setEnabled(true);
        status->setText(outcome);
        core::growToWrappedText(window);
        if (!outcome.isEmpty() && outcome != QLatin1String(TestMail::kCancelled)) {
            core::MessageBox::show(window,
                                   sent ? core::MessageBox::Icon::Information : core::MessageBox::Icon::Warning,
                                   core::shared().AppTitle,
                                   outcome);
        }
        // deleteLater(), because this runs inside a signal of test itself; a plain delete would
        // destroy the emitter during its emit.
        test->deleteLater();
    });
    QObject::connect(window, &QDialog::finished, test, &TestMail::cancel);
    // Disabled before start(), so that an end reported within that call is not overwritten and
    // leaves the button enabled.
    button->setEnabled(false);
    if (!test->start()) {
        button->setEnabled(true);
        // start() has cleared m_running, so the destructor does not cancel the send that is in the
        // way.
        delete test;
        return false;
    }
    return true;
}

} // namespace modMail
