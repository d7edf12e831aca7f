/*
 * Tests the language engine: the table of default messages, reading captions from
 * Localization.txt, applying them to a window's controls, and writing the file back out. Most
 * tests share one path: RegisterDefaultMessages() fills the message slots, a translation file is
 * written into the TestHome, and ChangeLanguage() loads a language group and translates the window
 * passed in. Captions are looked up by keys made from window and control names, so the object
 * names given in makeForm() decide which items apply. The engine, the current language and the
 * list of loaded windows are shared through modLanguages, so each test makes its TestHome before
 * it touches them.
 */
#include <memory>

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/clsLanguages.h"
#include "core/modLanguages.h"
#include "core/modTrevisol.h"
#include "core/testsupport/TestHome.h"

namespace
{

// The line ending the translation file needs. With line feeds alone the reader takes a whole
// section as one line, as a row of loadLanguage_data() shows.
const QString kCrLf = QStringLiteral("\r\n");

// Expected texts are built from the branding rather than written out, so they hold for whatever
// product name is loaded.
QString product()
{
    return modTrevisol::branding().ProductNameText;
}

// A window with one control of every translated kind, named as designed windows name them.
std::unique_ptr<QWidget> makeForm(const QString &name)
{
    // The object name is the first half of each caption key: in a window "frmTest" the label
    // "lblInfo" is looked up as FRMTEST_LBLINFO. All controls are children of the form, directly
    // or through other controls, so deleting the form frees them.
    auto form = std::make_unique<QWidget>();
    form->setObjectName(name);
    form->setWindowTitle(QStringLiteral("Design title"));
    auto *layout = new QVBoxLayout(form.get());

    auto *bar = new QMenuBar(form.get());
    auto *file = new QMenu(QStringLiteral("&File"), bar);
    file->setObjectName(QStringLiteral("mnuFile"));
    bar->addMenu(file);
    // The form is the parent, not the menu, so findChild() on the form reaches it and it lives as
    // long as the window. The export lists the menus first and these actions after them.
    auto *exit = new QAction(QStringLiteral("E&xit"), form.get());
    exit->setObjectName(QStringLiteral("mnuFileExit"));
    file->addAction(exit);
    auto *tools = new QMenu(QStringLiteral("&Tools"), bar);
    tools->setObjectName(QStringLiteral("mnuTools"));
    bar->addMenu(tools);
    // The number after the underscore is the element's index and ends up in the key:
    // "mnuToolsItem_2" becomes MNUTOOLSITEM2. A menu entry without a number counts as index 0, so
    // "mnuFileExit" becomes MNUFILEEXIT0.
    for (int i = 0; i < 3; ++i) {
        auto *item = new QAction(QStringLiteral("Tool %1").arg(i), form.get());
        item->setObjectName(QStringLiteral("mnuToolsItem_%1").arg(i));
        tools->addAction(item);
    }
    // An action that only sits on a toolbar is no menu and is left alone.
    auto *toolbarOnly = new QAction(QStringLiteral("Toolbar"), form.get());
    toolbarOnly->setObjectName(QStringLiteral("tbrButton"));

    auto *label = new QLabel(QStringLiteral("Design label"), form.get());
    label->setObjectName(QStringLiteral("lblInfo"));
    layout->addWidget(label);
    // Numbered labels lose their index in the key: both elements answer to LBLARR and so get the
    // same caption.
    for (int i = 0; i < 2; ++i) {
        auto *element = new QLabel(QStringLiteral("Array %1").arg(i), form.get());
        element->setObjectName(QStringLiteral("lblArr_%1").arg(i));
        layout->addWidget(element);
    }
    auto *button = new QPushButton(QStringLiteral("&Backup"), form.get());
    button->setObjectName(QStringLiteral("cmdBackup"));
    layout->addWidget(button);
    auto *frame = new QGroupBox(QStringLiteral("Design frame"), form.get());
    frame->setObjectName(QStringLiteral("fraBox"));
    layout->addWidget(frame);
    auto *inner = new QVBoxLayout(frame);
    auto *check = new QCheckBox(QStringLiteral("Design check"), frame);
    check->setObjectName(QStringLiteral("chkOption"));
    inner->addWidget(check);
    // Option buttons keep their index, unlike the labels above: "optType_0" and "optType_1" have
    // the keys OPTTYPE0 and OPTTYPE1 and are translated separately.
    for (int i = 0; i < 2; ++i) {
        auto *option = new QRadioButton(QStringLiteral("Option %1").arg(i), frame);
        option->setObjectName(QStringLiteral("optType_%1").arg(i));
        inner->addWidget(option);
    }
    auto *tabs = new QTabWidget(form.get());
    tabs->setObjectName(QStringLiteral("tsMenu"));
    // Tab keys count from 1, so TSMENU_TABS1 belongs to the page at Qt index 0. The captions count
    // the same way to make the checks easy to read.
    for (int i = 1; i <= 3; ++i) {
        tabs->addTab(new QWidget(tabs), QStringLiteral("Tab %1").arg(i));
    }
    layout->addWidget(tabs);
    auto *list = new QTreeWidget(form.get());
    list->setObjectName(QStringLiteral("lstBackupSet"));
    // Header columns have keys too, also counted from 1: "Name" is COL1 and "Last run time" is
    // COL3.
    list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Item type"), QStringLiteral("Last run time")});
    layout->addWidget(list);
    // A folder tree shows no header: it is no list view.
    auto *tree = new QTreeWidget(form.get());
    tree->setObjectName(QStringLiteral("tvwFolders"));
    tree->setHeaderHidden(true);
    layout->addWidget(tree);
    return form;
}

// A small window with two controls.
QWidget *makeAbout()
{
    // Has no parent and is returned as a plain pointer, since it serves as a form factory for the
    // export. The test that registers it deletes the window at its end.
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("frmAbout"));
    form->setWindowTitle(QStringLiteral("About"));
    auto *label = new QLabel(QStringLiteral("Version 1"), form);
    label->setObjectName(QStringLiteral("lblVersion"));
    auto *ok = new QPushButton(QStringLiteral("&OK"), form);
    ok->setObjectName(QStringLiteral("cmdOK"));
    return form;
}

