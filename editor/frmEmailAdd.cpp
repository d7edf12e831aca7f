#include "editor/frmEmailAdd.h"
#include "ui_frmEmailAdd.h"

#include "core/Settings.h"
#include "core/clsLanguages.h"
#include "core/modLanguages.h"
#include "core/modTrevisol.h"
#include "editor/EditorHooks.h"
#include "editor/PageSupport.h"
#include "editor/SetPageRules.h"
#include "mail/MailMessage.h"
#include "mail/TestMail.h"

namespace
{

const QString kPlaceholderAddress = QStringLiteral("someone@example.com");
const QString kSubjectSuffix = QStringLiteral(" - Backup Files");
// A new row's body. The set file keeps one line per value, so the body is the design text
// without the line break that followed it: as the set file holds it, so the editor can save it.
const QString kDesignBody = QStringLiteral("Body");

} // namespace

frmEmailAdd::frmEmailAdd(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::frmEmailAdd>())
    , m_body(kDesignBody)
{
    m_ui->setupUi(this);
    modLanguages::LanguageEngine().ChangeLanguage(this, modLanguages::CurrentLanguage());
    m_ui->txtBody->setPlainText(m_body);
    connect(m_ui->txtEmail, &QLineEdit::textChanged, this, &frmEmailAdd::txtEmail_Change);
    m_ui->txtEmail->setText(core::Settings::get(core::Settings::Key::txtEmailTo, kPlaceholderAddress));
    m_ui->txtSub->setText(modTrevisol::branding().ProductNameText + kSubjectSuffix);

    m_ui->cmdSend->setEnabled(static_cast<bool>(editor::testMailSender()));
    connect(m_ui->cmdSend, &QPushButton::clicked, this, &frmEmailAdd::cmdSend_Click);
    connect(m_ui->cmdOK, &QPushButton::clicked, this, &frmEmailAdd::cmdOK_Click);
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

frmEmailAdd::~frmEmailAdd() = default;

void frmEmailAdd::LoadDetails(const editor::DestinationItem &item)
{
    m_ui->txtEmail->setText(item.field(0));
    m_ui->txtSub->setText(item.field(1));
    m_body = item.field(2);
    m_ui->txtBody->setPlainText(m_body);
}

// The test mail goes to the stored recipient, which this box keeps equal to its text.
void frmEmailAdd::txtEmail_Change(const QString &text)
{
    core::Settings::set(core::Settings::Key::txtEmailTo, text);
}

// A list no mail could go to is refused here, before a row holds it or anything is sent.
bool frmEmailAdd::recipientsSendable()
{
    if (const QString problem = MailMessage::RecipientProblem(m_ui->txtEmail->text()); !problem.isEmpty()) {
        editor::refuseText(this, problem);
        m_ui->txtEmail->setFocus();
        return false;
    }
    return true;
}

void frmEmailAdd::cmdSend_Click()
{
    if (!recipientsSendable()) {
        return;
    }
    if (const editor::TestMailSender &make = editor::testMailSender()) {
        if (modMail::TestMail *test = make(this)) {
            modMail::ShowTestMail(test, this, m_ui->lblTestStatus, m_ui->cmdSend);
        }
    }
}

void frmEmailAdd::cmdOK_Click()
{
    if (m_ui->txtEmail->text().trimmed().isEmpty()) {
        editor::refuse(this, QStringLiteral("MSG_EMAIL_DATA_NOT_COMPLETED"));
        return;
    }
    for (QLineEdit *box : {m_ui->txtEmail, m_ui->txtSub}) {
        if (!editor::isSafeDestinationField(box->text())) {
            editor::refuseText(this, editor::kUnsafeDestinationField);
            box->setFocus();
            return;
        }
    }
    if (!recipientsSendable()) {
        return;
    }
    m_item = editor::emailItem(m_ui->txtEmail->text(), m_ui->txtSub->text(), m_body);
    accept();
}
