/*
 * Turns text into 16-bit integers and -1/0 flags along two routes. toNumber and toFlag take the
 * number leadingNumber finds at the front and treat none as 0; toInteger and toBoolean match the
 * whole text first and fail on anything else. Both integer readers end in roundToInt16.
 */
#include "core/ValueText.h"

#include <cmath>
#include <limits>

#include <QRegularExpression>

namespace core::valuetext
{
namespace
{

bool skippedByNumberReader(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n');
}

// Rounds half to even and checks the 16-bit range.
Result<qint16> roundToInt16(double value, const QString &text)
{
    // NaN would slip past both range comparisons below and reach the cast.
    if (!std::isfinite(value)) {
        return Result<qint16>::failure(QStringLiteral("Not a number in range: \"%1\"").arg(text));
    }
    // Half goes to the even neighbour: 2.5 is 2, 3.5 is 4.
    const double low = std::floor(value);
    const double fraction = value - low;
    double rounded = fraction < 0.5 ? low : low + 1.0;
    // This holds for negatives too: -2.5 has low -3, which is odd, so the result is -2.
    if (fraction == 0.5) {
        rounded = std::fmod(low, 2.0) == 0.0 ? low : low + 1.0;
    }
    // Checked after rounding and before the cast: 32767.5 becomes 32768 and fails, while -32768.5
    // becomes -32768 and passes.
    if (rounded < std::numeric_limits<qint16>::min() || rounded > std::numeric_limits<qint16>::max()) {
        return Result<qint16>::failure(QStringLiteral("Number out of range: \"%1\"").arg(text));
    }
    return static_cast<qint16>(rounded);
}

} // namespace

double leadingNumber(const QString &text)
{
    QString compact;
    compact.reserve(text.size());
    for (const QChar c : text) {
        if (!skippedByNumberReader(c)) {
            compact += c;
        }
    }
    // An exponent mark counts only with digits after it, so "12e" is read as 12.
    static const QRegularExpression re(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eEdD][+-]?\d+)?)"));
    const auto m = re.match(compact);
    if (!m.hasMatch()) {
        return 0.0;
    }
    QString number = m.captured(0);
    number.replace(QLatin1Char('d'), QLatin1Char('e')).replace(QLatin1Char('D'), QLatin1Char('e'));
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok ? value : 0.0;
}

Result<qint16> toNumber(const QString &text)
{
    return roundToInt16(leadingNumber(text), text);
}

qint16 toFlag(const QString &text)
{
    // Not rounded first: 0.4 gives -1 here, although toNumber makes it 0.
    return leadingNumber(text) != 0.0 ? -1 : 0;
}

Result<qint16> toInteger(const QString &text)
{
    // Unlike in leadingNumber, blanks inside the number and a d exponent are refused.
    static const QRegularExpression re(QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$)"));
    if (!re.match(text).hasMatch()) {
        return Result<qint16>::failure(QStringLiteral("Not a number: \"%1\"").arg(text));
    }
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok) {
        return Result<qint16>::failure(QStringLiteral("Not a number: \"%1\"").arg(text));
    }
    return roundToInt16(value, text);
}

Result<qint16> toBoolean(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
        return qint16(-1);
    }
    if (trimmed.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
        return qint16(0);
    }
    static const QRegularExpression re(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    if (!re.match(trimmed).hasMatch()) {
        return Result<qint16>::failure(QStringLiteral("Not a Boolean: \"%1\"").arg(text));
    }
    return qint16(trimmed.toDouble() != 0.0 ? -1 : 0);
}

} // namespace core::valuetext