// Builds one language group with each item on its own line, indented by two tabs. The line ending
// is a parameter so that a test can write a group the reader cannot split into lines.
QByteArray group(const QString &language, const QStringList &items, const QString &eol = kCrLf)
{
    QString text = QStringLiteral("<LANGUAGE_GROUP xml:lang=\"x\">") + eol + QStringLiteral("\t<LANGUAGE_NAME>")
                   + language + QStringLiteral("</LANGUAGE_NAME>") + eol + QStringLiteral("\t<TRANSLATION_ITEMS>")
                   + eol;
    for (const QString &item : items) {
        text += QStringLiteral("\t\t") + item + eol;
    }
    text += QStringLiteral("\t</TRANSLATION_ITEMS>") + eol + QStringLiteral("</LANGUAGE_GROUP>") + eol;
    return text.toUtf8();
}

// Joins finished groups in the order given, which matters because the reader searches them from
// the top. The frame around them has carriage return and line feed, whatever the groups use.
QByteArray translationFile(const QList<QByteArray> &groups)
{
    QByteArray bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<XML_DIZ_INFO>\r\n";
    for (const QByteArray &g : groups) {
        bytes += g;
    }
    return bytes + "</XML_DIZ_INFO>\r\n";
}

// Puts the text in unescaped. Ampersands and angle brackets reach the file as they are, as the
// engine expects them, so the result need not be valid XML.
QString item(const QString &key, const QString &text)
{
    return QLatin1Char('<') + key + QLatin1Char('>') + text + QStringLiteral("</") + key + QLatin1Char('>');
}

// Reads the header item itself, so it also works for a tree whose header is hidden.
QStringList headerTexts(QTreeWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->columnCount(); ++i) {
        texts << list->headerItem()->text(i);
    }
    return texts;
}

} // namespace

using Expectations = QList<QPair<QString, QString>>;

class TestLanguages : public QObject
{
    Q_OBJECT

private slots:
    void defaultMessages();
    void messageLookup_data();
    void messageLookup();
    void messageTableLimits();
    void loadLanguage_data();
    void loadLanguage();
    void changeLanguageTranslatesEveryKind();
    void captionsSwitchOnAShownWindow();
    void pathHelpers_data();
    void pathHelpers();
    void exportWritesOneEnglishGroup();
    void exportReadsBack();
};

void TestLanguages::defaultMessages()
{
    testsupport::TestHome home;
    modLanguages::RegisterDefaultMessages();
    const clsLanguages &engine = modLanguages::LanguageEngine();

    // The positions are checked as well as the names, because the export writes the messages in
    // slot order. Slot 81 used and slot 82 free fixes the end of the defaults.
    const auto &messageSlots = engine.MessageSlots();
    QVERIFY(messageSlots[81].used);
    QVERIFY(!messageSlots[82].used);
    QCOMPARE(messageSlots[0].name, QStringLiteral("MSG_INVALID_NAME"));
    QCOMPARE(messageSlots[15].name, QStringLiteral("MSG_SURE1"));
    QCOMPARE(messageSlots[70].name, QStringLiteral("TEXT_STEP_1"));
    QCOMPARE(messageSlots[81].name, QStringLiteral("MSG_OLDER_FILE2"));
    QStringList ids;
    for (int i = 0; i < 82; ++i) {
        // Names must differ by more than letter case: lookups ignore case and the first slot that
        // matches wins, so a later twin could not be reached.
        QVERIFY2(!ids.contains(messageSlots[i].name, Qt::CaseInsensitive), qPrintable(messageSlots[i].name));
        ids << messageSlots[i].name;
    }

    QCOMPARE(engine.getMessages(QStringLiteral("MSG_INVALID_NAME")),
             QStringLiteral("Please specify a non-empty, unique backup set name.\r\nThe name can not contain < > / "
                            "\\ ? : * \" | or more than 250 characters."));
    // The second line of the long message is also registered as a message of its own, and the two
    // texts have to stay the same.
    QCOMPARE(engine.getMessages(QStringLiteral("MSG_INVALID_NAME")).split(kCrLf).at(1),
             engine.getMessages(QStringLiteral("MSG_INVALID_NAME2")));
    QCOMPARE(engine.getMessages(QStringLiteral("MSG_FOLDER_EXISTS")),
             QStringLiteral("This folder already contains a folder with the same name.\r\n\r\nIf the files in the "
                            "existing folder have the same name as files in the folder you are moving, they will be "
                            "replaced.\r\nDo you still want to restore the folder?"));
    // The comparison is exact, down to the two blanks after "immediately." and the missing full
    // stop at the end.
    QCOMPARE(engine.getMessages(QStringLiteral("MSG_SURE2")),
             QStringLiteral("They will be scheduled to begin immediately.  Large backups could take a long time to "
                            "complete"));
    QCOMPARE(engine.getMessages(QStringLiteral("MSG_BACKUPCOMP03")), QStringLiteral("Mutiple Zip"));
    // Blanks at either end belong to the text and must survive registration and lookup.
    QCOMPARE(engine.getMessages(QStringLiteral("MSG_CLOSING1")), QStringLiteral(" (closing in "));
    QCOMPARE(engine.getMessages(QStringLiteral("MSG_SIZE")), QStringLiteral("Size: "));
    QCOMPARE(engine.getMessages(QStringLiteral("TEXT_STEP_7")),
             QStringLiteral("New Backup Set Wizard - Step 7: Complete!"));
}

