#include "restore/frmDecrypt.h"
#include "ui_frmDecrypt.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include "archive/modHEX.h"
#include "core/MainWindowLink.h"
#include "core/Prompts.h"
#include "core/WrappedText.h"
#include "core/modLanguages.h"
#include "restore/FormSupport.h"
#include "restore/RestoreChoice.h"

namespace
{

constexpr char kFormName[] = "frmDecrypt";
constexpr char kFilter[] = "Blowfish Files (*.bf)";
constexpr char kMissing[] = "Status: Zip file does not exist";
constexpr char kNotBf[] = "Status: The file name must end in \".bf\"";
constexpr char kKept[] = "Status: Nothing decrypted; the existing file was kept";
constexpr char kFailed[] = "Status: Could not decrypt ";
constexpr char kWrongPassword[] = ": the password is wrong or the file is damaged";

} // namespace

frmDecrypt::frmDecrypt(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::frmDecrypt>())
{
    m_ui->setupUi(this);
    restore::forms::prepare(this, kFormName);
    connect(m_ui->Command1, &QPushButton::clicked, this, &frmDecrypt::Command1_Click);
    connect(m_ui->Command2, &QPushButton::clicked, this, &frmDecrypt::Command2_Click);
}

frmDecrypt::~frmDecrypt() = default;

void frmDecrypt::RegisterFactory()
{
    modLanguages::RegisterFormFactory(QString::fromUtf8(kFormName), [] {
        return new frmDecrypt(core::mainWindowLink().window());
    });
}

QString frmDecrypt::statusText() const
{
    return m_status;
}

void frmDecrypt::setStatus(const QString &text)
{
    m_status = text;
    // A long file name in the status is broken over lines; unbroken it would widen the window
    // past the screen.
    m_ui->lblStatus->setText(core::breakableText(text));
    core::growToWrappedText(this);
    m_ui->lblStatus->repaint();
}

void frmDecrypt::Command1_Click()
{
    const QString file = core::FileDialogs::openFile(this, QString(), QString(), QString::fromUtf8(kFilter));
    if (!file.isEmpty()) {
        m_ui->Text1->setText(file);
    }
}

void frmDecrypt::Command2_Click()
{
    const QString source = m_ui->Text1->text();
    if (source.isEmpty() || QDir::isRelativePath(source)) {
        return;
    }
    const auto target = restore::decryptTarget(source);
    if (!target.ok()) {
        setStatus(QString::fromUtf8(kNotBf));
        return;
    }
    if (!QFileInfo(source).isFile()) {
        setStatus(QString::fromUtf8(kMissing));
        return;
    }
    // A link at the output name counts as a file there, dangling or not; the output replaces the
    // link itself, never the file it names.
    const QFileInfo existing(*target);
    if (existing.exists() || existing.isSymLink()) {
        if (restore::forms::askReplace(this, *target, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
            setStatus(QString::fromUtf8(kKept));
            return;
        }
    }
    setStatus(restore::forms::message("MSG_STATUS3"));
    // The window deletes itself when closed, and the decryption lets events through: a close
    // meanwhile leaves nobody to show the outcome to.
    const QPointer<frmDecrypt> self(this);
    const core::Status done =
        modHEX::BlowfishDecryptFile(source, *target, m_ui->Text3->text(), modHEX::DecryptedFile::Durable);
    if (self.isNull()) {
        return;
    }
    const QString name = QFileInfo(source).fileName();
    if (done) {
        setStatus(restore::forms::message("MSG_STATUS4") + name);
    } else if (done.error() == QLatin1String(modHEX::kSizeDescriptorError)) {
        setStatus(QString::fromUtf8(kFailed) + name + QString::fromUtf8(kWrongPassword));
    } else {
        setStatus(QString::fromUtf8(kFailed) + name + QStringLiteral(": ") + done.error());
    }
}
