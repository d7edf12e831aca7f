/*
 * Walks the loaded forms page by page and gathers the Alt letters of the widgets visible on each
 * page, keyed by letter with their owners as values. A letter with several owners becomes a line
 * of one report, and the test fails only at the end, so a single run names all the clashes it met.
 * Menu titles compete with the widgets of the page, while the items inside a menu compete only
 * with each other. Forms must be registered, loaded and noted before the walk, which sees just
 * what LoadedForms returns.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>

#include "app/FtpHooks.h"
#include "app/frmMain.h"
#include "core/modLanguages.h"
#include "core/testsupport/TestHome.h"
#include "editor/EditorForms.h"
#include "engine/ProcessingLauncher.h"
#include "restore/RestoreWindows.h"
#include "ui/ChromeForms.h"

namespace
{

// Gives the letter after the first single ampersand, in upper case so that "&file" and "&File"
// clash, or a null QChar if there is none. "Save && E&xit" gives X.
QChar mnemonicOf(const QString &text)
{
    // Stopping one short of the end keeps at(i + 1) in range: an empty text never enters the loop
    // and a trailing ampersand counts as no letter.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) == u'&') {
            if (text.at(i + 1) == u'&') {
                // Steps over the second half of a doubled ampersand, which shows as a plain "&".
                // Without it "&&File" would wrongly give F.
                ++i;
                continue;
            }
            return text.at(i + 1).toUpper();
        }
    }
    return QChar();
}

// Every item of a menu the menu bar shows has an underlined letter, none claimed twice in its
// menu, so a keyboard user reaches each item with one key once the menu is open.
QStringList menuProblems(const QString &where, QAction *menuAction)
{
    QStringList problems;
    const QString title = menuAction->text();
    if (mnemonicOf(title).isNull()) {
        problems << where + QStringLiteral("menu \"%1\" has no underlined letter").arg(title);
    }
    // An action without a menu of its own has no items to weigh, so only its title is judged.
    if (menuAction->menu() == nullptr) {
        return problems;
    }
    QMultiHash<QChar, QString> seen;
    for (QAction *item : menuAction->menu()->actions()) {
        if (item->isSeparator() || !item->isVisible()) {
            continue;
        }
        const QChar m = mnemonicOf(item->text());
        if (m.isNull()) {
            problems << where
                            + QStringLiteral("item \"%1\" of \"%2\" has no underlined letter").arg(item->text(), title);
        } else {
            seen.insert(m, item->text());
        }
    }
    // uniqueKeys gives a letter once however many items own it, so three items on one letter make
    // one line naming all three.
    for (const QChar key : seen.uniqueKeys()) {
        if (seen.count(key) > 1) {
            problems << where + QStringLiteral("menu \"%1\" Alt+").arg(title) + key + QStringLiteral(": ")
                            + QStringList(seen.values(key)).join(QStringLiteral(" | "));
        }
    }
    return problems;
}

} // namespace

class TestMnemonics : public QObject
{
    Q_OBJECT
private slots:
    void underlinedLettersAreOnePerPage();
};

// An underlined letter claimed twice on one page of a window only moves the focus between its
// owners, so Alt and the letter never does the job. A menu bar claims the letters of all its
// menus, hidden ones too.
void TestMnemonics::underlinedLettersAreOnePerPage()
{
    testsupport::TestHome home;
    engine::ProcessingLauncher::install();
    ui::RegisterChromeForms();
    restore::install();
    editor::registerEditorForms();
    installFtpHooks();
    modLanguages::LoadAllForms();
    frmMain mainWindow;
    // The main window is made here, so it is noted by hand to be among the forms walked below.
    modLanguages::NoteFormLoaded(&mainWindow);
    QStringList report;
    for (QWidget *form : modLanguages::LoadedForms()) {
        form->show();
        QList<QTabWidget *> tabs = form->findChildren<QTabWidget *>();
        QList<QStackedWidget *> stacks = form->findChildren<QStackedWidget *>();
        // Tab widgets are asked for first because a QTabWidget keeps a QStackedWidget inside,
        // which findChildren returns too. Only the first one found is turned; a form with neither
        // counts as one page.
        const int pages = !tabs.isEmpty() ? tabs.first()->count() : !stacks.isEmpty() ? stacks.first()->count() : 1;
        for (int page = 0; page < pages; ++page) {
            if (!tabs.isEmpty()) {
                tabs.first()->setCurrentIndex(page);
            } else if (!stacks.isEmpty()) {
                stacks.first()->setCurrentIndex(page);
            }
            QMultiHash<QChar, QString> seen;
            for (QWidget *w : form->findChildren<QWidget *>()) {
                // Leaves out widgets on the pages not turned to, whose letters may be used again
                // there.
                if (!w->isVisibleTo(form)) {
                    continue;
                }
                QString text;
                if (auto *b = qobject_cast<QAbstractButton *>(w)) {
                    text = b->text();
                } else if (auto *l = qobject_cast<QLabel *>(w); l != nullptr && l->buddy() != nullptr) {
                    // A label's letter moves the focus to its buddy, so a label without one claims
                    // nothing.
                    text = l->text();
                } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
                    text = g->title();
                } else if (auto *t = qobject_cast<QTabWidget *>(w)) {
                    // Tabs stay reachable from whichever page is in front, so all their letters
                    // count on each page. They are inserted here directly; text stays empty and
                    // adds nothing below.
                    for (int i = 0; i < t->count(); ++i) {
                        const QChar m = mnemonicOf(t->tabText(i));
                        if (!m.isNull()) {
                            seen.insert(m, QStringLiteral("tab ") + t->tabText(i));
                        }
                    }
                } else if (auto *mb = qobject_cast<QMenuBar *>(w)) {
                    for (QAction *a : mb->actions()) {
                        const QChar m = mnemonicOf(a->text());
                        if (!m.isNull()) {
                            seen.insert(m, QStringLiteral("menu ") + a->text());
                        }
                        if (a->isVisible()) {
                            report << menuProblems(form->objectName() + QLatin1Char(' '), a);
                        }
                    }
                }
                const QChar m = mnemonicOf(text);
                if (!m.isNull()) {
                    seen.insert(m, w->objectName() + QStringLiteral(" ") + text);
                }
            }
            for (const QChar key : seen.uniqueKeys()) {
                if (seen.count(key) > 1) {
                    report << form->objectName() + QStringLiteral(" page %1 Alt+").arg(page) + key
                                  + QStringLiteral(": ") + QStringList(seen.values(key)).join(QStringLiteral(" | "));
                }
            }
        }
        form->hide();
    }
    QVERIFY2(report.isEmpty(), qPrintable(report.join(u'\n')));
}

QTEST_MAIN(TestMnemonics)
#include "tst_mnemonics.moc"