void TestLanguages::messageLookup_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("expected");

    struct Case
    {
        const char *name;
        QString id;
        QString expected;
    };
    // Qt runs this function before messageLookup() and its TestHome, so the branding is loaded
    // here and not expected from an earlier test. The rows use a copy of it.
    const modTrevisol::Branding brand = [] {
        modTrevisol::LoadBranding();
        return modTrevisol::branding();
    }();
    // Lookup ignores letter case, fills in the placeholders and then raises the first letter:
    // "écrire" becomes "Écrire", while a text that starts with a blank stays as it is. An unknown
    // or empty id gives an empty text and no error. Registering an id a second time does not
    // replace the first text, so MSG_SURE3 still answers with its default.
    const Case cases[] = {
        {"id in lower case",
         QStringLiteral("msg_sure1"),
         QStringLiteral("Are you sure you want to backup all items now?")},
        {"caption placeholders",
         QStringLiteral("MSG_CAPTION"),
         brand.ProductNameText + QStringLiteral(" by ") + brand.CompanyNameText},
        {"web site placeholder", QStringLiteral("MSG_WEBSITE"), QStringLiteral("Visit ") + brand.WebsiteText},
        {"lower-case placeholder",
         QStringLiteral("X_LOWER"),
         QStringLiteral("Run ") + brand.ProductNameText + QStringLiteral("!")},
        {"first letter upper-cased", QStringLiteral("X_SMALL"), QStringLiteral("Écrire")},
        {"leading blank unchanged", QStringLiteral("MSG_RUNNING1"), QStringLiteral(" is still running.")},
        {"never registered", QStringLiteral("MSG_TITLELANGUAGE"), QString()},
        {"empty id", QString(), QString()},
        {"second registration is never found",
         QStringLiteral("MSG_SURE3"),
         QStringLiteral("Really start all backups now?")},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << c.id << c.expected;
    }
}

void TestLanguages::messageLookup()
{
    QFETCH(QString, id);
    QFETCH(QString, expected);
    testsupport::TestHome home;
    // The defaults have to come first. Otherwise "Replaced" would be the first entry for
    // MSG_SURE3, and the caption text would not be in slot 47 as checked below.
    modLanguages::RegisterDefaultMessages();
    clsLanguages &engine = modLanguages::LanguageEngine();
    engine.setMessage(QStringLiteral("X_LOWER"), QStringLiteral("Run [programname]!"));
    engine.setMessage(QStringLiteral("X_SMALL"), QStringLiteral("écrire"));
    engine.setMessage(QStringLiteral("MSG_SURE3"), QStringLiteral("Replaced"));

    QCOMPARE(engine.getMessages(id), expected);
    // The stored text keeps its placeholders.
    QCOMPARE(engine.MessageSlots()[47].text, QStringLiteral("[ProgramName] by [CompanyName]"));
}

void TestLanguages::messageTableLimits()
{
    testsupport::TestHome home;
    // A separate engine, not the shared one, so the table starts empty and the loop alone fills
    // it.
    clsLanguages engine;
    for (int i = 0; i < clsLanguages::kSlotCount; ++i) {
        engine.setMessage(QStringLiteral("ID%1").arg(i), QStringLiteral("text %1").arg(i));
    }
    // The table does not grow: with all slots taken, a further message is dropped without an
    // error. The last slot holds ID200, so there are 201 slots, numbered 0 to 200.
    engine.setMessage(QStringLiteral("ONE_TOO_MANY"), QStringLiteral("dropped"));
    // Stored as "text 200"; the capital comes from the lookup.
    QCOMPARE(engine.getMessages(QStringLiteral("ID200")), QStringLiteral("Text 200"));
    QCOMPARE(engine.getMessages(QStringLiteral("ONE_TOO_MANY")), QString());
    QCOMPARE(engine.MessageSlots().back().name, QStringLiteral("ID200"));
}

