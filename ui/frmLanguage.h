#pragma once

#include <memory>

#include <QDialog>

namespace Ui
{
class frmLanguage;
}

/// The language window: lists the languages of the translation file, stores and applies the one
/// the user picks, downloads a newer translation file and opens the file for translators. The
/// main window shows it modally on the first start and modeless from its Language menu.
class frmLanguage final : public QDialog
{
    Q_OBJECT

public:
    /// The design text of the drop-down, which picks no language.
    static constexpr char kChooseLanguage[] = "Choose Language Here";

    /// The window's load: translated, titled and its list filled.
    explicit frmLanguage(QWidget *parent = nullptr);
    ~frmLanguage() override;

    /// Makes the window known to the main window's commands and the translation-file export.
    static void RegisterFactory();

    /// Whether a download is under way (a second click meanwhile does nothing).
    bool downloading() const { return m_downloading; }

private:
    void FillLanguageList();
    void Combo1_Click();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();

    const std::unique_ptr<Ui::frmLanguage> m_ui;
    bool m_downloading = false;
};
