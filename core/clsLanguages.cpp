/*
 * Swaps the visible texts of a window, and the stored messages, for those of a chosen language
 * read from a localization file, and can write such a file from the texts in use. A language load
 * cuts one group's item lines out of the file and keeps them. Window walk and message pass then
 * look up each key in those lines, so loading has to come first. Translation and export share one
 * control walk and one way of building keys, which is what makes an exported line findable again.
 * A lookup that yields nothing leaves the text on screen as it was.
 */
#include "core/clsLanguages.h"

#include <functional>

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>

#include "core/modGeneral.h"
#include "core/modLanguages.h"
#include "core/modTrevisol.h"
#include "platform/Paths.h"

namespace
{

// Export joins its lines with this and LoadLanguage splits on it, so both have to use the same
// line ending. A file with bare line feeds would come back as one single piece.
const QString kCrLf = QStringLiteral("\r\n");
// Left without the closing bracket because the tag carries an attribute, as in the xml:lang of the
// export's head line.
const QString kGroupOpen = QStringLiteral("<LANGUAGE_GROUP");
const QString kGroupClose = QStringLiteral("</LANGUAGE_GROUP>");
const QString kNameOpen = QStringLiteral("<LANGUAGE_NAME>");
const QString kNameClose = QStringLiteral("</LANGUAGE_NAME>");
const QString kItemsOpen = QStringLiteral("<TRANSLATION_ITEMS>");
const QString kItemsClose = QStringLiteral("</TRANSLATION_ITEMS>");
const QString kFallbackLanguage = QStringLiteral("English");
const QString kCaptionSuffix = QStringLiteral("_CAPTION");
const QString kTabsInfix = QStringLiteral("_TABS");
const QString kColumnInfix = QStringLiteral("_COL");

// The export's head and tail lines.
const QString kHeadLines[] = {
    QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
    QStringLiteral("<XML_DIZ_INFO>"),
    QStringLiteral("\t<LOCALIZATION_FILE_INFO>"),
    QStringLiteral("\t\t<LOCALIZATION_FILE_VERSION>1.0</LOCALIZATION_FILE_VERSION>"),
    QStringLiteral("\t</LOCALIZATION_FILE_INFO>"),
    QStringLiteral("<LANGUAGE_GROUP xml:lang=\"en\">"),
    QStringLiteral("\t<LANGUAGE_NAME>English</LANGUAGE_NAME>"),
    QStringLiteral(
        "\t<DESCRIPTION>This file contains various translations of program buttons, messages and menus in XML "
        "format.  The original document was created using translation software, and may sound strange when read by "
        "people.  We invite you to make modifications to existing languages and translate new languages.  Please send "
        "them to us so that we can update this file and make your translation available to all users.  Our current "
        "email address is located on our homepage which can be visited through the software or our program folder on "
        "your Start Menu.  Before making changes to a localization file please use the program to download the most "
        "recent localization file using the 'Check for Language Updates' button in the Languages "
        "window.</DESCRIPTION>"),
    QStringLiteral("\t<TRANSLATION_ITEMS>"),
};
// Has to close, in reverse order, the three elements that the head lines leave open. LoadLanguage
// finds the items and the group only when their closing tags are there.
const QString kTailLines[] = {
    QStringLiteral("\t</TRANSLATION_ITEMS>"),
    QStringLiteral("</LANGUAGE_GROUP>"),
    QStringLiteral("</XML_DIZ_INFO>"),
};

// ---- Placeholders ---------------------------------------------------------------------------

QString fillPlaceholders(QString text)
{
    // Works on its own copy of the text, so the stored message or caption line keeps its
    // placeholders and is filled anew at each look-up.
    const modTrevisol::Branding &brand = modTrevisol::branding();
    text.replace(QStringLiteral("[ProgramName]"), brand.ProductNameText, Qt::CaseInsensitive);
    text.replace(QStringLiteral("[CompanyName]"), brand.CompanyNameText, Qt::CaseInsensitive);
    text.replace(QStringLiteral("[Website]"), brand.WebsiteText, Qt::CaseInsensitive);
    // Comes after the replacements so that a branding value at the start is capitalised too: with
    // the product name "abc", "[programname] is ready" becomes "Abc is ready". An empty text has
    // no first character to read, hence the test.
    if (!text.isEmpty()) {
        text[0] = text.at(0).toUpper();
    }
    return text;
}

// ---- Controls of a window -------------------------------------------------------------------

enum class Kind
{
    // Gets an empty kind name, which matches no branch in either walk, so such an object is
    // visited but neither translated nor exported.
    None,
    Label,
    CommandButton,
    Frame,
    CheckBox,
    TabStrip,
    ListView,
    OptionButton,
    Menu,
};

// The walks, isLabelKind and captionKey compare these exact strings, case included. A changed
// spelling here has to be changed there as well, or the kind silently drops out of translation and
// export.
QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::Label:
        return QStringLiteral("Label");
    case Kind::CommandButton:
        return QStringLiteral("CommandButton");
    case Kind::Frame:
        return QStringLiteral("Frame");
    case Kind::CheckBox:
        return QStringLiteral("CheckBox");
    case Kind::TabStrip:
        return QStringLiteral("TabStrip");
    case Kind::ListView:
        return QStringLiteral("ListView");
    case Kind::OptionButton:
        return QStringLiteral("OptionButton");
    case Kind::Menu:
        return QStringLiteral("Menu");
    case Kind::None:
        break;
    }
    return QString();
}

