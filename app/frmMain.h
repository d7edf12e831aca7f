#pragma once

#include <QMainWindow>

/// The main window. For now it only carries the program's title and icon; the set list, the
/// scheduler and the tray come with their own changes.
class frmMain final : public QMainWindow
{
    Q_OBJECT

public:
    explicit frmMain(QWidget *parent = nullptr);
    ~frmMain() override;
};