void TestLanguages::loadLanguage_data()
{
    QTest::addColumn<QByteArray>("file"); // "<none>": no file
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("currentLanguage");
    QTest::addColumn<Expectations>("captions");

    // English has both keys and German only K_ONE. An empty K_TWO after loading German therefore
    // shows that missing items are not filled in from the English group.
    const QByteArray english = group(
        QStringLiteral("English"),
        {item(QStringLiteral("K_ONE"), QStringLiteral("One")), item(QStringLiteral("K_TWO"), QStringLiteral("Two"))});
    const QByteArray german = group(QStringLiteral("Deutsch"), {item(QStringLiteral("K_ONE"), QStringLiteral("Eins"))});

    struct Case
    {
        const char *name;
        QByteArray file;
        QString language;
        // What CurrentLanguage() reports afterwards. It keeps the spelling of the request, so
        // asking for "DEUTSCH" reports "DEUTSCH" though the file says "Deutsch", and it turns to
        // "English" when the reader falls back.
        QString currentLanguage;
        // Pairs of key and expected caption. An empty caption means that the key was not found in
        // the lines that were loaded.
        Expectations captions;
    };
    // The reader works on text lines, not on an XML tree. Tags match in any letter case, and a
    // one-letter key is found only when its line is indented. The first line with a key decides,
    // even if its closing tag is missing and the caption is lost. Groups are searched from the
    // top, and one without a closing tag or a name stops the search: in the last such row a
    // complete English group follows but is not reached.
    const Case cases[] = {
        {"no file",
         "<none>",
         QStringLiteral("Deutsch"),
         QStringLiteral("English"),
         {{QStringLiteral("K_ONE"), QString()}}},
        {"language found",
         translationFile({english, german}),
         QStringLiteral("Deutsch"),
         QStringLiteral("Deutsch"),
         {{QStringLiteral("K_ONE"), QStringLiteral("Eins")}, {QStringLiteral("K_TWO"), QString()}}},
        {"name in another case",
         translationFile({german}),
         QStringLiteral("DEUTSCH"),
         QStringLiteral("DEUTSCH"),
         {{QStringLiteral("k_one"), QStringLiteral("Eins")}}},
        {"missing language falls back to English",
         translationFile({german, english}),
         QStringLiteral("Klingon"),
         QStringLiteral("English"),
         {{QStringLiteral("K_ONE"), QStringLiteral("One")}}},
        {"no group for it and no English",
         translationFile({german}),
         QStringLiteral("Klingon"),
         QStringLiteral("English"),
         {{QStringLiteral("K_ONE"), QString()}}},
        {"tags in mixed case",
         "<Language_Group>\r\n<language_name>Deutsch</Language_Name>\r\n<translation_items>\r\n\t\t<K_ONE>Eins</K_ONE>"
         "\r\n</Translation_Items>\r\n</Language_group>\r\n",
         QStringLiteral("Deutsch"),
         QStringLiteral("Deutsch"),
         {{QStringLiteral("K_ONE"), QStringLiteral("Eins")}}},
        {"item tags in two cases, ampersand kept",
         translationFile(
             {group(QStringLiteral("Deutsch"), {QStringLiteral("<frmmain_cmdbackup>&Sichern</FRMMAIN_CMDBACKUP>")})}),
         QStringLiteral("Deutsch"),
         QStringLiteral("Deutsch"),
         {{QStringLiteral("FRMMAIN_CMDBACKUP"), QStringLiteral("&Sichern")}}},
        {"one-character key needs indenting",
         translationFile(
             {QByteArray("<LANGUAGE_GROUP>\r\n<LANGUAGE_NAME>Deutsch</LANGUAGE_NAME>\r\n<TRANSLATION_ITEMS>\r\n"
                         "<A>unindented</A>\r\n\t\t<B>indented</B>\r\n</TRANSLATION_ITEMS>\r\n</LANGUAGE_GROUP>\r\n")}),
         QStringLiteral("Deutsch"),
         QStringLiteral("Deutsch"),
         {{QStringLiteral("A"), QString()}, {QStringLiteral("B"), QStringLiteral("Indented")}}},
        {"first duplicate decides, even without closing tag",
         translationFile({group(QStringLiteral("Deutsch"),
                                {item(QStringLiteral("K_ONE"), QStringLiteral("first")),
                                 item(QStringLiteral("K_ONE"), QStringLiteral("second")),
                                 QStringLiteral("<K_TWO>broken"),
                                 item(QStringLiteral("K_TWO"), QStringLiteral("whole"))})}),
         QStringLiteral("Deutsch"),
         QStringLiteral("Deutsch"),
         {{QStringLiteral("K_ONE"), QStringLiteral("First")}, {QStringLiteral("K_TWO"), QString()}}},
        {"placeholders and accented first letter",
         translationFile({group(QStringLiteral("Deutsch"),
                                {item(QStringLiteral("K_ONE"), QStringLiteral("[programname] läuft")),
                                 item(QStringLiteral("K_TWO"), QStringLiteral("über [Website]")),
                                 item(QStringLiteral("K_THREE"), QStringLiteral(" blank first"))})}),
         QStringLiteral("Deutsch"),
         QStringLiteral("Deutsch"),
         {{QStringLiteral("K_ONE"), product() + QStringLiteral(" läuft")},
          {QStringLiteral("K_TWO"), QStringLiteral("Über ") + modTrevisol::branding().WebsiteText},
          {QStringLiteral("K_THREE"), QStringLiteral(" blank first")}}},
        {"line feeds alone fall back to English",
         translationFile({group(QStringLiteral("Deutsch"),
                                {item(QStringLiteral("K_ONE"), QStringLiteral("Eins")),
                                 item(QStringLiteral("K_TWO"), QStringLiteral("Zwei"))},
                                QStringLiteral("\n")),
                          group(QStringLiteral("English"),
                                {item(QStringLiteral("K_ONE"), QStringLiteral("One")),
                                 item(QStringLiteral("K_TWO"), QStringLiteral("Two"))},
                                QStringLiteral("\n"))}),
         QStringLiteral("Deutsch"),
         QStringLiteral("English"),
         // The whole section is one line: only its first item can be read.
         {{QStringLiteral("K_ONE"), QStringLiteral("One")}, {QStringLiteral("K_TWO"), QString()}}},
        {"group without closing tag ends the search",
         translationFile({german})
             + "<LANGUAGE_GROUP>\r\n<LANGUAGE_NAME>English</LANGUAGE_NAME>\r\n<TRANSLATION_ITEMS>\r\n"
               "\t\t<K_ONE>One</K_ONE>\r\n\t\t<K_TWO>Two</K_TWO>\r\n</TRANSLATION_ITEMS>\r\n",
         QStringLiteral("English"),
         QStringLiteral("English"),
         {{QStringLiteral("K_ONE"), QString()}}},
        {"group without a name ends the search",
         "<LANGUAGE_GROUP><TRANSLATION_ITEMS>\r\n</TRANSLATION_ITEMS></LANGUAGE_GROUP>\r\n"
             + translationFile({english}),
         QStringLiteral("English"),
         QStringLiteral("English"),
         {{QStringLiteral("K_ONE"), QString()}}},
        {"byte-order mark is harmless",
         "\xEF\xBB\xBF" + translationFile({german}),
         QStringLiteral("Deutsch"),
         QStringLiteral("Deutsch"),
         {{QStringLiteral("K_ONE"), QStringLiteral("Eins")}}},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << c.file << c.language << c.currentLanguage << c.captions;
    }
}

void TestLanguages::loadLanguage()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, language);
    QFETCH(QString, currentLanguage);
    QFETCH(Expectations, captions);
    testsupport::TestHome home;
    // The marker leaves the home without a translation file, which is a different case from a file
    // with no content.
    if (file != "<none>") {
        home.write(QStringLiteral("Localization.txt"), file);
    }
    clsLanguages &engine = modLanguages::LanguageEngine();

    // Without a window the call only loads the lines and sets the current language, which is all
    // these rows look at.
    engine.ChangeLanguage(nullptr, language);

    QCOMPARE(modLanguages::CurrentLanguage(), currentLanguage);
    for (const auto &[key, expected] : captions) {
        // getCaption() fills in placeholders and raises the first letter just as getMessages()
        // does, so the stored "first" is expected as "First".
        QCOMPARE(engine.getCaption(key), expected);
    }
}

