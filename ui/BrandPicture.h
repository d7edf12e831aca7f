#pragma once

#include <QPixmap>

namespace ui
{

/// The program's picture on the splash and the about box, painted from the product name so that
/// a build with other branding shows its own.
QPixmap BrandPicture(int size);

} // namespace ui
