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
    // The designed texts speak of Windows Vista; here the tool edits the desktop's lists of
    // programs started at log-on.
    setWindowTitle(QStringLiteral("Bootlatch"));
    m_ui->Label1->setText(QStringLiteral(
        "In order for this tool to run properly you must have started bootlatch with administrator rights (for "
        "example through pkexec).  It is only needed to change the programs started when any user logs on."));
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
    const QStringList entries = bootlatch::programFiles(m_folder);
    m_ui->File1->addItems(entries);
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
