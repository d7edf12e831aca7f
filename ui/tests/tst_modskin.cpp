/*
 * Checks the Windows version test and the recolouring of controls in modSkin. Version cases go in
 * both as an argument and through a process-wide override, which is set back after each row. The
 * skin tests build small windows that are never shown and compare palettes before and after the
 * call.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

#include "core/modTrevisol.h"
#include "platform/SystemVersion.h"
#include "ui/modSkin.h"

using platform::WindowsVersion;

class TestModSkin : public QObject
{
    Q_OBJECT

private slots:
    void vistaTest_data();
    void vistaTest();
    void thisSystemIsNoVista();
    void recolourByControlKind();
    void applySkinWithoutSkinChangesNothing();
};

// The limit lies between 5.1 and 6.0. The first number is the system family, so 6.0 in family 1 is
// refused, and a failed query counts as no.
void TestModSkin::vistaTest_data()
{
    QTest::addColumn<std::optional<WindowsVersion>>("version");
    QTest::addColumn<bool>("vista");
    const struct
    {
        const char *name;
        std::optional<WindowsVersion> version;
        bool vista;
    } cases[] = {
        {"XP 5.1", WindowsVersion{2, 5, 1}, false},
        {"Vista 6.0", WindowsVersion{2, 6, 0}, true},
        {"10.0", WindowsVersion{2, 10, 0}, true},
        {"not the NT family", WindowsVersion{1, 6, 0}, false},
        {"failed query", std::nullopt, false},
    };
    for (const auto &c : cases) {
        QTest::newRow(c.name) << c.version << c.vista;
    }
}

void TestModSkin::vistaTest()
{
    QFETCH(std::optional<WindowsVersion>, version);
    QFETCH(bool, vista);
    QCOMPARE(modSkin::IsVistaOrLater(version), vista);
    platform::setWindowsVersionForTesting(version);
    QCOMPARE(modSkin::IsVistaOrLater(), vista);
    // The override outlasts this row, and thisSystemIsNoVista asks without an argument next.
    platform::setWindowsVersionForTesting(std::nullopt);
}

void TestModSkin::thisSystemIsNoVista()
{
    // Start at log-on is stored by the preferences themselves here.
    QVERIFY(!modSkin::IsVistaOrLater());
}

void TestModSkin::recolourByControlKind()
{
    QWidget window;
    auto *button = new QPushButton(&window);
    auto *field = new QLineEdit(&window);
    auto *caption = new QLabel(QStringLiteral("text"), &window);
    // A label with a picture gets the blue background, while one with text keeps its own; both are
    // QLabel, so the content decides.
    auto *picture = new QLabel(&window);
    QPixmap pixels(4, 4);
    pixels.fill(Qt::black);
    picture->setPixmap(pixels);
    const QColor captionBack = caption->palette().color(QPalette::Window);

    modSkin::RecolourControls(&window, Qt::red, Qt::green, Qt::blue, Qt::yellow);
    QCOMPARE(button->palette().color(QPalette::Button), QColor(Qt::red));
    QCOMPARE(field->palette().color(QPalette::Base), QColor(Qt::red));
    QCOMPARE(field->palette().color(QPalette::Text), QColor(Qt::green));
    QCOMPARE(picture->palette().color(QPalette::Window), QColor(Qt::blue));
    QCOMPARE(caption->palette().color(QPalette::Window), captionBack);
}

void TestModSkin::applySkinWithoutSkinChangesNothing()
{
    modTrevisol::LoadBranding();
    // The rest means something only while the loaded branding has no skin, so this is checked
    // first.
    QVERIFY(!modTrevisol::branding().SkinEnabled);
    QWidget window;
    window.resize(100, 50);
    auto *button = new QPushButton(&window);
    const QPalette before = button->palette();
    modSkin::ApplySkin(&window);
    QCOMPARE(button->palette(), before);
    // An empty mask means the window keeps its plain rectangular shape.
    QVERIFY(window.mask().isEmpty());
}

QTEST_MAIN(TestModSkin)
#include "tst_modskin.moc"