void TestLanguages::changeLanguageTranslatesEveryKind()
{
    testsupport::TestHome home;
    modLanguages::RegisterDefaultMessages();
    // The items cover each kind of control, and some are meant to have no effect: the folder
    // tree's column, the toolbar action, and the message that runs over two lines. Controls
    // without an item, such as the first option button and the first tab, show that the design
    // text stays.
    home.write(QStringLiteral("Localization.txt"),
               translationFile({group(QStringLiteral("Deutsch"),
                                      {
                                          item(QStringLiteral("FRMTEST_LBLINFO"), QStringLiteral("<b>kein</b> Markup")),
                                          item(QStringLiteral("FRMTEST_LBLARR"), QStringLiteral("Feld")),
                                          item(QStringLiteral("FRMTEST_CMDBACKUP"), QStringLiteral("&Sichern")),
                                          item(QStringLiteral("FRMTEST_FRABOX"), QStringLiteral("Rahmen")),
                                          item(QStringLiteral("FRMTEST_CHKOPTION"), QStringLiteral("Wahl")),
                                          item(QStringLiteral("FRMTEST_OPTTYPE1"), QStringLiteral("Option eins")),
                                          item(QStringLiteral("FRMTEST_TSMENU_TABS2"), QStringLiteral("Reiter 2")),
                                          item(QStringLiteral("FRMTEST_LSTBACKUPSET_COL1"), QStringLiteral("Name DE")),
                                          item(QStringLiteral("FRMTEST_LSTBACKUPSET_COL3"), QStringLiteral("Zuletzt")),
                                          item(QStringLiteral("FRMTEST_TVWFOLDERS_COL1"), QStringLiteral("Baum")),
                                          item(QStringLiteral("FRMTEST_MNUFILE0"), QStringLiteral("&Datei")),
                                          item(QStringLiteral("FRMTEST_MNUFILEEXIT0"), QStringLiteral("&Beenden")),
                                          item(QStringLiteral("FRMTEST_MNUTOOLSITEM2"), QStringLiteral("Werkzeug 2")),
                                          item(QStringLiteral("FRMTEST_TBRBUTTON0"), QStringLiteral("nie")),
                                          item(QStringLiteral("FRMTEST_CAPTION"), QStringLiteral("Testfenster")),
                                          item(QStringLiteral("MSG_SURE1"), QStringLiteral("Jetzt alles sichern?")),
                                          QStringLiteral("<MSG_INVALID_NAME>Zeile eins"),
                                          QStringLiteral("Zeile zwei</MSG_INVALID_NAME>"),
                                      })}));
    // Taken before the switch, because the default text is the expected result for the item that
    // cannot be read.
    const QString invalidName = modLanguages::LanguageEngine().getMessages(QStringLiteral("MSG_INVALID_NAME"));
    std::unique_ptr<QWidget> form = makeForm(QStringLiteral("frmTest"));

    modLanguages::LanguageEngine().ChangeLanguage(form.get(), QStringLiteral("Deutsch"));

    auto *label = form->findChild<QLabel *>(QStringLiteral("lblInfo"));
    // A caption is shown letter by letter. The label has to be switched to plain text, since
    // QLabel would otherwise detect the tags and show bold text without them.
    QCOMPARE(label->text(), QStringLiteral("<b>kein</b> Markup"));
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(form->findChild<QLabel *>(QStringLiteral("lblArr_0"))->text(), QStringLiteral("Feld"));
    QCOMPARE(form->findChild<QLabel *>(QStringLiteral("lblArr_1"))->text(), QStringLiteral("Feld"));
    QCOMPARE(form->findChild<QPushButton *>(QStringLiteral("cmdBackup"))->text(), QStringLiteral("&Sichern"));
    QCOMPARE(form->findChild<QGroupBox *>(QStringLiteral("fraBox"))->title(), QStringLiteral("Rahmen"));
    QCOMPARE(form->findChild<QCheckBox *>(QStringLiteral("chkOption"))->text(), QStringLiteral("Wahl"));
    // Only OPTTYPE1 is in the file, so the first button keeps its design text. This is the
    // opposite of the two labels above, which share one key.
    QCOMPARE(form->findChild<QRadioButton *>(QStringLiteral("optType_0"))->text(), QStringLiteral("Option 0"));
    QCOMPARE(form->findChild<QRadioButton *>(QStringLiteral("optType_1"))->text(), QStringLiteral("Option eins"));
    auto *tabs = form->findChild<QTabWidget *>(QStringLiteral("tsMenu"));
    // TABS2 changes the page at index 1, the second one.
    QCOMPARE(QStringList({tabs->tabText(0), tabs->tabText(1), tabs->tabText(2)}),
             QStringList({QStringLiteral("Tab 1"), QStringLiteral("Reiter 2"), QStringLiteral("Tab 3")}));
    // COL1 and COL3 change columns 0 and 2, and the column between them keeps its design text.
    QCOMPARE(headerTexts(form->findChild<QTreeWidget *>(QStringLiteral("lstBackupSet"))),
             QStringList({QStringLiteral("Name DE"), QStringLiteral("Item type"), QStringLiteral("Zuletzt")}));
    // "1" is what Qt itself puts into a tree header that was never labelled. Seeing it shows that
    // the COL1 item in the file was not applied to a tree with a hidden header.
    QCOMPARE(headerTexts(form->findChild<QTreeWidget *>(QStringLiteral("tvwFolders"))),
             QStringList({QStringLiteral("1")}));
    QCOMPARE(form->findChild<QMenu *>(QStringLiteral("mnuFile"))->title(), QStringLiteral("&Datei"));
    QCOMPARE(form->findChild<QAction *>(QStringLiteral("mnuFileExit"))->text(), QStringLiteral("&Beenden"));
    // The items of the array are matched one by one: the file holds only index 2, so index 1 is
    // untouched.
    QCOMPARE(form->findChild<QAction *>(QStringLiteral("mnuToolsItem_1"))->text(), QStringLiteral("Tool 1"));
    QCOMPARE(form->findChild<QAction *>(QStringLiteral("mnuToolsItem_2"))->text(), QStringLiteral("Werkzeug 2"));
    // The file does hold a matching key, TBRBUTTON0, so the unchanged text shows that actions
    // outside the menus are skipped.
    QCOMPARE(form->findChild<QAction *>(QStringLiteral("tbrButton"))->text(), QStringLiteral("Toolbar"));
    QCOMPARE(form->windowTitle(), QStringLiteral("Testfenster"));

    clsLanguages &engine = modLanguages::LanguageEngine();
    // An item whose key is a message id replaces the text of that message, so messages and
    // captions come from the same group.
    QCOMPARE(engine.getMessages(QStringLiteral("MSG_SURE1")), QStringLiteral("Jetzt alles sichern?"));
    // The item's closing tag is on the next line, so the item is ignored as a whole: the default
    // stays, and the message is not cut down to "Zeile eins".
    QCOMPARE(engine.getMessages(QStringLiteral("MSG_INVALID_NAME")), invalidName);
    // ChangeLanguage() also enters the window in the list of loaded windows, which the export goes
    // through later.
    QCOMPARE(modLanguages::LoadedForms(), QList<QWidget *>({form.get()}));
}

