#pragma once

#include <QObject>
#include <QString>

class QAbstractButton;
class QDialog;
class QLabel;

namespace modMail
{

/// One test mail as the window that started it sees it: its status texts while it goes, and at
/// its end one outcome text with the server's reason. It is the test's own: cancel() (also on
/// destruction) ends this test mail and nothing else; a run's cancel never reaches it.
class TestMail final : public QObject
{
    Q_OBJECT

public:
    static constexpr char kSent[] = "The test message was sent.";
    static constexpr char kNotSent[] = "The test message was not sent: ";
    static constexpr char kCancelled[] = "The test message was cancelled.";

    explicit TestMail(QObject *parent = nullptr);
    /// Cancels the test mail if it is still going.
    ~TestMail() override;

    /// Starts the test mail to the stored test recipient. False when another send is running
    /// (the user has been told so); then nothing is reported.
    bool start();
    bool isRunning() const { return m_running; }
    /// Ends the test mail at once; ended() reports it cancelled.
    void cancel();

signals:
    /// A status text of the send ("Connecting...", "Sending Mail TO", ...).
    void progress(const QString &status);
    /// The send has ended. outcome is kSent, or kNotSent with the reason, or "" when the user
    /// has been told already (an incomplete account shows its own message).
    void ended(bool sent, const QString &outcome);

private:
    void onFinished(bool succeeded, const QString &reason, bool testMail);

    bool m_running = false;
};

/// Starts a test mail from the window that asked for it: the button is disabled while it goes,
/// the label shows its status texts and then its outcome, which a message box repeats at the end
/// (through core::MessageBox); closing the window cancels it. The window owns the test mail. False
/// when it could not start (another send is running); the test mail is then deleted.
bool ShowTestMail(TestMail *test, QDialog *window, QLabel *status, QAbstractButton *button);

} // namespace modMail
