/*
 * Moves a set's archive options between a BackupSetRecord and the page's controls, and keeps those
 * controls consistent while the user works. Signals from the mode buttons, the name box, the
 * protection list and the password boxes lead to small handlers that enable controls, correct the
 * name or compare the passwords. The comparison is kept in m_passwordsMatch, which validate reads
 * later. validate and fillRecord are separate steps: fillRecord stores what the controls hold
 * without checking it.
 */
#include "editor/ArchivePage.h"
#include "ui_ArchivePage.h"

#include <QEvent>

#include "editor/PageSupport.h"
#include "editor/SetPageRules.h"

namespace editor
{
namespace
{

// No control on the page shows this value; fillRecord writes it whatever the record held before.
const QString kQuality = QStringLiteral("5");
// Serves both as the ProtectData value and as the row in cmbProtection, so the list's order must
// keep this entry at index 1.
constexpr int kBlowfish = 1;

} // namespace

ArchivePage::ArchivePage(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::ArchivePage>())
{
    m_ui->setupUi(this);
    // toggled also fires for the button being switched off, so the handler asks the buttons for
    // their state instead of relying on the signal.
    for (QRadioButton *option : {m_ui->optCompressionType_0, m_ui->optCompressionType_1, m_ui->optCompressionType_2}) {
        connect(option, &QRadioButton::toggled, this, &ArchivePage::optCompressionType_Click);
    }
    // textEdited reports the user's typing only. Names set by proposeZipName or loadRecord are not
    // corrected here, and the handler's own setText does not call it again.
    connect(m_ui->txtZIPName, &QLineEdit::textEdited, this, &ArchivePage::txtZIPName_Edited);
    m_ui->txtZIPName->installEventFilter(this);
    connect(m_ui->cmbProtection, &QComboBox::currentIndexChanged, this, &ArchivePage::cmbProtection_Click);
    connect(m_ui->txtBFPassword, &QLineEdit::textChanged, this, &ArchivePage::ValidatePassword);
    connect(m_ui->txtBFConfirmation, &QLineEdit::textChanged, this, &ArchivePage::ValidatePassword);
    for (QLineEdit *box : {m_ui->txtZIPName, m_ui->txtBFPassword, m_ui->txtBFConfirmation}) {
        selectAllOnFocus(box);
    }
    // Connecting emits nothing, so the handler is run once by hand to match the controls to the
    // initial choice.
    cmbProtection_Click(m_ui->cmbProtection->currentIndex());
}

ArchivePage::~ArchivePage() = default;

void ArchivePage::proposeZipName(const QString &itemName)
{
    if (m_ui->txtZIPName->text().isEmpty()) {
        m_ui->txtZIPName->setText(zipNameForSet(itemName));
    }
}

void ArchivePage::loadRecord(const core::BackupSetRecord &record)
{
    QRadioButton *options[] = {m_ui->optCompressionType_0, m_ui->optCompressionType_1, m_ui->optCompressionType_2};
    // A stored mode outside 0 to 2 would index past the array; 7, for instance, selects mode 0.
    options[record.Compression >= 0 && record.Compression <= 2 ? record.Compression : 0]->setChecked(true);
    m_ui->cmbProtection->setCurrentIndex(record.ProtectData == kBlowfish ? kBlowfish : 0);
    // Each setText triggers ValidatePassword. Loading "abc" into empty boxes gives a mismatch
    // after this line and a match after the next.
    m_ui->txtBFPassword->setText(record.BFPassword);
    m_ui->txtBFConfirmation->setText(record.BFPassword);
    m_ui->txtZIPName->setText(record.ZIPName);
}

void ArchivePage::fillRecord(core::BackupSetRecord &record) const
{
    const bool encrypted = m_ui->cmbProtection->currentIndex() == kBlowfish;
    record.Compression = static_cast<qint16>(compression());
    record.ProtectData = encrypted ? kBlowfish : 0;
    // The boxes keep their text when encryption is switched off, so the password has to be dropped
    // here.
    record.BFPassword = encrypted ? m_ui->txtBFPassword->text() : QString();
    record.ZIPName = m_ui->txtZIPName->text();
    record.Quality = kQuality;
}

// A set is never encrypted with an empty password, nor with one the user mistyped once.
bool ArchivePage::validate()
{
    if (m_ui->txtZIPName->text().isEmpty()) {
        return refuse(this, QStringLiteral("MSG_INVALID_ZIP_FILE"));
    }
    if (m_ui->cmbProtection->currentIndex() != kBlowfish) {
        return true;
    }
    // With a mismatch ruled out first, testing one box for emptiness covers both: "abc" and ""
    // stop here, two empty boxes at the next check.
    if (!m_passwordsMatch) {
        return refuse(this, QStringLiteral("MSG_INVALID_PASSWORD"));
    }
    if (m_ui->txtBFPassword->text().isEmpty()) {
        return refuse(this, QStringLiteral("MSG_ENTER_PASSWORD"));
    }
    return true;
}

bool ArchivePage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->txtZIPName && event->type() == QEvent::FocusOut) {
        txtZIPName_LostFocus();
    }
    // The event is passed on, so the line edit still does its own focus handling.
    return QWidget::eventFilter(watched, event);
}

int ArchivePage::compression() const
{
    if (m_ui->optCompressionType_1->isChecked()) {
        return 1;
    }
    return m_ui->optCompressionType_2->isChecked() ? 2 : 0;
}

void ArchivePage::optCompressionType_Click()
{
    // Outside mode 1 the disabled box keeps its text, which validate still requires and fillRecord
    // still stores.
    m_ui->txtZIPName->setEnabled(compression() == 1);
}

void ArchivePage::txtZIPName_Edited(const QString &text)
{
    const QString typed = zipNameTyped(text);
    if (typed != text) {
        // setText moves the cursor to the end, which would throw the user out of the middle of a
        // name, so the position is saved and set again.
        const int cursor = m_ui->txtZIPName->cursorPosition();
        m_ui->txtZIPName->setText(typed);
        m_ui->txtZIPName->setCursorPosition(cursor);
    }
}

void ArchivePage::txtZIPName_LostFocus()
{
    const QString left = zipNameLeft(m_ui->txtZIPName->text());
    if (left != m_ui->txtZIPName->text()) {
        m_ui->txtZIPName->setText(left);
    }
}

void ArchivePage::cmbProtection_Click(int index)
{
    const bool encrypted = index == kBlowfish;
    for (QWidget *control : {static_cast<QWidget *>(m_ui->txtBFPassword),
                             static_cast<QWidget *>(m_ui->txtBFConfirmation),
                             static_cast<QWidget *>(m_ui->lblBFPassword),
                             static_cast<QWidget *>(m_ui->lblBFConfirmation)}) {
        control->setEnabled(encrypted);
    }
    m_ui->lblPasswordMatch->setVisible(encrypted);
    ValidatePassword();
}

void ArchivePage::ValidatePassword()
{
    const QString password = m_ui->txtBFPassword->text();
    const QString confirmation = m_ui->txtBFConfirmation->text();
    // Kept up to date even while encryption is off; validate looks at it only with encryption on.
    m_passwordsMatch = password == confirmation;
    QPalette colours = m_ui->lblPasswordMatch->palette();
    colours.setColor(QPalette::WindowText, m_passwordsMatch ? QColor(0x00, 0x80, 0x00) : QColor(0xC0, 0x00, 0x00));
    m_ui->lblPasswordMatch->setPalette(colours);
}

} // namespace editor
