/*
 * Wraps a QSystemTrayIcon and tells single clicks from double ones with a one-shot timer, whose
 * timeout requests the menu. If an availability override is set at construction, no real icon is
 * made and a flag alone records placement. The main window calls place() repeatedly, so an icon
 * that could not be shown at first can still appear later.
 */
#include "app/TrayIcon.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>

namespace app
{
namespace
{

std::optional<bool> g_availableOverride;

// Windows' notification area shows at most 63 characters of tip; longer ones are cut to fit.
constexpr int kMaxTipLength = 63;

bool faked()
{
    return g_availableOverride.has_value();
}

} // namespace

TrayIcon::TrayIcon(const QIcon &icon, QMenu *menu, QObject *parent)
    : QObject(parent)
    , m_menuDelay(new QTimer(this))
{
    m_menuDelay->setSingleShot(true);
    m_menuDelay->setInterval(QApplication::doubleClickInterval());
    connect(m_menuDelay, &QTimer::timeout, this, &TrayIcon::menuRequested);
    // Decided once, here: an override set later changes available() but leaves a real icon in use.
    if (faked()) {
        return;
    }
    m_icon = new QSystemTrayIcon(icon, this);
    // QSystemTrayIcon does not own its context menu, so the menu must outlive the icon.
    m_icon->setContextMenu(menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, &TrayIcon::activate);
}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::available()
{
    if (faked()) {
        return *g_availableOverride;
    }
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::setAvailableForTesting(std::optional<bool> available)
{
    g_availableOverride = available;
}

bool TrayIcon::place(const QString &tip)
{
    const QString shortTip = tip.left(kMaxTipLength);
    if (m_icon == nullptr) {
        m_fakePlaced = available();
        return m_fakePlaced;
    }
    m_icon->setToolTip(shortTip);
    if (!m_icon->isVisible() && available()) {
        m_icon->show();
    }
    return m_icon->isVisible();
}

bool TrayIcon::isPlaced() const
{
    return m_icon != nullptr ? m_icon->isVisible() : m_fakePlaced;
}

void TrayIcon::remove()
{
    m_fakePlaced = false;
    if (m_icon != nullptr) {
        m_icon->hide();
    }
}

bool TrayIcon::menuPending() const
{
    return m_menuDelay->isActive();
}

void TrayIcon::activate(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        m_menuDelay->start();
        break;
    case QSystemTrayIcon::DoubleClick:
        // With a 500 ms interval, a Trigger at 0 and a DoubleClick at 200 stop the timer before it
        // fires.
        m_menuDelay->stop();
        emit doubleClicked();
        break;
    default:
        // Context clicks open the menu through the desktop; nothing else is acted on.
        break;
    }
}

} // namespace app
