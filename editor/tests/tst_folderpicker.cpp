/*
 * Selects a folder in the picker, confirms it and checks whether it arrives in the wizard's list.
 * The two windows are linked only by the name given to setCalledBy, so the wizard has to exist
 * before the button is clicked.
 */
#include <QDir>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include "editor/frmFilesAndDirectories.h"
#include "editor/frmWizard.h"
#include "editor/tests/EditorTestSupport.h"

using namespace editor;
using editortest::child;

namespace
{

QStringList entries(const QWidget *window)
{
    QStringList texts;
    const auto *tree = child<QTreeWidget>(window, "tvBackupList");
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        texts << tree->topLevelItem(i)->text(0);
    }
    return texts;
}

} // namespace

class TestFolderPicker final : public QObject
{
    Q_OBJECT

private slots:
    void chosenFolderGoesToTheCaller_data();
    void chosenFolderGoesToTheCaller();
};

void TestFolderPicker::chosenFolderGoesToTheCaller_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("calledBy");
    QTest::addColumn<bool>("added");
    QTest::newRow("a folder") << QStringLiteral("src/sub") << QStringLiteral("frmWizard") << true;
    QTest::newRow("the root is not handed on") << QStringLiteral("/") << QStringLiteral("frmWizard") << false;
    QTest::newRow("no caller") << QStringLiteral("src/sub") << QString() << false;
}

void TestFolderPicker::chosenFolderGoesToTheCaller()
{
    QFETCH(QString, folder);
    QFETCH(QString, calledBy);
    QFETCH(bool, added);
    editortest::Home home;
    QDir().mkpath(home.home().file(QStringLiteral("src/sub")));
    // Relative names are placed under the temporary home, where src/sub has just been created; the
    // leading slash marks the real root, which is used as it stands.
    const QString path = folder.startsWith(QLatin1Char('/')) ? folder : home.home().file(folder);

    frmWizard wizard;
    frmFilesAndDirectories picker;
    picker.setCalledBy(calledBy);
    auto *select = child<QPushButton>(&picker, "cmdSelectFolder");
    QVERIFY(!select->isEnabled());
    picker.selectFolder(path);
    QVERIFY(select->isEnabled());
    select->click();
    QCOMPARE(picker.result(), int(QDialog::Accepted));
    // An added folder is listed with a slash at its end. In the other two rows the picker is still
    // accepted, but the list stays empty.
    QCOMPARE(entries(&wizard), added ? QStringList{path + QLatin1Char('/')} : QStringList());
}

QTEST_MAIN(TestFolderPicker)
#include "tst_folderpicker.moc"
