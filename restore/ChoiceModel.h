#pragma once

#include <vector>

#include <QAbstractListModel>
#include <QStringList>

namespace restore
{

/// The file-choice list: one checkable row per path. Checking all rows or inverting the checks
/// changes one flag per row and tells the view once, so a list of a hundred thousand files stays
/// quick.
class ChoiceModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit ChoiceModel(QObject *parent = nullptr);

    void setPaths(const QStringList &paths);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void checkAll();
    void invertChecks();
    /// The checked paths, in row order.
    QStringList checkedPaths() const;

private:
    void allChanged();

    QStringList m_paths;
    std::vector<char> m_checked;
};

} // namespace restore
