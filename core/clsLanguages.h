#pragma once

#include <array>
#include <optional>

#include <QString>
#include <QStringList>
#include <QVariant>

class QWidget;

/// One slot of the message table.
struct LanguageMessage
{
    QString name; ///< the message id as registered
    QString text; ///< may hold "[ProgramName]", "[CompanyName]", "[Website]" and line breaks
    bool used = false;
};

/// The translation engine: the message table, the caption translation of windows from
/// "Localization.txt" and the export of that file. The process has one instance,
/// modLanguages::LanguageEngine().
///
/// Windows are walked by object name: a control's objectName is its design name, and elements
/// of a control array carry their index after an underscore ("optBackupType_0"). The kinds that
/// are translated, and the keys:
///   label (QLabel), command button (QPushButton), frame (QGroupBox), check box (QCheckBox):
///       WINDOW_CONTROL
///   option button (QRadioButton): WINDOW_CONTROL followed by its index
///   tab strip (QTabWidget, or a QTabBar of its own): WINDOW_CONTROL_TABSn, n from 1
///   list view (QTreeView / QTableView showing a header): WINDOW_CONTROL_COLn, n from 1; the
///       view's model must accept setHeaderData()
///   menu (a QMenu, or a QAction placed in a menu): WINDOW_MENU followed by its index, or "0"
///   window title: WINDOW_CAPTION
/// Translated texts are always set as plain text.
class clsLanguages final
{
public:
    static constexpr int kSlotCount = 201;

    /// Stores a message in the first free slot; a second registration of an id is never found,
    /// and a registration with all slots used is dropped.
    void setMessage(const QString &strName, const QString &strMessage);
    /// The message's text with the branding placeholders filled and the first character in upper
    /// case; "" for an id the table does not hold. Ids ignore letter case.
    QString getMessages(const QString &strName) const;

    /// Loads the language (falling back to "English") and translates the window (when given) and
    /// the message table. Never fails towards the caller: what cannot be translated keeps its text.
    void ChangeLanguage(QWidget *myForm, const QString &strLang);
    /// The same for a multiple-document parent window.
    void ChangeLanguageMDI(QWidget *myForm, const QString &strLang);
    /// The translated text of a key in the loaded language, placeholders filled and the first
    /// character in upper case; "" when there is none.
    QString getCaption(const QString &strName) const;
    /// Does nothing; kept for callers of the class's full interface.
    QVariant ListLanguages();
    /// True when a file (not a folder) exists under exactly that path.
    bool LangFileExists(const QString &asPath) const;
    /// The file-name part of a path.
    QString LangTrimPath(const QString &asPath) const;
    /// Writes a fresh "Localization.txt" holding one "English" group with the current texts of
    /// every loaded window (after modLanguages::LoadAllForms) and of every message.
    void makeLocalizationFile();

    const std::array<LanguageMessage, kSlotCount> &MessageSlots() const { return m_MessageSlots; }
    /// The item lines of the last language found; nothing until one was found.
    const std::optional<QStringList> &CaptionLines() const { return m_CaptionLines; }

private:
    QVariant LoadLanguage(const QString &strLang);
    void translate(QWidget *myForm, const QString &strLang);
    void translateWindow(QWidget *myForm) const;

    std::array<LanguageMessage, kSlotCount> m_MessageSlots;
    std::optional<QStringList> m_CaptionLines;
};
