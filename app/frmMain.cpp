#include "app/frmMain.h"

#include "core/SharedState.h"
#include "core/SystemHelpers.h"

frmMain::frmMain(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(core::shared().AppTitle);
    modIcon::SetFormIcon(this, QStringLiteral("AAA"), true);
    resize(800, 500);
}

frmMain::~frmMain() = default;
