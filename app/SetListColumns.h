#pragma once

class QTreeWidget;

namespace app
{

/// Window measures are stored in twips, 15 to the pixel.
inline constexpr int kTwipsPerPixel = 15;

/// The widths of the set list's columns: fitted to their titles and usual values when the window
/// is made, replaced by the widths the user left, and kept for the next start.
class SetListColumns final
{
public:
    /// Each column as wide as its title and its usual values need; the name column at its design
    /// width.
    static void fit(QTreeWidget *list);
    /// The widths stored at the last end replace the fitted ones ("Item type" keeps its own).
    static void applyStored(QTreeWidget *list);
    /// Stores each column's width (in twips) for the next start.
    static void store(const QTreeWidget *list);
};

} // namespace app
