#include "core/WrappedText.h"

#include <QTextBoundaryFinder>
#include <QWidget>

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

void growToWrappedText(QWidget *window)
{
    // No layout activation here: activating the layout of a window not yet shown made it grow
    // without end at a scale factor of 2 under a window manager.
    const int needed = window->heightForWidth(window->width());
    if (needed > window->height()) {
        window->resize(window->width(), needed);
    }
}

} // namespace core
