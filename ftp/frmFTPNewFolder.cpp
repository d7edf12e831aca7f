/*
 * Asks for a folder name and keeps it only once it has passed validation. The event filter tidies
 * the text field as focus comes and goes, while the Create button checks the text and closes the
 * prompt. The stored name is written just before accepting, so closing the prompt any other way
 * leaves it empty.
 */
#include "ftp/frmFTPNewFolder.h"
#include "ui_frmFTPNewFolder.h"

#include <QEvent>
#include <QTimer>

#include "core/Prompts.h"
#include "core/SharedState.h"
#include "core/clsLanguages.h"
#include "core/modLanguages.h"
#include "ftp/FtpBrowser.h"

frmFTPNewFolder::frmFTPNewFolder(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::frmFTPNewFolder>())
{
    m_ui->setupUi(this);
    modLanguages::LanguageEngine().ChangeLanguage(this, modLanguages::CurrentLanguage());
    m_ui->txtFolderName->installEventFilter(this);
    connect(m_ui->cmdCreate, &QPushButton::clicked, this, &frmFTPNewFolder::cmdCreate_Click);
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, &frmFTPNewFolder::cmdCancel_Click);
}

frmFTPNewFolder::~frmFTPNewFolder() = default;

bool frmFTPNewFolder::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->txtFolderName) {
        if (event->type() == QEvent::FocusIn) {
            // After the click that gave the focus, which would place the cursor instead.
            QTimer::singleShot(0, m_ui->txtFolderName, &QLineEdit::selectAll);
        } else if (event->type() == QEvent::FocusOut) {
            m_ui->txtFolderName->setText(m_ui->txtFolderName->text().trimmed());
        }
    }
    // The event is passed on, so the field still does its own focus handling.
    return QDialog::eventFilter(watched, event);
}

void frmFTPNewFolder::cmdCreate_Click()
{
    // Trimmed again because the button can be triggered from the keyboard while the field still
    // has focus.
    const QString name = m_ui->txtFolderName->text().trimmed();
    if (!ftp::FtpBrowser::validFolderName(name)) {
        core::MessageBox::show(this,
                               core::MessageBox::Icon::Warning,
                               core::shared().AppTitle,
                               modLanguages::LanguageEngine().getMessages(QStringLiteral("MSG_INVALID_FOLDER_NAME")));
        // The prompt stays open with the text in place for correction.
        return;
    }
    m_folderName = name;
    accept();
}

void frmFTPNewFolder::cmdCancel_Click()
{
    m_folderName.clear();
    reject();
}
