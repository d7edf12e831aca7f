/*
 * Shows a browser's entries to a Qt view in three columns, reading them from the browser whenever
 * a cell is asked for. A version number keeps the two in step: the model remembers the version and
 * row count of its last reset, and cells stay blank once the browser has moved on. Nothing here
 * listens to the browser, so its owner has to call refresh() after a change.
 */
#include "ftp/FtpBrowseModel.h"

#include "ftp/FtpBrowser.h"

namespace ftp
{

FtpBrowseModel::FtpBrowseModel(const FtpBrowser &browser, Icons icons, QObject *parent)
    : QAbstractTableModel(parent)
    , m_browser(browser)
    , m_icons(std::move(icons))
    , m_headers{QStringLiteral("File Name"), QStringLiteral("File Size (bytes)"), QStringLiteral("Last Modified")}
    , m_shownVersion(browser.entriesVersion())
    , m_rows(static_cast<int>(browser.entries().size()))
{}

void FtpBrowseModel::refresh()
{
    // Without a change there is no reset, which would cost the view its selection.
    if (m_shownVersion == m_browser.entriesVersion()) {
        return;
    }
    beginResetModel();
    m_shownVersion = m_browser.entriesVersion();
    // Has to be set before endResetModel, because views ask for the row count again there.
    m_rows = static_cast<int>(m_browser.entries().size());
    endResetModel();
}

int FtpBrowseModel::rowCount(const QModelIndex &parent) const
{
    // The row count shown is the one of the last reset: the browser may have changed its entries
    // since, and the view learns of that only through the next reset.
    return parent.isValid() ? 0 : m_rows;
}

int FtpBrowseModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

QVariant FtpBrowseModel::data(const QModelIndex &index, int role) const
{
    const auto &entries = m_browser.entries();
    // Until the next reset an old row number may stand for another entry or lie past the end, so
    // it gets no value.
    if (!index.isValid() || m_shownVersion != m_browser.entriesVersion() || index.row() >= m_rows
        || static_cast<size_t>(index.row()) >= entries.size()) {
        return {};
    }
    const FtpBrowseEntry &entry = entries[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0:
            return entry.name;
        case 1:
            return entry.sizeText();
        case 2:
            return entry.dateText();
        default:
            return {};
        }
    case Qt::DecorationRole:
        // Images count from 1 and the array from 0: image 2 takes m_icons[1], and a number outside
        // 1 to 4 shows no picture.
        if (index.column() == 0 && entry.image >= 1 && entry.image <= static_cast<int>(m_icons.size())) {
            return m_icons[static_cast<size_t>(entry.image - 1)];
        }
        return {};
    case Qt::TextAlignmentRole:
        return index.column() == 1 ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    default:
        return {};
    }
}

QVariant FtpBrowseModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0
        && section < static_cast<int>(m_headers.size())) {
        return m_headers[static_cast<size_t>(section)];
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool FtpBrowseModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    // Display and edit role both write the one stored title.
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole) || section < 0
        || section >= static_cast<int>(m_headers.size())) {
        return false;
    }
    m_headers[static_cast<size_t>(section)] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

} // namespace ftp