// An action may sit in several places at once, for example a menu and a toolbar. One menu or menu
// bar among them is enough.
bool inMenu(const QAction *action)
{
    const QObjectList owners = action->associatedObjects();
    return std::any_of(owners.cbegin(), owners.cend(), [](const QObject *owner) {
        return qobject_cast<const QMenu *>(owner) != nullptr || qobject_cast<const QMenuBar *>(owner) != nullptr;
    });
}

// A list view shows its header; a tree or table without one (a folder tree) is no list view.
bool showsHeader(const QAbstractItemView *view)
{
    // Asks whether the header would show if the view did, not whether it is on screen now. Windows
    // that are loaded but not yet shown therefore give the same answer as visible ones.
    if (const auto *tree = qobject_cast<const QTreeView *>(view)) {
        return tree->header()->isVisibleTo(tree);
    }
    if (const auto *table = qobject_cast<const QTableView *>(view)) {
        return table->horizontalHeader()->isVisibleTo(table);
    }
    return false;
}

// Sorts an object by the first class that fits. The result decides both which texts are handled
// and the form of the key, so a change here alters the keys of existing localization files.
Kind kindOf(QObject *object)
{
    if (qobject_cast<QLabel *>(object) != nullptr) {
        return Kind::Label;
    }
    if (qobject_cast<QPushButton *>(object) != nullptr) {
        return Kind::CommandButton;
    }
    if (qobject_cast<QGroupBox *>(object) != nullptr) {
        return Kind::Frame;
    }
    if (qobject_cast<QCheckBox *>(object) != nullptr) {
        return Kind::CheckBox;
    }
    if (qobject_cast<QRadioButton *>(object) != nullptr) {
        return Kind::OptionButton;
    }
    if (qobject_cast<QTabWidget *>(object) != nullptr) {
        return Kind::TabStrip;
    }
    // Only a tab bar standing on its own counts. The one inside a QTabWidget is reached through
    // that widget, and counting it here too would handle the same tabs twice.
    if (auto *bar = qobject_cast<QTabBar *>(object);
        bar != nullptr && qobject_cast<QTabWidget *>(bar->parent()) == nullptr) {
        return Kind::TabStrip;
    }
    if (auto *view = qobject_cast<QAbstractItemView *>(object); view != nullptr && showsHeader(view)) {
        return Kind::ListView;
    }
    if (qobject_cast<QMenu *>(object) != nullptr) {
        return Kind::Menu;
    }
    // An action that opens a submenu is left out because the QMenu itself already carries that
    // title. Only end items placed in a menu count.
    if (auto *action = qobject_cast<QAction *>(object);
        action != nullptr && action->menu() == nullptr && inMenu(action)) {
        return Kind::Menu;
    }
    return Kind::None;
}