void TestLanguages::captionsSwitchOnAShownWindow()
{
    testsupport::TestHome home;
    // French has no item for the label and there is no English group, so the steps below can tell
    // a kept text from a fallback.
    home.write(QStringLiteral("Localization.txt"),
               translationFile({group(QStringLiteral("Deutsch"),
                                      {item(QStringLiteral("FRMMAIN_CMDBACKUP"), QStringLiteral("&Sichern")),
                                       item(QStringLiteral("FRMMAIN_LBLINFO"), QStringLiteral("Hinweis"))}),
                                group(QStringLiteral("Français"),
                                      {item(QStringLiteral("FRMMAIN_CMDBACKUP"), QStringLiteral("&Sauvegarder"))})}));
    std::unique_ptr<QWidget> form = makeForm(QStringLiteral("frmMain"));
    form->show();
    // The switch has to work on a window that is already on screen, not just on one translated
    // before it is shown.
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    auto *button = form->findChild<QPushButton *>(QStringLiteral("cmdBackup"));
    auto *label = form->findChild<QLabel *>(QStringLiteral("lblInfo"));

    modLanguages::LanguageEngine().ChangeLanguage(form.get(), QStringLiteral("Deutsch"));
    QCOMPARE(button->text(), QStringLiteral("&Sichern"));
    QCOMPARE(label->text(), QStringLiteral("Hinweis"));

    // Keys the new language lacks keep the previous language's text, not the design text.
    modLanguages::LanguageEngine().ChangeLanguage(form.get(), QStringLiteral("Français"));
    QCOMPARE(button->text(), QStringLiteral("&Sauvegarder"));
    QCOMPARE(label->text(), QStringLiteral("Hinweis"));
    QCOMPARE(modLanguages::CurrentLanguage(), QStringLiteral("Français"));

    // A language the file lacks keeps the previous lines in force.
    modLanguages::LanguageEngine().ChangeLanguage(form.get(), QStringLiteral("Deutsch"));
    QCOMPARE(button->text(), QStringLiteral("&Sichern"));
    modLanguages::LanguageEngine().ChangeLanguage(form.get(), QStringLiteral("Klingon"));
    // The name asked for is recorded although the file has no such group, while captions still
    // come from the German lines. The matching row in loadLanguage_data() ends with "English"
    // instead, because no captions are loaded there beforehand.
    QCOMPARE(modLanguages::CurrentLanguage(), QStringLiteral("Klingon"));
    QCOMPARE(modLanguages::LanguageEngine().getCaption(QStringLiteral("FRMMAIN_LBLINFO")), QStringLiteral("Hinweis"));
}

void TestLanguages::pathHelpers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("trimmed");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("name alone") << QStringLiteral("Localization.txt") << QStringLiteral("Localization.txt");
    QTest::newRow("full path") << QStringLiteral("/opt/korvane/Localization.txt") << QStringLiteral("Localization.txt");
    QTest::newRow("folder") << QStringLiteral("/opt/korvane/") << QString();
}

void TestLanguages::pathHelpers()
{
    QFETCH(QString, path);
    QFETCH(QString, trimmed);
    testsupport::TestHome home;
    clsLanguages engine;
    // Keeps what follows the last separator: a bare name comes back whole, and a path that ends in
    // a separator gives an empty text.
    QCOMPARE(engine.LangTrimPath(path), trimmed);

    home.write(QStringLiteral("Localization.txt"), "x");
    QVERIFY(engine.LangFileExists(home.file(QStringLiteral("Localization.txt"))));
    // Only an existing file with exactly this name counts. Another spelling, a folder, a pattern
    // and an empty path are all refused; CFileInfo, by contrast, does expand patterns.
    QVERIFY(!engine.LangFileExists(home.file(QStringLiteral("localization.TXT"))));
    QVERIFY(!engine.LangFileExists(home.path()));
    QVERIFY(!engine.LangFileExists(home.file(QStringLiteral("*.txt"))));
    QVERIFY(!engine.LangFileExists(QString()));
}

