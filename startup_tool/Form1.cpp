#include "startup_tool/Form1.h"
#include "ui_Form1.h"

#include <algorithm>

#include <QCoreApplication>
#include <QLayout>

#include "startup_tool/Module1.h"
#include "startup_tool/Registration.h"

namespace
{

// The small window's width at 96 dots per inch; its texts wrap to it.
constexpr int kClientWidth = 363;

void showMessage(QWidget *parent, const bootlatch::Message &message)
{
    core::MessageBox::show(parent, message.icon, QLatin1String(bootlatch::kTitle), message.text);
}

} // namespace

Form1::Form1(const QString &programFolder, QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::Form1>())
    , m_folder(programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder)
{
    m_ui->setupUi(this);
#ifndef Q_OS_WIN
    // The designed texts speak of Windows Vista and EXE files; here the tool edits the desktop's
    // lists of programs started at log-on, where only the lists for all users need the rights.
    // Started through pkexec, the tool runs as the administrator, whose own list "this user" then is.
    setWindowTitle(QStringLiteral("Bootlatch"));
    m_ui->Label1->setText(
        QStringLiteral("Adding a program for all users needs administrator rights: start this tool with them (for "
                       "example through pkexec).  A program for this user needs none; started with them, this tool's "
                       "user is the administrator."));
    m_ui->Label6->setText(
        QStringLiteral("Removing a program takes it out of this user's list and out of the lists for all users; for "
                       "the lists for all users this tool needs administrator rights again."));
    m_ui->Label5->setText(
        QStringLiteral("If the below information is not correct, please select the program file you want to run at "
                       "startup from the list below.  You will not usually need to edit this information."));
#endif
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    connect(m_ui->Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(m_ui->Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    connect(m_ui->Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
    connect(m_ui->Command4, &QPushButton::clicked, this, &Form1::Command4_Click);
    connect(m_ui->Command5, &QPushButton::clicked, this, &Form1::Command5_Click);
    connect(m_ui->File1, &QListWidget::itemSelectionChanged, this, &Form1::File1_Click);

    Form_Load();
    fitToContents();
}

Form1::~Form1() = default;

void Form1::Form_Load()
{
    QStringList leftOut;
    const QStringList entries = bootlatch::programFiles(m_folder, &leftOut);
    m_ui->File1->addItems(entries);
    m_ui->lblLeftOut->setText(bootlatch::leftOutNote(leftOut));
    m_ui->lblLeftOut->setVisible(!leftOut.isEmpty());
    const int proposed = bootlatch::proposedIndex(m_folder, entries);
    fillFields(proposed < 0 ? QString() : entries.at(proposed));
}

void Form1::fillFields(const QString &entry)
{
    m_ui->txtName->setText(entry.isEmpty() ? QString() : bootlatch::nameFor(entry));
    m_ui->txtPath->setText(entry.isEmpty() ? QString() : bootlatch::pathFor(m_folder, entry));
}

void Form1::File1_Click()
{
    // Only a pick fills the fields: the list taking the focus moves its current row but selects
    // nothing, and must not overwrite what the user typed.
    const QList<QListWidgetItem *> picked = m_ui->File1->selectedItems();
    if (!picked.isEmpty()) {
        fillFields(picked.first()->text());
    }
}

void Form1::AddForCurrentUser()
{
    showMessage(this, bootlatch::addForCurrentUser(m_ui->txtName->text(), m_ui->txtPath->text()));
}

void Form1::AddForAllUsers()
{
    showMessage(this, bootlatch::addForAllUsers(m_ui->txtName->text(), m_ui->txtPath->text()));
}

void Form1::Command1_Click()
{
    AddForCurrentUser();
}

void Form1::Command2_Click()
{
    showMessage(this, bootlatch::removeFromBoth(m_ui->txtName->text()));
}

void Form1::Command3_Click()
{
    AddForAllUsers();
}

void Form1::Command4_Click()
{
    const core::Status started =
        Module1::StartProcessAsAdministrator(QCoreApplication::applicationFilePath(), m_folder);
    if (!started) {
        core::MessageBox::show(this,
                               core::MessageBox::Icon::Warning,
                               QLatin1String(bootlatch::kTitle),
                               started.error());
    }
}

void Form1::Command5_Click()
{
    // The window grows once and has no way back; the caption stays as it is.
    if (m_expanded) {
        return;
    }
    m_expanded = true;
    m_ui->advancedPart->setVisible(true);
    fitToContents();
}

void Form1::fitToContents()
{
    QLayout *const main = layout();
    main->invalidate();
    main->activate();
    const int width = std::max(kClientWidth * logicalDpiX() / 96, main->minimumSize().width());
    const int height = main->hasHeightForWidth() ? main->totalHeightForWidth(width) : main->totalSizeHint().height();
    setFixedSize(width, height);
}
