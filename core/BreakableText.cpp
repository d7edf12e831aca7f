/*
 * Walks a text from one permitted line break to the next and cuts longer stretches with zero-width
 * spaces: 100 unbroken characters at a run of 40 become pieces of 40, 40 and 20.
 */
#include "core/BreakableText.h"

#include <QTextBoundaryFinder>

namespace core
{

QString breakableText(const QString &text, qsizetype run)
{
    constexpr QChar kZeroWidthSpace(0x200B);
    if (run < 1 || text.size() <= run) {
        return text;
    }
    QString result;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = breaks.toNextBoundary();
        if (end < 0) {
            end = text.size();
        }
        qsizetype from = start;
        while (end - from > run) {
            qsizetype cut = from + run;
            // A pair at 39 and 40 is cut at 41; end lies beyond cut, so the step stays in range.
            if (text.at(cut).isLowSurrogate()) {
                ++cut;
            }
            result += QStringView(text).sliced(from, cut - from);
            result += kZeroWidthSpace;
            from = cut;
        }
        result += QStringView(text).sliced(from, end - from);
        start = end;
    }
    return result;
}

} // namespace core
