#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace core
{

/// A value or the text of why there is none. Our code reports failures with this (or a bool plus
/// an error text) instead of throwing.
template <typename T>
class Result
{
public:
    Result(T value)
        : m_value(std::move(value))
    {
    }
    static Result failure(QString error)
    {
        Result r;
        r.m_error = std::move(error);
        return r;
    }

    bool ok() const
    {
        return m_value.has_value();
    }
    explicit operator bool() const
    {
        return ok();
    }
    const T &value() const
    {
        return *m_value;
    }
    T &value()
    {
        return *m_value;
    }
    const T &operator*() const
    {
        return *m_value;
    }
    const T *operator->() const
    {
        return &*m_value;
    }
    const QString &error() const
    {
        return m_error;
    }

private:
    Result() = default;
    std::optional<T> m_value;
    QString m_error;
};

/// A success or the text of a failure, for operations without a value.
class Status
{
public:
    Status() = default;
    static Status failure(QString error)
    {
        Status s;
        s.m_ok = false;
        s.m_error = std::move(error);
        return s;
    }
    bool ok() const
    {
        return m_ok;
    }
    explicit operator bool() const
    {
        return m_ok;
    }
    const QString &error() const
    {
        return m_error;
    }

private:
    bool m_ok = true;
    QString m_error;
};

} // namespace core
