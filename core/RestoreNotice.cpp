#include "core/RestoreNotice.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace core
{
namespace
{

// A window that is destroyed drops out by itself: its QPointer turns null.
QList<QPointer<QObject>> &goingOn()
{
    static QList<QPointer<QObject>> windows;
    return windows;
}

} // namespace

void noteRestoreBegun(QObject *window)
{
    if (window != nullptr && !goingOn().contains(window)) {
        goingOn().append(QPointer<QObject>(window));
    }
}

void noteRestoreReturned(QObject *window)
{
    goingOn().removeAll(window);
}

bool isRestoreGoingOn()
{
    QList<QPointer<QObject>> &windows = goingOn();
    windows.removeIf([](const QPointer<QObject> &window) {
        return window.isNull();
    });
    return !windows.isEmpty();
}

} // namespace core
