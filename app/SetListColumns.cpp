#include "app/SetListColumns.h"

#include <array>

#include <QHeaderView>
#include <QStyle>
#include <QTreeWidget>

#include "app/BackupSetList.h"
#include "app/Scheduler.h"
#include "core/Settings.h"

namespace app
{
namespace
{

// 2500 twips.
constexpr int kDesignColumnWidth = 167;
const QString kInvalidFile = QStringLiteral("Invalid file");

} // namespace

// Each column of the set list starts as wide as its title and its usual values need, the name
// column at its design width: at the window's first size the Status column is then in view
// whole. Widths the user stored replace these afterwards.
void SetListColumns::fit(QTreeWidget *list)
{
    const QFontMetrics cell(list->font());
    const QFontMetrics title(list->header()->font());
    const QStyle *style = list->style();
    const int cellMargins = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    const int titleMargins = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, list->header());
    // Stands for every date and time the list shows: digits are of one width.
    const QString dateTime = QStringLiteral("00/00/0000 00:00:00");
    const std::array<QStringList, kSetColumnCount> usual{
        QStringList(),
        QStringList{QStringLiteral("Incremental Backup"), QStringLiteral("Full Backup")},
        QStringList{dateTime},
        QStringList{dateTime},
        // A set that sends each run to all its destinations names their kinds, at most all three.
        QStringList{QStringLiteral("Local/LAN"),
                    QStringLiteral("All (LAN, FTP, Email)"),
                    QLatin1String(scheduler::kRunning),
                    QLatin1String(scheduler::kWaitingForRestore),
                    kInvalidFile},
        QStringList{QStringLiteral("Success"),
                    QStringLiteral("Partial Success"),
                    QStringLiteral("Never ran"),
                    QLatin1String(scheduler::kRunning),
                    QStringLiteral("CANCELLED"),
                    QStringLiteral("FAILURE")},
        QStringList{dateTime},
        QStringList{QStringLiteral("00:00:00")},
    };
    for (int c = 0; c < kSetColumnCount; ++c) {
        if (usual.at(static_cast<size_t>(c)).isEmpty()) {
            list->setColumnWidth(c, kDesignColumnWidth);
            continue;
        }
        int width = title.horizontalAdvance(list->headerItem()->text(c)) + titleMargins;
        for (const QString &value : usual.at(static_cast<size_t>(c))) {
            width = qMax(width, cell.horizontalAdvance(value) + cellMargins);
        }
        list->setColumnWidth(c, width);
    }
}

void SetListColumns::applyStored(QTreeWidget *list)
{
    for (int c = 1; c <= list->columnCount(); ++c) {
        // "Item type" keeps its fitted width.
        if (c == 2) {
            continue;
        }
        // Only a width the user left replaces the fitted one.
        bool ok = false;
        const short twips = core::Settings::storedBackupSetColumn(c).trimmed().toShort(&ok);
        if (ok && twips >= 0) {
            list->setColumnWidth(c - 1, twips / kTwipsPerPixel);
        }
    }
}

void SetListColumns::store(const QTreeWidget *list)
{
    for (int c = 1; c <= list->columnCount(); ++c) {
        core::Settings::setBackupSetColumn(c, QString::number(list->columnWidth(c - 1) * kTwipsPerPixel));
    }
}

} // namespace app
