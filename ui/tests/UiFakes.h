#pragma once

#include <QCloseEvent>
#include <QPushButton>
#include <QWidget>

#include "core/MainWindowLink.h"

namespace fakes
{

/// A stand-in main window, installed as the main-window link while alive: counts the closes
/// that other windows ask for and holds one translatable button.
class MainWindow final : public QWidget
{
public:
    MainWindow()
        : m_link(this)
    {
        setObjectName(QStringLiteral("frmMain"));
        cmdBackup = new QPushButton(QStringLiteral("Backup"), this);
        cmdBackup->setObjectName(QStringLiteral("cmdBackup"));
        core::setMainWindowLink(&m_link);
    }
    ~MainWindow() override { core::setMainWindowLink(nullptr); }

    int closes = 0;
    QPushButton *cmdBackup = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        ++closes;
        event->accept();
    }

private:
    class Link final : public core::MainWindowLink
    {
    public:
        explicit Link(QWidget *main)
            : m_main(main)
        {}
        QWidget *window() const override { return m_main; }

    private:
        QWidget *m_main;
    };
    Link m_link;
};

} // namespace fakes
