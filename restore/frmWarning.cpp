/*
 * Asks about one existing file or folder and delivers exactly one answer. The constructor takes
 * the path, sizes and dates from core::shared(), which must be filled in before, and starts the
 * countdown. The buttons, Esc, a close through the frame and the last countdown step all end in
 * give(), which stores the answer, emits it and disposes of the window; m_answered lets only the
 * first one through. Since an instance deletes itself, it must be created with new and serves for
 * a single question.
 */
#include "restore/frmWarning.h"
#include "ui_frmWarning.h"

#include <QApplication>
#include <QCloseEvent>
#include <QStyle>
#include <QTimer>

#include "core/SharedState.h"
#include "core/WrappedText.h"
#include "core/clsLanguages.h"
#include "core/modGeneral.h"
#include "core/modLanguages.h"
#include "restore/RestoreRun.h"

namespace
{

constexpr char kFormName[] = "frmWarning";
constexpr char kTitleFile[] = "File exists...";
constexpr char kTitleFolder[] = "Folder replacement...";
// The restored copy's size ends in this fixed text; the existing file's in the translatable
// MSG_BYTES.
constexpr char kBytes[] = " bytes";
// Counted in ticks, which are seconds only as long as kTickMs is 1000.
constexpr int kSeconds = 30;
constexpr int kTickMs = 1000;

QString message(const char *id)
{
    return modLanguages::LanguageEngine().getMessages(QString::fromUtf8(id));
}

} // namespace

frmWarning::frmWarning(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::frmWarning>())
    , tmr30(new QTimer(this))
{
    m_ui->setupUi(this);
    setObjectName(QString::fromUtf8(kFormName));
    tmr30->setObjectName(QStringLiteral("tmr30"));
    tmr30->setInterval(kTickMs);
    // Stays hidden: its text is the countdown's state, which tmr30_Timer() reads back and lowers
    // by one on each tick.
    m_ui->lblTime->hide();
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    m_ui->imgWarning->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(iconSize, iconSize));
    connect(tmr30, &QTimer::timeout, this, &frmWarning::tmr30_Timer);
    connect(m_ui->cmdYes, &QPushButton::clicked, this, &frmWarning::cmdYes_Click);
    connect(m_ui->cmdNo, &QPushButton::clicked, this, &frmWarning::cmdNo_Click);
    connect(m_ui->cmdYesAll, &QPushButton::clicked, this, &frmWarning::cmdYesAll_Click);
    connect(m_ui->Command1, &QPushButton::clicked, this, &frmWarning::cmdNoAll_Click);
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, &frmWarning::cmdCancel_Click);

    modLanguages::LanguageEngine().ChangeLanguage(this, modLanguages::CurrentLanguage());

    const core::SharedState &state = core::shared();
    // Kind 2 gives the folder title, any other value the file title. It is kept without the
    // countdown part, so that each tick can rebuild the caption from it and Form_Click() can go
    // back to it.
    m_baseTitle = QString::fromUtf8(state.ReplaceKind == 2 ? kTitleFolder : kTitleFile);
    // A long file name is broken over lines; unbroken it would widen the prompt past the screen.
    m_ui->lblFile->setText(core::breakableText(state.ReplaceFilePath));
    m_ui->lblSize1->setText(message("MSG_SIZE") + state.ReplaceSizeOld + message("MSG_BYTES"));
    m_ui->lblDate1->setText(message("MSG_MODIFIED") + state.ReplaceDateOld);
    m_ui->lblSize2->setText(message("MSG_SIZE") + state.ReplaceSizeNew + QString::fromUtf8(kBytes));
    m_ui->lblDate2->setText(message("MSG_MODIFIED") + state.ReplaceDateNew);
    m_ui->lblTime->setText(QString::number(kSeconds));
    setWindowTitle(m_baseTitle + message("MSG_CLOSING1") + QStringLiteral(" ") + QString::number(kSeconds)
                   + QStringLiteral(" ") + message("MSG_CLOSING2"));
    // The broken name takes as many lines as it needs: the prompt grows to show them all.
    core::growToWrappedText(this);
    tmr30->start();
    QApplication::beep();
}

frmWarning::~frmWarning() = default;

void frmWarning::RegisterFactory()
{
    modLanguages::RegisterFormFactory(QString::fromUtf8(kFormName), [] {
        return new frmWarning;
    });
}

void frmWarning::tmr30_Timer()
{
    // Starting from 30, the first tick gives 29 and the thirtieth gives 0, which answers No. At 1
    // the title switches to the ending MSG_CLOSING3.
    const int value = m_ui->lblTime->text().toInt() - 1;
    m_ui->lblTime->setText(QString::number(value));
    if (value <= 0) {
        cmdNo_Click();
        return;
    }
    m_ui->cmdNo->setText(QStringLiteral("&No (") + QString::number(value) + QLatin1Char(')'));
    m_ui->cmdNo->repaint();
    setWindowTitle(m_baseTitle + message("MSG_CLOSING1") + QString::number(value)
                   + message(value <= 1 ? "MSG_CLOSING3" : "MSG_CLOSING2"));
}

void frmWarning::Form_Click()
{
    // Nothing starts the timer again, so from here on the prompt waits until the user answers.
    tmr30->stop();
    setWindowTitle(m_baseTitle);
    m_ui->cmdNo->setText(QStringLiteral("&No"));
}

void frmWarning::mousePressEvent(QMouseEvent *event)
{
    // A press on an enabled button is handled by that button and does not arrive here, so choosing
    // an answer does not pass through Form_Click().
    Form_Click();
    QDialog::mousePressEvent(event);
}

void frmWarning::cmdYes_Click()
{
    give("REPLACE? Yes Clicked", restore::answer::kYes);
}

void frmWarning::cmdNo_Click()
{
    give("REPLACE? No Clicked", restore::answer::kNo);
}

void frmWarning::cmdYesAll_Click()
{
    give("REPLACE? YES TO ALL Clicked", restore::answer::kYesToAll);
}

void frmWarning::cmdNoAll_Click()
{
    give("REPLACE? NO TO ALL Clicked", restore::answer::kNoToAll);
}

void frmWarning::cmdCancel_Click()
{
    give("REPLACE? CANCEL Clicked", restore::answer::kCancel);
}

// QDialog calls this for Esc. Its own version would hide the prompt without giving an answer.
void frmWarning::reject()
{
    cmdCancel_Click();
}

void frmWarning::closeEvent(QCloseEvent *event)
{
    // A close through the frame is an answer too: the restore waits for one.
    if (!m_answered) {
        give("REPLACE? CANCEL Clicked", restore::answer::kCancel);
    }
    event->accept();
}

void frmWarning::give(const char *logText, qint16 answer)
{
    if (m_answered) {
        return;
    }
    // Set before the signal goes out, so that a handler that closes the window or triggers another
    // button cannot give a second answer.
    m_answered = true;
    tmr30->stop();
    modGeneral::LogEvent(QString::fromUtf8(logText));
    // Stored before the signal, so that a handler finds the same answer in the shared state as in
    // its argument.
    core::shared().ReplaceAnswer = answer;
    emit answered(answer);
    hide();
    // give() runs inside a handler of the window's own buttons, timer or close event, so the
    // window has to outlive this call; deleteLater() leaves the deletion to the event loop.
    deleteLater();
}