struct Control
{
    // Borrowed from the window's object tree; the walk hands the struct to the visitor and does
    // not keep it.
    QObject *object = nullptr;
    QString kind;             ///< the kind's name, as compared by the walk
    QString name;             ///< the design name, without an array index
    std::optional<int> index; ///< set for elements of a control array
};

// Splits a trailing number off the object name: "optBackupType_0" gives the name "optBackupType"
// and index 0. The first part is greedy, so "a_1_2" gives "a_1" and 2.
Control describe(QObject *object)
{
    static const QRegularExpression arrayElement(QStringLiteral("^(.+)_(\\d+)$"));
    Control control;
    control.object = object;
    control.kind = kindName(kindOf(object));
    control.name = object->objectName();
    const QRegularExpressionMatch match = arrayElement.match(control.name);
    if (match.hasMatch()) {
        bool ok = false;
        const int index = match.captured(2).toInt(&ok);
        // Digits too large for an int leave the name whole and the index unset, so the control is
        // treated as standing outside an array.
        if (ok) {
            control.name = match.captured(1);
            control.index = index;
        }
    }
    return control;
}

// Every named control of the window in the window's own order (depth first, in creation order),
// inside group boxes and tab pages too, menus and their items included. Qt's own helper objects
// (unnamed, or named "qt_...") are no controls.
void walkControls(QObject *parent, const std::function<void(const Control &)> &visit)
{
    // The loop runs over the parent's live child list, so a visitor must not add, remove or delete
    // children. An object skipped for its name is still descended into, since named controls may
    // lie inside unnamed containers.
    for (QObject *child : parent->children()) {
        const QString name = child->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_"))) {
            visit(describe(child));
        }
        walkControls(child, visit);
    }
}

// Null for anything but an item view, and for a view with no model set; both callers test for that
// in their loop condition.
QAbstractItemModel *headerModel(QObject *object)
{
    auto *view = qobject_cast<QAbstractItemView *>(object);
    return view != nullptr ? view->model() : nullptr;
}

// Lets callers treat both kinds of tab strip alike. Null when the object is neither.
QTabBar *tabBarOf(QObject *object)
{
    if (auto *tabs = qobject_cast<QTabWidget *>(object)) {
        return tabs->tabBar();
    }
    return qobject_cast<QTabBar *>(object);
}

// The caption of a single-text control.
QString captionOf(QObject *object)
{
    if (auto *label = qobject_cast<QLabel *>(object)) {
        return label->text();
    }
    // QAbstractButton covers push buttons, check boxes and option buttons in one test. The classes
    // tested here and in setCaption have to stay the same, or a caption could be exported but not
    // set.
    if (auto *button = qobject_cast<QAbstractButton *>(object)) {
        return button->text();
    }
    if (auto *frame = qobject_cast<QGroupBox *>(object)) {
        return frame->title();
    }
    if (auto *menu = qobject_cast<QMenu *>(object)) {
        return menu->title();
    }
    if (auto *action = qobject_cast<QAction *>(object)) {
        return action->text();
    }
    return QString();
}

void setCaption(QObject *object, const QString &text)
{
    if (auto *label = qobject_cast<QLabel *>(object)) {
        // Without this a label guesses the format from its content, and a translation that looks
        // like markup would be rendered instead of shown literally.
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
    } else if (auto *button = qobject_cast<QAbstractButton *>(object)) {
        button->setText(text);
    } else if (auto *frame = qobject_cast<QGroupBox *>(object)) {
        frame->setTitle(text);
    } else if (auto *menu = qobject_cast<QMenu *>(object)) {
        menu->setTitle(text);
    } else if (auto *action = qobject_cast<QAction *>(object)) {
        action->setText(text);
    }
}

void repaint(QObject *object)
{
    // An action is no widget and drops out at the cast; menus are excluded by the second test.
    if (auto *widget = qobject_cast<QWidget *>(object); widget != nullptr && qobject_cast<QMenu *>(object) == nullptr) {
        widget->update();
    }
}

bool isLabelKind(const QString &kind)
{
    return kind == QLatin1String("Label") || kind == QLatin1String("CommandButton")
           || kind == QLatin1String("SkinLabel") || kind == QLatin1String("Frame") || kind == QLatin1String("CheckBox");
}

