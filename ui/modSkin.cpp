/*
 * Recolours a window's child controls from one process-wide set of colours, and answers whether
 * Windows is new enough for the region step. ApplySkin ties these together: it reads SkinObject(),
 * passes the colours to RecolourControls and then, if version and branding both allow, calls
 * SetWindowRegion. As long as SkinObject() is empty, ApplySkin leaves a window untouched.
 */
#include "ui/modSkin.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegion>

#include "core/modTrevisol.h"

namespace modSkin
{
namespace
{

constexpr int kNtPlatform = 2;
constexpr int kVistaMajor = 6;

void setColour(QWidget *widget, QPalette::ColorRole role, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

} // namespace

bool IsVistaOrLater(const std::optional<platform::WindowsVersion> &version)
{
    // An unread version stops at the first test. Platform 2 with major 5 gives false, with major 6
    // true.
    return version && version->platformId == kNtPlatform && version->major >= kVistaMajor;
}

bool IsVistaOrLater()
{
    return IsVistaOrLater(platform::windowsVersion());
}

std::optional<SkinColours> &SkinObject()
{
    static std::optional<SkinColours> skin;
    return skin;
}

void ApplySkin(QWidget *window)
{
    const std::optional<SkinColours> &skin = SkinObject();
    if (window == nullptr || !skin) {
        return;
    }
    RecolourControls(window, skin->back, skin->fore, skin->picture, skin->fourth);
    if (IsVistaOrLater() && modTrevisol::branding().SkinEnabled) {
        SetWindowRegion(window);
    }
}

void SetWindowRegion(QWidget *window)
{
    if (window != nullptr) {
        // The mask keeps this size: after a resize it has to be set again.
        window->setMask(QRegion(0, 0, window->width(), window->height()));
    }
}

void RecolourControls(QWidget *window,
                      const QColor &back,
                      const QColor &fore,
                      const QColor &picture,
                      const QColor &fourth)
{
    Q_UNUSED(fourth);
    if (window == nullptr) {
        return;
    }
    // The search goes through all nested levels but leaves out the window itself.
    const QList<QWidget *> controls = window->findChildren<QWidget *>();
    for (QWidget *control : controls) {
        if (qobject_cast<QPushButton *>(control) != nullptr) {
            setColour(control, QPalette::Button, back);
        } else if (qobject_cast<QLineEdit *>(control) != nullptr || qobject_cast<QComboBox *>(control) != nullptr
                   || qobject_cast<QAbstractItemView *>(control) != nullptr) {
            setColour(control, QPalette::Base, back);
            setColour(control, QPalette::Text, fore);
        } else if (auto *label = qobject_cast<QLabel *>(control); label != nullptr && !label->pixmap().isNull()) {
            setColour(control, QPalette::Window, picture);
            // A label does not paint its Window colour unless told to fill its background.
            control->setAutoFillBackground(true);
        }
    }
}

} // namespace modSkin
