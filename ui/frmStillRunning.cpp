#include "ui/frmStillRunning.h"
#include "ui_frmStillRunning.h"

#include <QFont>
#include <QTimer>

#include "core/MainWindowLink.h"
#include "core/Settings.h"
#include "core/clsLanguages.h"
#include "core/modLanguages.h"
#include "core/modTrevisol.h"

namespace
{

const QString kOn = QStringLiteral("1");

// Unloading the main window ends the program when "chkAlwaysExit" is "1"; the main window decides.
void unloadMainWindow()
{
    if (QWidget *main = core::mainWindowLink().window()) {
        main->close();
    }
}

} // namespace

frmStillRunning::frmStillRunning(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::frmStillRunning>())
{
    m_ui->setupUi(this);
    setObjectName(QLatin1String(kFormName));
    setAttribute(Qt::WA_DeleteOnClose);
    QFont heading = m_ui->Label1->font();
    heading.setBold(true);
    m_ui->Label1->setFont(heading);
    connect(m_ui->cmdOK, &QPushButton::clicked, this, &frmStillRunning::cmdOK_Click);

    modLanguages::LanguageEngine().ChangeLanguage(this, modLanguages::CurrentLanguage());
    // The caption starts with its verb; the program is its subject.
    m_ui->Label2->setText(modTrevisol::branding().ProductNameText + QLatin1Char(' ') + m_ui->Label2->text());

    if (core::Settings::get(core::Settings::Key::chkAlwaysExit) == kOn) {
        // The caller shows the window right after loading it: it must never reach the screen.
        // The main window's shutdown unloads every window, this one included, so it runs once
        // this load has returned.
        setAttribute(Qt::WA_DontShowOnScreen);
        QTimer::singleShot(0, this, [] {
            unloadMainWindow();
        });
        return;
    }
    setWindowTitle(modTrevisol::branding().ProductNameText
                   + modLanguages::LanguageEngine().getMessages(QStringLiteral("MSG_RUNNING1")));
}

frmStillRunning::~frmStillRunning() = default;

void frmStillRunning::RegisterFactory()
{
    modLanguages::RegisterFormFactory(QLatin1String(kFormName), [] {
        return new frmStillRunning;
    });
}

void frmStillRunning::cmdOK_Click()
{
    if (m_ui->chkNoShow->isChecked()) {
        core::Settings::set(core::Settings::Key::chkNoShow, kOn);
    }
    if (m_ui->chkAlwaysExit->isChecked()) {
        core::Settings::set(core::Settings::Key::chkAlwaysExit, kOn);
        unloadMainWindow();
    }
    modLanguages::UnloadForm(QLatin1String(kFormName));
}
