/*
 * Names the application, then shows one Form1 over the tool's own folder and runs the event loop.
 */
#include <QApplication>

#include "startup_tool/Form1.h"
#include "startup_tool/Registration.h"

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QLatin1String(bootlatch::kTitle));
    QApplication::setApplicationVersion(QStringLiteral("1.01"));

    Form1 window;
    window.show();
    return QApplication::exec();
}