// The key of a control's single caption. An option button outside a control array has no index
// and uses the plain control key; a menu outside one uses "0".
QString captionKey(const QString &window, const Control &control)
{
    // In a window "FRMMAIN", option button "optType_2" gives "FRMMAIN_OPTTYPE2" and a menu
    // "mnuFile" gives "FRMMAIN_MNUFILE0". For the other kinds the index is not added, so the
    // elements of a label array share one key and one text.
    QString key = window + QLatin1Char('_') + control.name.toUpper();
    if (control.kind == QLatin1String("OptionButton")) {
        if (control.index) {
            key += QString::number(*control.index);
        }
    } else if (control.kind == QLatin1String("Menu")) {
        key += control.index ? QString::number(*control.index) : QStringLiteral("0");
    }
    return key;
}

// Puts the whole item on one line with the key as its tag, the layout getCaption expects when it
// reads the items line by line.
QString itemLine(const QString &key, const QString &text)
{
    return QStringLiteral("\t\t<") + key + QLatin1Char('>') + text + QStringLiteral("</") + key + QLatin1Char('>');
}

// The text between the first opening and the first closing tag after it; none when either tag is
// missing.
std::optional<QString> between(const QString &text, const QString &open, const QString &close)
{
    // For "<A>x</A>" the opening tag starts at 0 and is 3 long, the closing tag starts at 4, and
    // mid(3, 1) gives "x". Adjacent tags give an empty text, which is a result and differs from
    // none.
    const qsizetype start = text.indexOf(open, 0, Qt::CaseInsensitive);
    if (start < 0) {
        return std::nullopt;
    }
    const qsizetype from = start + open.size();
    const qsizetype end = text.indexOf(close, from, Qt::CaseInsensitive);
    if (end < 0) {
        return std::nullopt;
    }
    return text.mid(from, end - from);
}

} // namespace

// ---- Message table --------------------------------------------------------------------------

void clsLanguages::setMessage(const QString &strName, const QString &strMessage)
{
    // Slots fill from the front and are not released again, so the used ones form an unbroken run.
    // The other loops over the table rely on this when they stop at the first unused slot.
    for (LanguageMessage &slot : m_MessageSlots) {
        if (!slot.used) {
            slot.used = true;
            slot.name = strName;
            slot.text = strMessage;
            return;
        }
    }
}

QString clsLanguages::getMessages(const QString &strName) const
{
    for (const LanguageMessage &slot : m_MessageSlots) {
        if (!slot.used) {
            break;
        }
        if (slot.name.compare(strName, Qt::CaseInsensitive) == 0) {
            return fillPlaceholders(slot.text);
        }
    }
    return QString();
}

// ---- Translation ----------------------------------------------------------------------------

QVariant clsLanguages::LoadLanguage(const QString &strLang)
{
    // Set before the file is looked at, so the name changes even when loading fails. After a
    // fallback it reads "English", not the language that was asked for.
    modLanguages::CurrentLanguage() = strLang;
    const QString path =
        modGeneral::ProgramFolder() + QLatin1Char('/') + QLatin1String(modLanguages::kLocalizationFileName);
    // Each early return, like a search that finds no matching group, leaves m_CaptionLines
    // untouched, so lines from an earlier successful load stay in force.
    if (!LangFileExists(path)) {
        return QVariant();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QVariant();
    }
    const QString text = QString::fromUtf8(file.readAll());

    qsizetype position = 0;
    for (;;) {
        const qsizetype start = text.indexOf(kGroupOpen, position, Qt::CaseInsensitive);
        if (start < 0) {
            break;
        }
        const qsizetype end = text.indexOf(kGroupClose, position, Qt::CaseInsensitive);
        // A group without its closing tag (or a stray closing tag before it) ends the search.
        if (end < start) {
            break;
        }
        const QString group = text.mid(start, end - start);
        // Moves past this group's closing tag so that the next round starts at the following
        // group.
        position = end + kGroupClose.size();
        const std::optional<QString> name = between(group, kNameOpen, kNameClose);
        // A group without a name ends the whole search; groups after it are not looked at.
        if (!name) {
            break;
        }
        if (name->compare(modLanguages::CurrentLanguage(), Qt::CaseInsensitive) == 0) {
            const std::optional<QString> items = between(group, kItemsOpen, kItemsClose);
            if (!items) {
                break;
            }
            // An empty section holds no lines at all (and so is no reason to fall back).
            m_CaptionLines = items->isEmpty() ? QStringList() : items->split(kCrLf);
            break;
        }
    }
    return QVariant();
}

