#include "restore/frmExtract.h"
#include "ui_frmExtract.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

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
constexpr char kPartly[] = "Status: Not every file was extracted from ";
constexpr char kEncrypted[] = "Status: This file is encrypted: decrypt it with the File Decryptor first";
constexpr char kRefused[] = "Refused (would leave the target folder): ";
constexpr char kKept[] = "Kept (already there): ";
constexpr char kNotExtracted[] = "Not extracted: ";
constexpr char kCipherSuffix[] = ".bf";
// Marks of the reader's messages.
constexpr char kUnsafeMark[] = "unsafe entry";
constexpr char kSkipMark[] = "skipping: ";
constexpr char kExistsMark[] = "  (file exists)";
constexpr char kErrorMark[] = "error:  ";
constexpr char kWrittenMark[] = "inflating: ";

/// An entry's name (or a line naming one) as the status shows it: a control character in a name
/// would break the line or drive the terminal of whoever reads it, so it is written as "\xNN".
QString shown(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code < 0x20 || (code >= 0x7f && code < 0xa0)) {
            out += QStringLiteral("\\x%1").arg(static_cast<uint>(code), 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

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
    return m_ui->lblStatus->toPlainText();
}

void frmExtract::setStatus(const QString &text)
{
    // A box that scrolls: the list of files kept can be long.
    m_ui->lblStatus->setPlainText(text);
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
    if (archive.endsWith(QLatin1String(kCipherSuffix), Qt::CaseInsensitive)) {
        setStatus(QString::fromUtf8(kEncrypted));
        return;
    }
    modGeneral::MakeFolderTree(target);
    cUnzip unzip;
    unzip.setZipFile(archive);
    unzip.setUnzipFolder(target);
    unzip.setUseFolderNames(true);
    // An existing file is replaced only when the user says so; the ones kept are listed.
    unzip.setPromptToOverwrite(true);
    // Closing the window ends the extraction: nobody is left to answer its questions.
    bool closed = false;
    const QMetaObject::Connection closing = connect(this, &QDialog::finished, this, [&closed] {
        closed = true;
    });
    unzip.setCancelCheck([&closed, window = QPointer<frmExtract>(this)] {
        return closed || window.isNull();
    });
    // Files this extraction wrote. A later entry of the same name replaces such a file without a
    // question, as a restore keeps the last entry of a name: the question is only ever about a
    // file that was there before.
    QSet<QString> written;
    // Files the user chose to keep: a later entry of the same name keeps them too, unasked.
    QSet<QString> keptByAnswer;
    connect(&unzip, &cUnzip::OverwritePrompt, this, [&](const QString &file, qint32 &answer) {
        const QString path = QDir::fromNativeSeparators(file);
        if (written.contains(path)) {
            answer = ziplib::IDM_REPLACE_YES;
            return;
        }
        if (keptByAnswer.contains(path)) {
            answer = ziplib::IDM_REPLACE_NO;
            return;
        }
        switch (restore::forms::askReplace(this,
                                           file,
                                           QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No
                                               | QMessageBox::NoToAll)) {
        case QMessageBox::Yes:
            answer = ziplib::IDM_REPLACE_YES;
            break;
        case QMessageBox::YesToAll:
            answer = ziplib::IDM_REPLACE_ALL;
            break;
        case QMessageBox::NoToAll:
            answer = ziplib::IDM_REPLACE_NONE;
            break;
        default:
            answer = ziplib::IDM_REPLACE_NO;
            keptByAnswer.insert(path);
            break;
        }
    });
    QStringList refused;
    QStringList kept;
    QSet<QString> keptOnce;
    QStringList failed;
    connect(&unzip, &cUnzip::Progress, this, [&](qint32, const QString &text) {
        const QString line = text.trimmed();
        if (line.contains(QLatin1String(kUnsafeMark))) {
            refused << line;
        } else if (line.startsWith(QLatin1String(kSkipMark)) && text.contains(QLatin1String(kExistsMark))) {
            const QString file =
                line.mid(qsizetype(qstrlen(kSkipMark))).chopped(qsizetype(qstrlen(kExistsMark))).trimmed();
            // Two entries of one name leave one file kept: it is listed once.
            if (!keptOnce.contains(file)) {
                keptOnce.insert(file);
                kept << file;
            }
        } else if (line.startsWith(QLatin1String(kSkipMark))) {
            // An entry that could not be read: its name, two blanks, then why (which holds no two
            // blanks), shown as the errors are.
            QString entry = line.mid(qsizetype(qstrlen(kSkipMark)));
            const qsizetype cut = entry.lastIndexOf(QLatin1String("  "));
            if (cut > 0) {
                entry = entry.left(cut) + QStringLiteral(": ") + entry.mid(cut + 2);
            }
            failed << entry;
        } else if (line.startsWith(QLatin1String(kErrorMark))) {
            failed << line.mid(qsizetype(qstrlen(kErrorMark)));
        } else if (line.startsWith(QLatin1String(kWrittenMark))) {
            written.insert(QDir::fromNativeSeparators(line.mid(qsizetype(qstrlen(kWrittenMark)))));
        }
    });
    setStatus(restore::forms::message("MSG_STATUS1"));
    // The window deletes itself when closed, and the extraction lets events through: a close
    // meanwhile may leave nobody to show the outcome to.
    const QPointer<frmExtract> self(this);
    const bool done = unzip.Unzip();
    if (self.isNull()) {
        return;
    }
    disconnect(closing);
    const QString name = QFileInfo(archive).fileName();
    // "Finished" only when every entry was written.
    QString status = !done             ? QString(QString::fromUtf8(kFailed) + name)
                     : !kept.isEmpty() ? QString(QString::fromUtf8(kPartly) + name)
                                       : QString(restore::forms::message("MSG_STATUS2") + name);
    for (const QString &entry : std::as_const(failed)) {
        status += QLatin1Char('\n') + QString::fromUtf8(kNotExtracted) + shown(entry);
    }
    for (const QString &entry : std::as_const(refused)) {
        status += QLatin1Char('\n') + QString::fromUtf8(kRefused) + shown(entry);
    }
    for (const QString &file : std::as_const(kept)) {
        status += QLatin1Char('\n') + QString::fromUtf8(kKept) + shown(file);
    }
    setStatus(status);
}
