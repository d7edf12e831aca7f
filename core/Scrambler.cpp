#include "core/modGeneral.h"

namespace modGeneral
{
namespace
{

// A private-use character starts an escape; the character after it carries the original code.
// Stored forms of plain ASCII passwords never contain it, so files written before the escape
// existed read back unchanged.
constexpr char16_t kEscape = 0xE000;
constexpr char16_t kEscapedByteBase = 0xE100; // + original code 0..255

char16_t toggled(char16_t c)
{
    if (c < 128) {
        return static_cast<char16_t>(c + 128);
    }
    if (c > 128) {
        return static_cast<char16_t>(c - 128);
    }
    return 0;
}

bool breaksLine(char16_t c)
{
    return c == 0 || c == u'\r' || c == u'\n' || c == u'|';
}

} // namespace

QString ToggleCharHighBit(QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : std::as_const(text)) {
        const char16_t c = ch.unicode();
        if (c < 256) {
            const char16_t t = toggled(c);
            if (breaksLine(t)) {
                out += QChar(kEscape);
                out += QChar(static_cast<char16_t>(kEscapedByteBase + c));
            } else {
                out += QChar(t);
            }
        } else if (c == kEscape) {
            out += QChar(kEscape);
            out += QChar(kEscape);
        } else {
            // Beyond the 8-bit range there is no top bit to invert; the character is kept as it is
            // rather than lost.
            out += ch;
        }
    }
    text = out;
    return text;
}

QString UntoggleCharHighBit(QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == kEscape && i + 1 < text.size()) {
            const char16_t next = text.at(i + 1).unicode();
            if (next == kEscape) {
                out += QChar(kEscape);
                ++i;
                continue;
            }
            if (next >= kEscapedByteBase && next < kEscapedByteBase + 256) {
                out += QChar(static_cast<char16_t>(next - kEscapedByteBase));
                ++i;
                continue;
            }
        }
        out += c < 256 ? QChar(toggled(c)) : QChar(c);
    }
    text = out;
    return text;
}

} // namespace modGeneral