QString clsLanguages::getCaption(const QString &strName) const
{
    if (!m_CaptionLines) {
        return QString();
    }
    for (const QString &line : *m_CaptionLines) {
        // In an exported file the items section starts and ends with a line break, so its first
        // piece is empty and its last a lone tab. This test drops the first, the length test below
        // the second.
        if (line.isEmpty()) {
            continue;
        }
        const qsizetype gt = line.indexOf(QLatin1Char('>'));
        const QString head = gt < 0 ? line : line.left(gt);
        if (head.size() < 3) {
            continue;
        }
        // Skips the indentation: "\t\t<FRMMAIN_CAPTION" has its bracket at 2, and the tag is what
        // follows it. Comparing the complete tag keeps "X_COL1" from matching "X_COL10".
        const qsizetype lt = head.indexOf(QLatin1Char('<'));
        const QString tag = lt < 0 ? head : head.mid(lt + 1);
        if (tag.compare(strName, Qt::CaseInsensitive) != 0) {
            continue;
        }
        // The first line with the key decides, even when it turns out unusable.
        const std::optional<QString> text = between(line,
                                                    QLatin1Char('<') + strName + QLatin1Char('>'),
                                                    QStringLiteral("</") + strName + QLatin1Char('>'));
        return text ? fillPlaceholders(*text) : QString();
    }
    return QString();
}

void clsLanguages::translate(QWidget *myForm, const QString &strLang)
{
    LoadLanguage(strLang);
    // A single piece means the section held no CR LF and so no separate item lines, which counts
    // as not loaded. An empty section has size 0 and passes.
    if (!m_CaptionLines || m_CaptionLines->size() == 1) {
        LoadLanguage(kFallbackLanguage);
    }
    if (myForm != nullptr) {
        translateWindow(myForm);
    }
    // Runs even without a window, so a null form translates just the messages. The text put into
    // the slot comes from getCaption with its placeholders already filled.
    for (LanguageMessage &slot : m_MessageSlots) {
        if (!slot.used) {
            break;
        }
        const QString text = getCaption(slot.name);
        if (!text.isEmpty()) {
            slot.text = text;
        }
    }
}

void clsLanguages::translateWindow(QWidget *myForm) const
{
    modLanguages::NoteFormLoaded(myForm);
    const QString window = myForm->objectName().toUpper();

    // Has to handle the same kinds with the same keys as the walk in makeLocalizationFile; a kind
    // added to one belongs in the other.
    walkControls(myForm, [&](const Control &control) {
        const QString &kind = control.kind;
        if (isLabelKind(kind) || kind == QLatin1String("OptionButton") || kind == QLatin1String("Menu")) {
            const QString text = getCaption(captionKey(window, control));
            if (!text.isEmpty()) {
                setCaption(control.object, text);
            }
            repaint(control.object);
        } else if (kind == QLatin1String("TabStrip")) {
            QTabBar *bar = tabBarOf(control.object);
            const QString key = window + QLatin1Char('_') + control.name.toUpper() + kTabsInfix;
            // Keys count from 1 while tab positions count from 0, so "..._TABS1" is tab 0. A
            // missing key skips that tab alone.
            for (int n = 1; bar != nullptr && n <= bar->count(); ++n) {
                const QString text = getCaption(key + QString::number(n));
                if (!text.isEmpty()) {
                    bar->setTabText(n - 1, text);
                }
                repaint(control.object);
            }
        } else if (kind == QLatin1String("ListView")) {
            QAbstractItemModel *model = headerModel(control.object);
            const QString key = window + QLatin1Char('_') + control.name.toUpper() + kColumnInfix;
            for (int n = 1; model != nullptr && n <= model->columnCount(); ++n) {
                const QString text = getCaption(key + QString::number(n));
                if (!text.isEmpty()) {
                    // The text goes into the model, not the view, so other views sharing that
                    // model show the new heading too.
                    model->setHeaderData(n - 1, Qt::Horizontal, text, Qt::DisplayRole);
                }
                repaint(control.object);
            }
        }
    });

    const QString title = getCaption(window + kCaptionSuffix);
    if (!title.isEmpty()) {
        myForm->setWindowTitle(title);
    }
}