void TestLanguages::exportWritesOneEnglishGroup()
{
    testsupport::TestHome home;
    modLanguages::RegisterDefaultMessages();
    // An older file with two groups is in place, so the checks can show that the export replaces
    // it and does not add to it.
    home.write(QStringLiteral("Localization.txt"),
               translationFile({group(QStringLiteral("Deutsch"), {item(QStringLiteral("X"), QStringLiteral("y"))}),
                                group(QStringLiteral("English"), {item(QStringLiteral("X"), QStringLiteral("y"))})}));
    std::unique_ptr<QWidget> main = makeForm(QStringLiteral("frmMain"));
    // This makes the main window a loaded one before the export runs, so its items come first in
    // the file.
    modLanguages::LanguageEngine().ChangeLanguage(main.get(), QStringLiteral("English"));
    // Registered in another order than the export loads them; one name is never registered.
    int prefsLoads = 0;
    // The factory is called only when the export needs the window. Counting the calls shows that
    // the second export uses the window made by the first.
    modLanguages::RegisterFormFactory(QStringLiteral("frmPrefs2"), [&prefsLoads] {
        ++prefsLoads;
        auto *form = new QWidget;
        form->setObjectName(QStringLiteral("frmPrefs2"));
        form->setWindowTitle(QStringLiteral("Preferences"));
        return form;
    });
    modLanguages::RegisterFormFactory(QStringLiteral("frmAbout"), makeAbout);

    modLanguages::LanguageEngine().makeLocalizationFile();
    modLanguages::LanguageEngine().makeLocalizationFile(); // loaded windows are not loaded again
    QCOMPARE(prefsLoads, 1);

    const QByteArray bytes = home.read(QStringLiteral("Localization.txt"));
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY(bytes.endsWith("</XML_DIZ_INFO>\r\n"));
    // The German group is gone: whoever exports over a translated file loses the translations in
    // it.
    QVERIFY(!bytes.contains("Deutsch"));
    QStringList lines = QString::fromUtf8(bytes).split(kCrLf);
    // The file ends with a line break, so the split leaves an empty piece at the end. It is
    // removed to make the counting from the end below come out right.
    QCOMPARE(lines.takeLast(), QString());

    const QStringList head = lines.mid(0, 9);
    // Of the nine head lines, the first seven are compared whole. The long description at index 7
    // is checked by its length and both ends, and index 8 opens the items.
    QCOMPARE(head.mid(0, 8 - 1),
             QStringList({QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
                          QStringLiteral("<XML_DIZ_INFO>"),
                          QStringLiteral("\t<LOCALIZATION_FILE_INFO>"),
                          QStringLiteral("\t\t<LOCALIZATION_FILE_VERSION>1.0</LOCALIZATION_FILE_VERSION>"),
                          QStringLiteral("\t</LOCALIZATION_FILE_INFO>"),
                          QStringLiteral("<LANGUAGE_GROUP xml:lang=\"en\">"),
                          QStringLiteral("\t<LANGUAGE_NAME>English</LANGUAGE_NAME>")}));
    // One tab and 744 characters from the opening tag to the closing tag, so a changed word in the
    // middle is noticed if it alters the length.
    QCOMPARE(head.at(7).size(), 1 + 744);
    QVERIFY(head.at(7).startsWith(QStringLiteral("\t<DESCRIPTION>This file contains various translations")));
    QVERIFY(head.at(7).endsWith(QStringLiteral("in the Languages window.</DESCRIPTION>")));
    QCOMPARE(head.at(8), QStringLiteral("\t<TRANSLATION_ITEMS>"));
    QCOMPARE(lines.mid(lines.size() - 3),
             QStringList({QStringLiteral("\t</TRANSLATION_ITEMS>"),
                          QStringLiteral("</LANGUAGE_GROUP>"),
                          QStringLiteral("</XML_DIZ_INFO>")}));

    // Leaves out the 9 head lines and the 3 closing lines, 12 in all.
    const QStringList items = lines.mid(9, lines.size() - 12);
    // The main window first, in its own order of controls, then the loaded windows in load order.
    const QStringList mainItems = {
        QStringLiteral("\t\t<FRMMAIN_MNUFILE0>&File</FRMMAIN_MNUFILE0>"),
        QStringLiteral("\t\t<FRMMAIN_MNUTOOLS0>&Tools</FRMMAIN_MNUTOOLS0>"),
        QStringLiteral("\t\t<FRMMAIN_MNUFILEEXIT0>E&xit</FRMMAIN_MNUFILEEXIT0>"),
        QStringLiteral("\t\t<FRMMAIN_MNUTOOLSITEM0>Tool 0</FRMMAIN_MNUTOOLSITEM0>"),
        QStringLiteral("\t\t<FRMMAIN_MNUTOOLSITEM1>Tool 1</FRMMAIN_MNUTOOLSITEM1>"),
        QStringLiteral("\t\t<FRMMAIN_MNUTOOLSITEM2>Tool 2</FRMMAIN_MNUTOOLSITEM2>"),
        QStringLiteral("\t\t<FRMMAIN_LBLINFO>Design label</FRMMAIN_LBLINFO>"),
        QStringLiteral("\t\t<FRMMAIN_LBLARR>Array 0</FRMMAIN_LBLARR>"),
        QStringLiteral("\t\t<FRMMAIN_LBLARR>Array 1</FRMMAIN_LBLARR>"),
        QStringLiteral("\t\t<FRMMAIN_CMDBACKUP>&Backup</FRMMAIN_CMDBACKUP>"),
        QStringLiteral("\t\t<FRMMAIN_FRABOX>Design frame</FRMMAIN_FRABOX>"),
        QStringLiteral("\t\t<FRMMAIN_CHKOPTION>Design check</FRMMAIN_CHKOPTION>"),
        QStringLiteral("\t\t<FRMMAIN_OPTTYPE0>Option 0</FRMMAIN_OPTTYPE0>"),
        QStringLiteral("\t\t<FRMMAIN_OPTTYPE1>Option 1</FRMMAIN_OPTTYPE1>"),
        QStringLiteral("\t\t<FRMMAIN_TSMENU_TABS1>Tab 1</FRMMAIN_TSMENU_TABS1>"),
        QStringLiteral("\t\t<FRMMAIN_TSMENU_TABS2>Tab 2</FRMMAIN_TSMENU_TABS2>"),
        QStringLiteral("\t\t<FRMMAIN_TSMENU_TABS3>Tab 3</FRMMAIN_TSMENU_TABS3>"),
        QStringLiteral("\t\t<FRMMAIN_LSTBACKUPSET_COL1>Name</FRMMAIN_LSTBACKUPSET_COL1>"),
        QStringLiteral("\t\t<FRMMAIN_LSTBACKUPSET_COL2>Item type</FRMMAIN_LSTBACKUPSET_COL2>"),
        QStringLiteral("\t\t<FRMMAIN_LSTBACKUPSET_COL3>Last run time</FRMMAIN_LSTBACKUPSET_COL3>"),
        QStringLiteral("\t\t<FRMMAIN_CAPTION>Design title</FRMMAIN_CAPTION>"),
        QStringLiteral("\t\t<FRMABOUT_LBLVERSION>Version 1</FRMABOUT_LBLVERSION>"),
        QStringLiteral("\t\t<FRMABOUT_CMDOK>&OK</FRMABOUT_CMDOK>"),
        QStringLiteral("\t\t<FRMABOUT_CAPTION>About</FRMABOUT_CAPTION>"),
        QStringLiteral("\t\t<FRMPREFS2_CAPTION>Preferences</FRMPREFS2_CAPTION>"),
    };
    // Within a window the menus come first, then their actions, then the other controls, and the
    // window title last. The two array labels are written under the same key, and reading takes
    // the first of them. The toolbar action and the folder tree must not appear at all. The About
    // window comes before the preferences although it was registered later, so the export sets the
    // load order.
    QCOMPARE(items.mid(0, mainItems.size()), mainItems);

    // Then every message once, in slot order, texts as held (placeholders and all, line breaks
    // spanning lines).
    const QStringList messages = items.mid(mainItems.size());
    // The text holds a line break, so this item has no closing tag on its first line and goes on
    // in the next one.
    QCOMPARE(messages.first(),
             QStringLiteral("\t\t<MSG_INVALID_NAME>Please specify a non-empty, unique backup set name."));
    QVERIFY(messages.contains(QStringLiteral("\t\t<MSG_CAPTION>[ProgramName] by [CompanyName]</MSG_CAPTION>")));
    QCOMPARE(messages.last(),
             QStringLiteral("\t\t<MSG_OLDER_FILE2>Do you want to overwrite the existing file?</MSG_OLDER_FILE2>"));
    QStringList ids;
    for (const QString &line : messages) {
        // Only a line that opens an item has two tabs and a bracket in front; the further lines of
        // a longer message are passed over. The id starts at position 3: in the line for MSG_SIZE
        // the closing bracket is at 11, which gives 11 - 3 = 8 characters.
        if (line.startsWith(QLatin1String("\t\t<"))) {
            ids << line.mid(3, line.indexOf(QLatin1Char('>')) - 3);
        }
    }
    // Slots 0 to 81 give 82 messages, the same end that defaultMessages() checks. A message
    // missing from the export or written twice would show up here.
    QCOMPARE(ids.size(), 82);
    QCOMPARE(ids.removeDuplicates(), 0);

    // The windows from the factories have no other owner, so the test deletes them. The main
    // window belongs to the unique_ptr and would be deleted twice without this condition.
    for (QWidget *form : modLanguages::LoadedForms()) {
        if (form != main.get()) {
            delete form;
        }
    }
}

