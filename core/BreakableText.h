#pragma once

#include <QString>

namespace core
{

/// A text for a word-wrapped label: every stretch longer than `run` characters that offers no
/// line break (a long file name, a path without blanks) gets a zero-width space after each `run`
/// characters, so the label breaks it instead of growing the window past the screen. Texts that
/// break often enough come back unchanged; a character pair of one code point is never parted.
QString breakableText(const QString &text, qsizetype run = 40);

} // namespace core