void clsLanguages::ChangeLanguage(QWidget *myForm, const QString &strLang)
{
    translate(myForm, strLang);
}

void clsLanguages::ChangeLanguageMDI(QWidget *myForm, const QString &strLang)
{
    // The control kinds here are always written exactly, so the parent window's walk is the same.
    translate(myForm, strLang);
}

QVariant clsLanguages::ListLanguages()
{
    return QVariant();
}

bool clsLanguages::LangFileExists(const QString &asPath) const
{
    const QFileInfo info(asPath);
    return !asPath.isEmpty() && info.isFile()
           && info.fileName().compare(LangTrimPath(asPath), Qt::CaseInsensitive) == 0;
}

QString clsLanguages::LangTrimPath(const QString &asPath) const
{
    // Without a separator the whole string is the file name; a path ending in one gives an empty
    // string.
    const qsizetype separator = asPath.lastIndexOf(platform::pathSeparator());
    return separator < 0 ? asPath : asPath.mid(separator + 1);
}

// ---- Export ---------------------------------------------------------------------------------

void clsLanguages::makeLocalizationFile()
{
    QStringList lines(std::begin(kHeadLines), std::end(kHeadLines));

    // Must run before the loop over LoadedForms(), which supplies the windows whose texts are
    // written.
    modLanguages::LoadAllForms();

    const QString path =
        modGeneral::ProgramFolder() + QLatin1Char('/') + QLatin1String(modLanguages::kLocalizationFileName);
    if (LangFileExists(path)) {
        QFile::remove(path);
    }

    for (QWidget *form : modLanguages::LoadedForms()) {
        const QString window = form->objectName().toUpper();
        walkControls(form, [&](const Control &control) {
            const QString &kind = control.kind;
            if (isLabelKind(kind) || kind == QLatin1String("OptionButton") || kind == QLatin1String("Menu")) {
                // Writes the caption as it stands now, so after a translation the export holds the
                // translated texts, still under the "English" group of the head lines.
                lines << itemLine(captionKey(window, control), captionOf(control.object));
            } else if (kind == QLatin1String("TabStrip")) {
                const QTabBar *bar = tabBarOf(control.object);
                const QString key = window + QLatin1Char('_') + control.name.toUpper() + kTabsInfix;
                for (int n = 1; bar != nullptr && n <= bar->count(); ++n) {
                    lines << itemLine(key + QString::number(n), bar->tabText(n - 1));
                }
            } else if (kind == QLatin1String("ListView")) {
                const QAbstractItemModel *model = headerModel(control.object);
                const QString key = window + QLatin1Char('_') + control.name.toUpper() + kColumnInfix;
                for (int n = 1; model != nullptr && n <= model->columnCount(); ++n) {
                    lines << itemLine(key + QString::number(n),
                                      model->headerData(n - 1, Qt::Horizontal, Qt::DisplayRole).toString());
                }
            }
        });
        lines << itemLine(window + kCaptionSuffix, form->windowTitle());
    }

    // Texts are taken straight from the slots, not through getMessages, so placeholders still in
    // them reach the file unfilled and are resolved when it is read.
    for (const LanguageMessage &slot : m_MessageSlots) {
        if (!slot.used) {
            break;
        }
        lines << itemLine(slot.name.toUpper(), slot.text);
    }
    lines << QStringList(std::begin(kTailLines), std::end(kTailLines));

    // Appending: when the old file could not be deleted, the new group follows it.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        return;
    }
    // The extra line break at the end lets a group appended later start on a line of its own.
    file.write((lines.join(kCrLf) + kCrLf).toUtf8());
}
