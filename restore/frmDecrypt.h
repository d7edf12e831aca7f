#pragma once

#include <memory>

#include <QDialog>

namespace Ui
{
class frmDecrypt;
}

/// The File Decryptor: decrypts a ".bf" file with the password typed in the window into the file
/// of the same name without ".bf", asking before it replaces an existing file (or a link, which is
/// replaced itself). A wrong password or a damaged file is shown in its status text and leaves any
/// existing file as it was.
class frmDecrypt final : public QDialog
{
    Q_OBJECT

public:
    explicit frmDecrypt(QWidget *parent = nullptr);
    ~frmDecrypt() override;

    static void RegisterFactory();

    QString statusText() const;

    void Command1_Click();
    void Command2_Click();

private:
    void setStatus(const QString &text);

    const std::unique_ptr<Ui::frmDecrypt> m_ui;
    QString m_status; ///< the status as given, without the label's break points
};
