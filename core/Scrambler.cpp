#include "core/LineSafeText.h"
#include "core/modGeneral.h"

namespace modGeneral
{
namespace
{

// Inverts the top bit of every 8-bit character (code 128 becomes 0). Characters beyond code 255
// have no top bit to invert and are kept as they are rather than lost.
QString toggleAll(const QString &text)
{
    QString out = text;
    for (QChar &ch : out) {
        const char16_t c = ch.unicode();
        if (c < 128) {
            ch = QChar(static_cast<char16_t>(c + 128));
        } else if (c == 128) {
            ch = QChar(0);
        } else if (c < 256) {
            ch = QChar(static_cast<char16_t>(c - 128));
        }
    }
    return out;
}

} // namespace

QString ToggleCharHighBit(QString &text)
{
    // The few flipped characters that would break a line of the set file are escaped.
    text = core::escapeLineBreakers(toggleAll(text));
    return text;
}

QString UntoggleCharHighBit(QString &text)
{
    text = toggleAll(core::unescapeLineBreakers(text));
    return text;
}

} // namespace modGeneral
