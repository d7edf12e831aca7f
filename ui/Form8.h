#pragma once

#include <QWidget>

/// The invisible help opener: loading it opens "Help.chm" of the program folder with the
/// desktop's handler, when the file is there, and notes "showHelp" = "0" in the machine-wide
/// store. Without the file nothing happens.
class Form8 final : public QWidget
{
    Q_OBJECT

public:
    static constexpr char kFormName[] = "Form8";
    static constexpr char kHelpFileName[] = "Help.chm";

    /// The window's load.
    explicit Form8(QWidget *parent = nullptr);

    /// Makes the window known to the main window's commands and the translation-file export.
    static void RegisterFactory();
};
