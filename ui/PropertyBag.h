#pragma once

#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace ui
{

/// The store a self-drawn control saves its properties into and reads them back from: values by
/// name, in the order they were written. A name that was never written reads as the default the
/// control passes, so a control saved by an older build still loads.
class PropertyBag final
{
public:
    PropertyBag() = default;
    explicit PropertyBag(const QVariantMap &values)
        : m_values(values)
        , m_order(values.keys())
    {}

    QVariant read(const QString &name, const QVariant &defaultValue) const
    {
        const auto it = m_values.constFind(name);
        return it == m_values.cend() ? defaultValue : it.value();
    }
    bool contains(const QString &name) const { return m_values.contains(name); }
    void write(const QString &name, const QVariant &value)
    {
        if (!m_values.contains(name)) {
            m_order.append(name);
        }
        m_values.insert(name, value);
    }
    void remove(const QString &name)
    {
        m_values.remove(name);
        m_order.removeAll(name);
    }

    const QVariantMap &values() const { return m_values; }
    /// Names in the order of their first write.
    const QStringList &names() const { return m_order; }

private:
    QVariantMap m_values;
    QStringList m_order;
};

} // namespace ui
