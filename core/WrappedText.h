#pragma once

#include <QString>

class QWidget;

namespace core
{

/// A text for a word-wrapped label: every stretch longer than `run` characters that offers no
/// line break (a long file name, a path without blanks) gets a zero-width space after each `run`
/// characters, so the label breaks it instead of growing the window past the screen. Texts that
/// break often enough come back unchanged; a character pair of one code point is never parted.
QString breakableText(const QString &text, qsizetype run = 40);

/// Makes the window as tall as its layout needs at its present width. A word-wrapped label given a
/// longer text never asks its window for more height by itself; without this its last lines are
/// cut off. The window never shrinks here.
void growToWrappedText(QWidget *window);

} // namespace core
