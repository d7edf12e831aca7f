#include "restore/frmExtract.h"
#include "ui_frmExtract.h"

#include <QDir>
#include <QFileInfo>

#include "archive/cUnzip.h"
#include "core/MainWindowLink.h"
#include "core/Prompts.h"
#include "core/modGeneral.h"
#include "core/modLanguages.h"
#include "restore/FormSupport.h"
#include "restore/RestoreChoice.h"

namespace
{

constexpr char kFormName[] = "frmExtract";
constexpr char kFilter[] = "Zip Files (*.zip)";
constexpr char kMissing[] = "Status: Zip file does not exists";
constexpr char kFailed[] = "Status: Could not extract ";
constexpr char kRefused[] = "Refused (would leave the target folder): ";
constexpr char kUnsafeMark[] = "unsafe entry";

} // namespace

frmExtract::frmExtract(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::frmExtract>())
{
    m_ui->setupUi(this);
    restore::forms::prepare(this, kFormName);
    connect(m_ui->Command1, &QPushButton::clicked, this, &frmExtract::Command1_Click);
    connect(m_ui->Command2, &QPushButton::clicked, this, &frmExtract::Command2_Click);
}

frmExtract::~frmExtract() = default;

void frmExtract::RegisterFactory()
{
    modLanguages::RegisterFormFactory(QString::fromUtf8(kFormName), [] {
        return new frmExtract(core::mainWindowLink().window());
    });
}

QString frmExtract::statusText() const
{
    return m_ui->lblStatus->text();
}

void frmExtract::setStatus(const QString &text)
{
    m_ui->lblStatus->setText(text);
    m_ui->lblStatus->repaint();
}

void frmExtract::Command1_Click()
{
    const QString file = core::FileDialogs::openFile(this, QString(), QString(), QString::fromUtf8(kFilter));
    if (file.isEmpty()) {
        return;
    }
    m_ui->Text1->setText(file);
    m_ui->Text2->setText(restore::extractTarget(file));
}

void frmExtract::Command2_Click()
{
    const QString archive = m_ui->Text1->text();
    const QString target = m_ui->Text2->text();
    // Relative names would depend on the program's working folder.
    if (archive.isEmpty() || target.isEmpty() || QDir::isRelativePath(archive) || QDir::isRelativePath(target)) {
        return;
    }
    if (!QFileInfo(archive).isFile()) {
        setStatus(QString::fromUtf8(kMissing));
        return;
    }
    modGeneral::MakeFolderTree(target);
    cUnzip unzip;
    unzip.setZipFile(archive);
    unzip.setUnzipFolder(target);
    unzip.setUseFolderNames(true);
    QStringList refused;
    connect(&unzip, &cUnzip::Progress, this, [&refused](qint32, const QString &text) {
        if (text.contains(QLatin1String(kUnsafeMark))) {
            refused << text.trimmed();
        }
    });
    setStatus(restore::forms::message("MSG_STATUS1"));
    const bool done = unzip.Unzip();
    const QString name = QFileInfo(archive).fileName();
    QString status =
        done ? QString(restore::forms::message("MSG_STATUS2") + name) : QString(QString::fromUtf8(kFailed) + name);
    for (const QString &entry : std::as_const(refused)) {
        status += QLatin1Char('\n') + QString::fromUtf8(kRefused) + entry;
    }
    setStatus(status);
}
