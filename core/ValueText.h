#pragma once

#include <QString>

#include "core/Result.h"

namespace core
{

/// How values read from set files become the record's 16-bit integers and flags. Every form that
/// stored set files hold is read, so a file that loaded once keeps loading.
namespace valuetext
{

/// The leading numeric part of the text (blanks, tabs and line feeds anywhere are skipped; an
/// optional sign, digits, a decimal point and an exponent), 0 when it has none: "12abc" is 12.
double leadingNumber(const QString &text);

/// A "number" value: the leading numeric part rounded to the nearest integer, a half going to the
/// even neighbour. A failure when the result lies outside -32768 to 32767.
Result<qint16> toNumber(const QString &text);

/// A "flag" value: -1 when the leading numeric part is not 0, else 0.
qint16 toFlag(const QString &text);

/// An "integer text" value: the whole text (blanks around it allowed) must be a number; rounded
/// like toNumber. Empty or non-numeric text, or a result out of range, is a failure.
Result<qint16> toInteger(const QString &text);

/// A "Boolean text" value: "True" or "False" in any letter case, or a number (0 false, anything
/// else true), giving -1 or 0. Any other text, the empty one included, is a failure.
Result<qint16> toBoolean(const QString &text);

} // namespace valuetext
} // namespace core
