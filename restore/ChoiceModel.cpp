/*
 * Offers a list of paths to a view, each with a check box, and gives back the checked ones. A row
 * number indexes both the paths and a parallel vector of marks, so the two must keep the same
 * length; setPaths() replaces them together within a model reset.
 */
#include "restore/ChoiceModel.h"

namespace restore
{

ChoiceModel::ChoiceModel(QObject *parent)
    : QAbstractListModel(parent)
{}

void ChoiceModel::setPaths(const QStringList &paths)
{
    beginResetModel();
    m_paths = paths;
    // Every mark starts cleared, even for a path that was checked in the previous list.
    m_checked.assign(static_cast<size_t>(paths.size()), 0);
    endResetModel();
}

int ChoiceModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_paths.size());
}

QVariant ChoiceModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_paths.size()) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return m_paths.at(index.row());
    }
    if (role == Qt::CheckStateRole) {
        return m_checked.at(static_cast<size_t>(index.row())) != 0 ? Qt::Checked : Qt::Unchecked;
    }
    return {};
}

bool ChoiceModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole || index.row() >= m_paths.size()) {
        return false;
    }
    // Only Qt::Checked (2) sets the mark; a partial check (1) is stored as unchecked.
    m_checked.at(static_cast<size_t>(index.row())) = value.toInt() == Qt::Checked ? 1 : 0;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags ChoiceModel::flags(const QModelIndex &index) const
{
    return QAbstractListModel::flags(index) | Qt::ItemIsUserCheckable;
}

void ChoiceModel::checkAll()
{
    std::fill(m_checked.begin(), m_checked.end(), 1);
    allChanged();
}

void ChoiceModel::invertChecks()
{
    for (char &checked : m_checked) {
        checked = checked != 0 ? 0 : 1;
    }
    allChanged();
}

QStringList ChoiceModel::checkedPaths() const
{
    QStringList result;
    for (qsizetype row = 0; row < m_paths.size(); ++row) {
        if (m_checked.at(static_cast<size_t>(row)) != 0) {
            result << m_paths.at(row);
        }
    }
    return result;
}

void ChoiceModel::allChanged()
{
    // An empty list has no last row to name: the end index would be row -1. With three paths the
    // signal covers rows 0 to 2.
    if (!m_paths.isEmpty()) {
        emit dataChanged(index(0), index(static_cast<int>(m_paths.size()) - 1), {Qt::CheckStateRole});
    }
}

} // namespace restore
