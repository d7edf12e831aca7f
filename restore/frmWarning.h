#pragma once

#include <memory>

#include <QDialog>

class QTimer;

namespace Ui
{
class frmWarning;
}

/// The replace prompt: during a restore it asks whether a file that already exists is replaced
/// by the restored copy. It shows both files' sizes and dates from the shared replace values
/// (core::shared().ReplaceFilePath and the rest), counts down 30 seconds in its title and on its
/// No button, and answers No by itself when nobody answers in time. Its answer goes into
/// core::shared().ReplaceAnswer and answered(); the window then hides and deletes itself.
///
/// Closing it through the window frame (or Esc) answers Cancel, so the restore never waits for
/// an answer that cannot come.
class frmWarning final : public QDialog
{
    Q_OBJECT

public:
    explicit frmWarning(QWidget *parent = nullptr);
    ~frmWarning() override;

    /// Makes the window known to the translation-file export.
    static void RegisterFactory();

    /// One countdown step; the timer calls it every second.
    void tmr30_Timer();
    /// A click on the background: the countdown stops for good.
    void Form_Click();

    void cmdYes_Click();
    void cmdNo_Click();
    void cmdYesAll_Click();
    void cmdNoAll_Click();
    void cmdCancel_Click();

signals:
    void answered(qint16 answer);

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void give(const char *logText, qint16 answer);

    const std::unique_ptr<Ui::frmWarning> m_ui;
    QTimer *const tmr30;
    QString m_baseTitle;
    bool m_answered = false;
};
