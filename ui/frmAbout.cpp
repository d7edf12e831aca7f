/*
 * Fills a dialog in its constructor from the branding values and the language engine, then waits
 * for a left click on the web site label, which an event filter catches. The click puts a request
 * into the shared state and loads another form by name.
 */
#include "ui/frmAbout.h"
#include "ui_frmAbout.h"

#include <QMouseEvent>

#include "core/MainWindowLink.h"
#include "core/SharedState.h"
#include "core/clsLanguages.h"
#include "core/modLanguages.h"
#include "core/modTrevisol.h"
#include "ui/BrandPicture.h"
#include "ui/frmWebsite.h"

namespace
{

constexpr char kFormName[] = "frmAbout";
constexpr int kPictureSize = 64;

} // namespace

frmAbout::frmAbout(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::frmAbout>())
{
    m_ui->setupUi(this);
    setObjectName(QLatin1String(kFormName));
    setAttribute(Qt::WA_DeleteOnClose);

    const modTrevisol::Branding &brand = modTrevisol::branding();
    clsLanguages &engine = modLanguages::LanguageEngine();
    setWindowTitle(engine.getMessages(QStringLiteral("MSG_ABOUT")) + brand.ProductNameText);
    // The label texts are set after this call, so the brand values replace whatever it writes
    // there.
    engine.ChangeLanguage(this, modLanguages::CurrentLanguage());

    m_ui->picLogo->setPixmap(ui::BrandPicture(kPictureSize));
    m_ui->Label1->setText(brand.ProductNameText);
    QFont heading = m_ui->Label1->font();
    heading.setBold(true);
    // Scales the size the label already has: 10 points become 14.
    heading.setPointSizeF(heading.pointSizeF() * 1.4);
    m_ui->Label1->setFont(heading);
    m_ui->lblCompany->setText(brand.CompanyNameText);
    m_ui->lblVersion->setText(QString::number(brand.MajorVersion) + QLatin1Char('.')
                              + QString::number(brand.MinorVersion));
    m_ui->lblWebsite->setText(brand.WebsiteText);
    m_ui->lblWebsite->setCursor(Qt::PointingHandCursor);
    m_ui->lblWebsite->installEventFilter(this);
}

frmAbout::~frmAbout() = default;

void frmAbout::RegisterFactory()
{
    modLanguages::RegisterFormFactory(QLatin1String(kFormName), [] {
        return new frmAbout(core::mainWindowLink().window());
    });
}

bool frmAbout::eventFilter(QObject *watched, QEvent *event)
{
    // The type is tested before the cast, which is valid only for a mouse event. Returning true
    // ends the release here; other events go on to QDialog.
    if (watched == m_ui->lblWebsite && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        lblWebsite_Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void frmAbout::lblWebsite_Click()
{
    // LoadForm gets only a form name, so the request must be in the shared state before the call.
    core::shared().WebsiteRequest = QLatin1String(frmWebsite::kWebsiteRequest);
    modLanguages::LoadForm(QLatin1String(frmWebsite::kFormName));
}
