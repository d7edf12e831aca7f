#pragma once

#include <optional>

#include <QObject>
#include <QSystemTrayIcon>

class QMenu;
class QTimer;

namespace app
{

/// The program's icon in the desktop's notification area, with the tray menu.
///
/// Desktops without a notification area (and the offscreen platform) have no icon; the main
/// window then minimises where it would otherwise vanish into the tray, so it can always be found
/// again.
class TrayIcon final : public QObject
{
    Q_OBJECT

public:
    TrayIcon(const QIcon &icon, QMenu *menu, QObject *parent = nullptr);
    ~TrayIcon() override;

    /// Whether the desktop has a notification area.
    static bool available();
    /// Overrides available() (tests only); std::nullopt asks the desktop again.
    static void setAvailableForTesting(std::optional<bool> available);

    /// Puts the icon in place, or refreshes its tip when it is there. True when the icon is shown.
    bool place(const QString &tip);
    /// Whether the icon is shown.
    bool isPlaced() const;
    /// Removes the icon.
    void remove();

    /// What a click on the icon does (the desktop reports it here). A single click opens the menu
    /// only once the double-click time has passed: a menu open at once would take the second
    /// click of a double click, and the double click would never arrive.
    void activate(QSystemTrayIcon::ActivationReason reason);
    /// A single click waits for the double-click time before the menu opens.
    bool menuPending() const;

signals:
    /// A click that opens the tray menu (the desktop opens it itself on a context click).
    void menuRequested();
    void doubleClicked();

private:
    QSystemTrayIcon *m_icon = nullptr;
    QTimer *m_menuDelay = nullptr;
    bool m_fakePlaced = false;
};

} // namespace app