void TestLanguages::exportReadsBack()
{
    testsupport::TestHome home;
    modLanguages::RegisterDefaultMessages();
    std::unique_ptr<QWidget> exported = makeForm(QStringLiteral("frmMain"));
    // The texts are changed before the export, so that they differ from the design texts a new
    // window starts with. Finding them there later means that they came through the file.
    exported->findChild<QPushButton *>(QStringLiteral("cmdBackup"))->setText(QStringLiteral("Back up &now"));
    exported->findChild<QTreeWidget *>(QStringLiteral("lstBackupSet"))
        ->headerItem()
        ->setText(1, QStringLiteral("Kind"));
    exported->setWindowTitle(QStringLiteral("Ünïcode title"));
    // Enters the window for the export without translating it, which ChangeLanguage() would do as
    // well.
    modLanguages::NoteFormLoaded(exported.get());
    modLanguages::LanguageEngine().setMessage(QStringLiteral("MSG_X"), QStringLiteral("see [website]"));
    modLanguages::LanguageEngine().makeLocalizationFile();

    // A fresh engine and a window with its design captions take the exported ones back.
    modLanguages::CreateLanguageEngine();
    modLanguages::RegisterDefaultMessages();
    // Registered with a different text on purpose: the exported one has to replace it.
    modLanguages::LanguageEngine().setMessage(QStringLiteral("MSG_X"), QStringLiteral("other"));
    std::unique_ptr<QWidget> fresh = makeForm(QStringLiteral("frmMain"));
    // The export holds the design text for this label, so it is changed here; otherwise the check
    // below would pass even if nothing were applied.
    fresh->findChild<QLabel *>(QStringLiteral("lblInfo"))->setText(QStringLiteral("changed"));
    // The new window has the same object name as the exported one and therefore the same keys. The
    // export wrote its group as English, so that is the language to ask for.
    modLanguages::LanguageEngine().ChangeLanguage(fresh.get(), QStringLiteral("English"));

    // The ampersand is written and read without escaping, so the shortcut letter survives the
    // round trip.
    QCOMPARE(fresh->findChild<QPushButton *>(QStringLiteral("cmdBackup"))->text(), QStringLiteral("Back up &now"));
    QCOMPARE(fresh->findChild<QLabel *>(QStringLiteral("lblInfo"))->text(), QStringLiteral("Design label"));
    // Column 1 was written as COL2 and comes back to the same place, so writing and reading count
    // the columns alike.
    QCOMPARE(headerTexts(fresh->findChild<QTreeWidget *>(QStringLiteral("lstBackupSet"))).at(1),
             QStringLiteral("Kind"));
    QCOMPARE(fresh->windowTitle(), QStringLiteral("Ünïcode title"));
    // The file holds "see [website]" as registered. The address is filled in and the first letter
    // raised only at lookup, so an exported file does not fix the branding of the moment.
    QCOMPARE(modLanguages::LanguageEngine().getMessages(QStringLiteral("MSG_X")),
             QStringLiteral("See ") + modTrevisol::branding().WebsiteText);
}

QTEST_MAIN(TestLanguages)
#include "tst_languages.moc"
