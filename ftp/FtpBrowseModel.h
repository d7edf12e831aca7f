#pragma once

#include <array>

#include <QAbstractTableModel>
#include <QIcon>

namespace ftp
{

class FtpBrowser;

/// The remote-folder browser's list as a table over the browser's own entries: name, size and
/// date, and one picture per kind of entry. Nothing is copied per row, so a folder of a million
/// entries costs the view no more than the entries themselves.
class FtpBrowseModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    /// The pictures by FtpBrowseEntry::image (1 parent, 2 folder, 3 text-like file, 4 other
    /// file), made once and shared by every row.
    using Icons = std::array<QIcon, 4>;

    FtpBrowseModel(const FtpBrowser &browser, Icons icons, QObject *parent = nullptr);

    /// Shows the browser's entries anew when they changed since the last call, in one reset.
    void refresh();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    /// The column titles can be set (the translation does).
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role) override;

private:
    const FtpBrowser &m_browser;
    const Icons m_icons;
    std::array<QString, 3> m_headers;
    quint64 m_shownVersion = 0;
    int m_rows = 0;
};

} // namespace ftp
