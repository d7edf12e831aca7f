#pragma once

#include <QString>

namespace app
{

/// The next-run text of one set: "" when no run is scheduled, else a date, a blank and a time of
/// day. txtTemp is the body of the set's SCHEDULER section. "Now" comes from core::Clock.
///
/// The time part is the stored "StartTime" text; a stored start time that carries a date
/// contributes only its time of day, so the text always reads as one date and one time. The
/// computation never fails: texts that cannot be read give the stored texts or "".
QString CalculateDate(const QString &txtTemp);

} // namespace app
