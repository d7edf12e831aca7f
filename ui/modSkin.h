#pragma once

#include <optional>

#include <QColor>

#include "platform/SystemVersion.h"

class QWidget;

/// The Windows version test and the routines that colour a window after a skin. Skinning is never
/// switched on (modTrevisol::Branding::SkinEnabled stays false), so only IsVistaOrLater runs.
namespace modSkin
{

/// True on Windows Vista and later: there the program leaves its start-at-log-on entry to
/// Bootlatch run as administrator. False elsewhere and when the version cannot be read.
bool IsVistaOrLater();
/// The same answer for a given version query result.
bool IsVistaOrLater(const std::optional<platform::WindowsVersion> &version);

/// The colours a skin hands out.
struct SkinColours
{
    QColor back;
    QColor fore;
    QColor picture;
    QColor fourth; ///< carried by every skin, used by no control
};

/// The skin in force; only the splash's skin branch would set it.
std::optional<SkinColours> &SkinObject();

/// Colours the window after SkinObject() (nothing without one) and, on Vista and later while
/// skinning is on, gives it a rectangular region.
void ApplySkin(QWidget *window);
/// Clips the window to the rectangle of its own size.
void SetWindowRegion(QWidget *window);
/// Buttons take the back colour; text fields, drop-downs and lists take back and fore; pictures
/// take the picture colour. The fourth colour is not used.
void RecolourControls(QWidget *window,
                      const QColor &back,
                      const QColor &fore,
                      const QColor &picture,
                      const QColor &fourth);

} // namespace modSkin
