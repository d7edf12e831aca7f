#include "core/RestoreNotice.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace core
{
namespace
{

// A window that is destroyed drops out by itself: its QPointer turns null.
QList<QPointer<QObject>> &restoreWindows()
{
    static QList<QPointer<QObject>> windows;
    return windows;
}

} // namespace

void noteRestoreWindow(QObject *window)
{
    if (window != nullptr) {
        restoreWindows().append(QPointer<QObject>(window));
    }
}

bool isRestoreWindowOpen()
{
    QList<QPointer<QObject>> &windows = restoreWindows();
    windows.removeIf([](const QPointer<QObject> &window) {
        return window.isNull();
    });
    return !windows.isEmpty();
}

} // namespace core
