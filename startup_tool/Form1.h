#pragma once

#include <memory>

#include <QWidget>

namespace Ui
{
class Form1;
}

/// Bootlatch's window: proposes a program of the tool's own folder, lets the user change its name
/// and file, and adds it to the programs started at log-on for this user or for all users, or
/// removes it from both. It opens small; "Advanced >>" uncovers the name and file fields and the
/// list of programs, once. The rules live in bootlatch:: (Registration.h).
class Form1 final : public QWidget
{
    Q_OBJECT

public:
    /// The window over the programs of programFolder (the tool's own folder when empty), with the
    /// fields filled from the proposed one.
    explicit Form1(const QString &programFolder = QString(), QWidget *parent = nullptr);
    ~Form1() override;

private:
    void Form_Load();
    void File1_Click();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Command5_Click();
    void AddForCurrentUser();
    void AddForAllUsers();
    void fillFields(const QString &entry);
    /// Fixes the window to the size its visible part needs.
    void fitToContents();

    const std::unique_ptr<Ui::Form1> m_ui;
    QString m_folder;
    bool m_expanded = false;
};
