#include "ftp/frmFTPBrowse.h"
#include "ui_frmFTPBrowse.h"

#include <QApplication>
#include <QHeaderView>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QTreeView>

#include "core/SharedState.h"
#include "core/clsLanguages.h"
#include "core/modLanguages.h"
#include "ftp/FtpBrowseModel.h"
#include "ftp/frmFTPNewFolder.h"

namespace
{

// The connection starts once the window is on screen.
constexpr int kConnectDelayMs = 100;
// 200 twips: the room the list keeps free beside its first column.
constexpr int kColumnMargin = 13;

// One picture per kind of entry, asked of the style once per window.
ftp::FtpBrowseModel::Icons entryIcons(const QWidget *window)
{
    const QStyle *style = window->style();
    return {style->standardIcon(QStyle::SP_FileDialogToParent),
            style->standardIcon(QStyle::SP_DirIcon),
            style->standardIcon(QStyle::SP_FileDialogDetailedView),
            style->standardIcon(QStyle::SP_FileIcon)};
}

} // namespace

frmFTPBrowse::frmFTPBrowse(const ftp::FtpBrowseSettings &settings, QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::frmFTPBrowse>())
    , m_browser(std::make_unique<ftp::FtpBrowser>())
    , m_settings(settings)
    , m_requested(core::shared().FtpBrowseRequested)
{
    m_ui->setupUi(this);
    // The model goes in before the translation, which writes the column titles into it.
    m_model = new ftp::FtpBrowseModel(*m_browser, entryIcons(this), this);
    m_ui->ListView1->setModel(m_model);
    modLanguages::LanguageEngine().ChangeLanguage(this, modLanguages::CurrentLanguage());
    setWindowTitle(core::shared().AppTitle + modLanguages::LanguageEngine().getMessages(QStringLiteral("MSG_BROWSE")));
    m_ui->ListView1->setIconSize(QSize(16, 16));
    // The list's width changes with the window and with its scroll bar coming and going.
    m_ui->ListView1->viewport()->installEventFilter(this);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setSingleShot(true);
    m_timer->setInterval(kConnectDelayMs);
    connect(m_timer, &QTimer::timeout, this, &frmFTPBrowse::Timer1_Timer);
    connect(m_ui->ListView1, &QAbstractItemView::doubleClicked, this, &frmFTPBrowse::ListView1_DblClick);
    connect(m_ui->cmdMKDIR, &QPushButton::clicked, this, &frmFTPBrowse::cmdMKDIR_Click);
    connect(m_ui->cmdSelect, &QPushButton::clicked, this, &frmFTPBrowse::cmdSelect_Click);
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, &frmFTPBrowse::cmdCancel_Click);
    m_browser->setChangedHandler([this] {
        refresh();
    });
    if (m_requested) {
        m_timer->start();
    }
}

frmFTPBrowse::~frmFTPBrowse()
{
    m_browser->abort();
}

std::optional<QString> frmFTPBrowse::browse(QWidget *parent, const ftp::FtpBrowseSettings &settings)
{
    frmFTPBrowse window(settings, parent);
    window.exec();
    return window.chosenFolder();
}

void frmFTPBrowse::RegisterFactory()
{
    modLanguages::RegisterFormFactory(QStringLiteral("frmFTPBrowse"), [] {
        return new frmFTPBrowse;
    });
    modLanguages::RegisterFormFactory(QStringLiteral("frmFTPNewFolder"), [] {
        return new frmFTPNewFolder;
    });
}

void frmFTPBrowse::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    setColumnWidths();
    if (!m_requested) {
        // Opened without a browse request (the translation export loads every window): nothing to show.
        QTimer::singleShot(0, this, &QDialog::reject);
    }
}

bool frmFTPBrowse::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->ListView1->viewport() && event->type() == QEvent::Resize) {
        setColumnWidths();
    }
    return QDialog::eventFilter(watched, event);
}

void frmFTPBrowse::setColumnWidths()
{
    QTreeView *list = m_ui->ListView1;
    const int width = list->viewport()->width();
    const QFontMetrics cell(list->font());
    const QFontMetrics title(list->header()->font());
    const int cellMargins = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    const int titleMargins = 2 * list->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, list->header());
    const auto needed = [&](int column, const QString &widest) {
        return std::max(cell.horizontalAdvance(widest) + cellMargins,
                        title.horizontalAdvance(m_model->headerData(column, Qt::Horizontal).toString()) + titleMargins);
    };
    // The name takes half the list and the size and the date half of that each, but the size of a
    // terabyte file and a whole date are always shown: the name gives way to them.
    const int first = std::max(0, (width - kColumnMargin) / 2);
    const int size = std::max(first / 2, needed(1, QStringLiteral("0 000 000 000 000")));
    const int date = std::max(first / 2, needed(2, QStringLiteral("00/00/0000 00:00:00")));
    list->setColumnWidth(0, std::max(std::min(first, width - size - date), cell.averageCharWidth() * 8));
    list->setColumnWidth(1, size);
    list->setColumnWidth(2, date);
}

void frmFTPBrowse::done(int result)
{
    // Any wait still running ends now; the steps after it see the browser closed.
    m_timer->stop();
    m_browser->abort();
    QDialog::done(result);
}

void frmFTPBrowse::Timer1_Timer()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QPointer<frmFTPBrowse> self(this);
    (void)m_browser->connect(m_settings);
    QApplication::restoreOverrideCursor();
    if (self) {
        refresh();
    }
}

void frmFTPBrowse::refresh()
{
    // A reason with the server's reply is often longer than the window is wide: it wraps.
    m_ui->stBar->setText(m_browser->statusText());
    // Status changes come several times per listing; the list is filled only when its entries
    // changed, in one go.
    m_model->refresh();
}

int frmFTPBrowse::selectedRow() const
{
    const QModelIndexList selected = m_ui->ListView1->selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void frmFTPBrowse::ListView1_DblClick()
{
    if (m_browser->busy()) {
        return;
    }
    (void)m_browser->activate(selectedRow());
}

void frmFTPBrowse::cmdMKDIR_Click()
{
    if (m_browser->busy() || !m_browser->connected()) {
        return;
    }
    QString name;
    {
        frmFTPNewFolder prompt(this);
        prompt.exec();
        name = prompt.folderName();
    }
    if (name.isEmpty()) {
        return;
    }
    (void)m_browser->createFolder(name);
}

void frmFTPBrowse::cmdSelect_Click()
{
    const QString folder = m_browser->chosenFolder(selectedRow());
    // Before any folder was reached there is nothing to choose: the dialog keeps its own text.
    if (!folder.isEmpty()) {
        m_chosen = folder;
    }
    core::shared().FtpBrowseRequested = false;
    accept();
}

void frmFTPBrowse::cmdCancel_Click()
{
    core::shared().FtpBrowseRequested = false;
    reject();
}
