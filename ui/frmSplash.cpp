#include "ui/frmSplash.h"
#include "ui_frmSplash.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "core/Settings.h"
#include "core/modLanguages.h"
#include "core/modTrevisol.h"
#include "ui/BrandPicture.h"

namespace
{

constexpr char kFormName[] = "frmSplash";
constexpr int kTickMs = 2;
constexpr int kStep = 2;
// The counter's value before the last tick: 75 ticks in all.
constexpr qint16 kLastValue = 148;
constexpr int kPictureSize = 96;

} // namespace

frmSplash::frmSplash(OpenMainWindow openMainWindow, QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
    , Timer2(new QTimer(this))
    , m_ui(std::make_unique<Ui::frmSplash>())
    , m_openMainWindow(std::move(openMainWindow))
{
    m_ui->setupUi(this);
    setObjectName(QLatin1String(kFormName));
    setAttribute(Qt::WA_StyledBackground);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(kTickMs);
    connect(Timer2, &QTimer::timeout, this, &frmSplash::Timer2_Timer);
    // Never translated, yet loaded: the shutdown unloads it by name.
    modLanguages::NoteFormLoaded(this);
}

frmSplash::~frmSplash() = default;

void frmSplash::Form_Load()
{
    intTemp = 0;
    modTrevisol::LoadBranding();
    const modTrevisol::Branding &brand = modTrevisol::branding();
    m_ui->picLogo->setPixmap(ui::BrandPicture(kPictureSize));
    m_ui->lblProduct->setText(brand.ProductNameText);
    m_ui->lblVersion->setText(QString::number(brand.MajorVersion) + QLatin1Char('.')
                              + QString::number(brand.MinorVersion));
    m_ui->lblCompany->setText(brand.CompanyNameText);

    if (core::Settings::get(core::Settings::Key::chkSplash) != QLatin1String("1")) {
        // Fixed at the size its contents ask for, in device-independent pixels. Merely sized
        // (adjustSize) and then moved, this frameless window at a scale factor other than 1 under
        // a window manager (seen with fluxbox on X) grew round after round to the largest window X
        // allows, and the main window never opened; a fixed size leaves nothing to negotiate.
        setFixedSize(sizeHint());
        if (const QScreen *display = QGuiApplication::primaryScreen()) {
            const QRect area = display->availableGeometry();
            move(area.center() - rect().center());
        }
        show();
    }
    Timer2->start();
}

void frmSplash::Timer2_Timer()
{
    const qint16 before = intTemp;
    intTemp = static_cast<qint16>(intTemp + kStep);
    if (before != kLastValue) {
        return;
    }
    Timer2->stop();
    if (m_openMainWindow) {
        m_openMainWindow();
    }
    hide();
}
