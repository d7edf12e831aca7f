// Two activities of one set meeting: a load's version pruning waiting on a server while the set
// falls due or Backup is clicked, pruning at a run's end with another set loaded, the editor open while the run records
// its result. Each ends with one run whose record is in the set file and the right set pruned.
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "SetFixture.h"
#include "app/RunQueue.h"
#include "app/frmMain.h"
#include "core/Prompts.h"
#include "core/RestoreNotice.h"
#include "core/RunLauncher.h"
#include "core/SetStore.h"
#include "core/SharedState.h"
#include "core/modGeneral.h"
#include "core/modLanguages.h"
#include "core/testsupport/FtpTestServer.h"
#include "core/testsupport/MockClock.h"
#include "core/testsupport/TestHome.h"
#include "editor/EditorForms.h"
#include "editor/frmSettings.h"
#include "engine/ProcessingLauncher.h"

using fixture::SetFile;

namespace
{

const QString kCrLf = QStringLiteral("\r\n");
const QString kRunStart = QStringLiteral("14/12/2026 09:05:10");

QDateTime at(int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute, second));
}

/// An FTP server for version pruning that answers DELE as a write-only account does (550) or
/// deletes, and holds the first DELE reply while a backup run goes on: a slow server, inside whose
/// wait the run would start and end. Any number of sessions at once, each with its own folder and data
/// port, over a made-up tree.
class PruningServer final
{
public:
    PruningServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            accept(m_server.nextPendingConnection());
        });
    }

    quint16 port() const { return m_server.serverPort(); }

    QSet<QString> folders{QStringLiteral("/")};
    QHash<QString, QStringList> files; ///< folder -> file names in it
    bool refuseDelete = true;
    /// Called once, when the first DELE arrives and before it is answered.
    std::function<void()> onFirstDelete;
    int deletes = 0;

private:
    struct Session
    {
        QPointer<QTcpSocket> control;
        QTcpServer data;
        QPointer<QTcpSocket> dataSocket;
        QByteArray pending;
        QString cwd = QStringLiteral("/");
        std::optional<QByteArray> listing; ///< waiting for the data connection
    };

    void accept(QTcpSocket *socket)
    {
        auto *session = new Session;
        session->control = socket;
        session->data.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&session->data, &QTcpServer::newConnection, socket, [this, session] {
            session->dataSocket = session->data.nextPendingConnection();
            if (session->listing) {
                sendListing(*session);
            }
        });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, session] {
            session->pending += session->control->readAll();
            qsizetype end;
            while ((end = session->pending.indexOf("\r\n")) >= 0) {
                const QByteArray line = session->pending.left(end);
                session->pending.remove(0, end + 2);
                answer(*session, line);
            }
        });
        QObject::connect(socket, &QObject::destroyed, [session] {
            delete session;
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        send(*session, "220 Pruning server ready\r\n");
    }

    static void send(Session &session, const QByteArray &bytes)
    {
        if (session.control) {
            session.control->write(bytes);
            session.control->flush();
        }
    }

    static QString resolve(const Session &session, const QString &path)
    {
        const QString full = path.startsWith(QLatin1Char('/')) ? path : session.cwd + QLatin1Char('/') + path;
        return QDir::cleanPath(full);
    }

    static QString parentOf(const QString &path)
    {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        return slash <= 0 ? QStringLiteral("/") : path.left(slash);
    }

    QByteArray listingOf(const QString &folder) const
    {
        QByteArray text;
        for (const QString &f : folders) {
            if (f != QLatin1String("/") && parentOf(f) == folder) {
                text += "drwxr-xr-x 2 u g 4096 Dec 14 09:05 " + f.mid(f.lastIndexOf(QLatin1Char('/')) + 1).toUtf8()
                        + "\r\n";
            }
        }
        for (const QString &name : files.value(folder)) {
            text += "-rw-r--r-- 1 u g 5 Dec 14 09:05 " + name.toUtf8() + "\r\n";
        }
        return text;
    }

    void sendListing(Session &session)
    {
        QTcpSocket *socket = session.dataSocket;
        socket->write(*session.listing);
        session.listing.reset();
        QPointer<QTcpSocket> control = session.control;
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [control] {
            if (control) {
                control->write("226 Transfer complete\r\n");
                control->flush();
            }
        });
        socket->disconnectFromHost();
    }

    void answerDelete(Session &session, const QString &path)
    {
        // What runs inside onFirstDelete may end this session: only the socket is used afterwards.
        const QPointer<QTcpSocket> control = session.control;
        const bool first = ++deletes == 1;
        if (first && onFirstDelete) {
            onFirstDelete();
        }
        const auto reply = [this, path, control] {
            if (!control) {
                return;
            }
            QByteArray text = "550 Permission denied\r\n";
            if (!refuseDelete && files[parentOf(path)].removeOne(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1))) {
                text = "250 Deleted\r\n";
            }
            control->write(text);
            control->flush();
        };
        // The first reply is slow while a run goes on: a run started inside that wait ends before
        // it. Later deletes (the pruning at the run's own end among them) are answered at once.
        const auto running = [] {
            return core::runLauncher() != nullptr && core::runLauncher()->isRunning();
        };
        if (!first || !running() || !control) {
            reply();
            return;
        }
        auto *poll = new QTimer(control);
        const QDeadlineTimer deadline(30000);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, running, reply, deadline] {
            if (!running() || deadline.hasExpired()) {
                poll->deleteLater();
                reply();
            }
        });
        poll->start(10);
    }

    void answer(Session &session, const QByteArray &line)
    {
        const QString argument = QString::fromUtf8(line.mid(line.indexOf(' ') + 1));
        if (line.startsWith("USER")) {
            send(session, "331 Password please\r\n");
        } else if (line.startsWith("PASS")) {
            send(session, "230 Logged in\r\n");
        } else if (line.startsWith("TYPE")) {
            send(session, "200 Type set\r\n");
        } else if (line.startsWith("PWD")) {
            send(session, "257 \"" + session.cwd.toUtf8() + "\" is the current directory\r\n");
        } else if (line.startsWith("PASV")) {
            const quint16 p = session.data.serverPort();
            send(session,
                 "227 Entering Passive Mode (127,0,0,1," + QByteArray::number(p / 256) + ','
                     + QByteArray::number(p % 256) + ")\r\n");
        } else if (line.startsWith("CWD")) {
            const QString folder = resolve(session, argument);
            if (folders.contains(folder)) {
                session.cwd = folder;
                send(session, "250 Folder changed\r\n");
            } else {
                send(session, "550 No such folder\r\n");
            }
        } else if (line.startsWith("LIST")) {
            send(session, "150 Here it comes\r\n");
            session.listing = listingOf(session.cwd);
            if (session.dataSocket && session.dataSocket->state() == QAbstractSocket::ConnectedState) {
                sendListing(session);
            }
        } else if (line.startsWith("DELE")) {
            answerDelete(session, resolve(session, argument));
        } else if (line.startsWith("RMD")) {
            const QString folder = resolve(session, argument);
            if (files.value(folder).isEmpty() && listingOf(folder).isEmpty() && folders.remove(folder)) {
                send(session, "250 Removed\r\n");
            } else {
                send(session, "550 Folder not empty\r\n");
            }
        } else if (line.startsWith("QUIT")) {
            send(session, "221 Bye\r\n");
            session.control->disconnectFromHost();
        } else {
            send(session, "502 Not implemented\r\n");
        }
    }

    QTcpServer m_server;
};

QString versionsOf(const QString &text)
{
    return modGeneral::CutSection(text, QStringLiteral("VERSIONS"));
}

QStringList versionLines(const QString &text)
{
    QStringList lines = versionsOf(text).split(kCrLf);
    lines.removeAll(QString());
    return lines;
}

QString stat(const QString &text, const char *key)
{
    return modGeneral::GetValue(modGeneral::CutSection(text, QStringLiteral("STATS")), QLatin1String(key));
}

QString general(const QString &text, const char *key)
{
    return modGeneral::GetValue(modGeneral::CutSection(text, QStringLiteral("GENERAL")), QLatin1String(key));
}

QString lanLine(const QString &folder)
{
    return QStringLiteral("LAN|%1|%1/docs.zip|01/12/2026 09:05:00|1|1|0|").arg(folder);
}

QString scrambled(QString password)
{
    modGeneral::ToggleCharHighBit(password);
    return password;
}

/// Docs' two FTP destinations: runs go to `server`; `pruning` keeps the versions of earlier runs.
void sendToServers(SetFile &docs, const testsupport::FtpTestServer &server, const PruningServer &pruning)
{
    docs.destCount = QStringLiteral("2");
    docs.destinations = {QStringLiteral("Type=2\r\nFTPHost=%1\r\nFTPPort=%2\r\nFTPUser=%3\r\nFTPPass=%4\r\n"
                                        "FTPFolder=/backup\r\nFTPPassive=-1\r\n")
                             .arg(server.host())
                             .arg(server.port())
                             .arg(server.user(), scrambled(server.password())),
                         QStringLiteral("Type=2\r\nFTPHost=127.0.0.1\r\nFTPPort=%1\r\nFTPUser=u\r\nFTPPass=%2\r\n"
                                        "FTPFolder=/backup\r\nFTPPassive=-1\r\n")
                             .arg(pruning.port())
                             .arg(scrambled(QStringLiteral("pw")))};
}

/// A version line of Docs on the pruning server, of the day `stamp`.
QString ftpLine(const PruningServer &pruning, const QString &stamp)
{
    return QStringLiteral("FTP|u|%1|127.0.0.1|%2|/backup/%3 Docs|/backup/%3 Docs/docs.zip|%3 09:05:00|1|1|0|")
        .arg(scrambled(QStringLiteral("pw")))
        .arg(pruning.port())
        .arg(stamp);
}

enum class Meeting
{
    LoadPrunesWhileDue,     ///< the load's pruning waits on the server as the set falls due
    LoadPrunesWhileBackup,  ///< ... as Backup is clicked twice for the set
    OtherSetLoaded,         ///< another set is loaded while the run goes on
    EditorOpen,             ///< the editor is open while the run records its result
    EditorOpenBothChangeIt, ///< ... and a value it changes is changed by hand as well
};

/// The activity whose load of Docs prunes while another row is loaded.
enum class Activity
{
    ScheduledRun, ///< Docs falls due and the queue loads it
    Backup,       ///< Backup pressed on Docs' row
    QueuedBackup, ///< Backup pressed on Docs' row while a restore goes on: the start waits, then loads
    Settings,     ///< Properties on Docs' row
    Restore,      ///< Restore on Docs' row
};

} // namespace

Q_DECLARE_METATYPE(Meeting)
Q_DECLARE_METATYPE(Activity)

class TestSetActivities : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void twoActivitiesOfOneSet_data();
    void twoActivitiesOfOneSet();
    void anotherRowLoadedMeanwhile_data();
    void anotherRowLoadedMeanwhile();

private:
    /// Starts the due set through the queue at 09:05:10; true when the run was handed over.
    void startDueRun(frmMain &window)
    {
        m_clock->set(at(14, 9, 5, 10));
        window.runQueue().tmrScheduler_Timer();
        window.runQueue().tmrProcessSchedule_Timer();
        window.runQueue().timSchedule_Timer();
    }

    QString setText() const { return QString::fromUtf8(m_home->read(QStringLiteral("data/Docs.sbd"))); }

    std::unique_ptr<testsupport::TestHome> m_home;
    std::unique_ptr<testsupport::MockClock> m_clock;
};

void TestSetActivities::init()
{
    m_home = std::make_unique<testsupport::TestHome>();
    m_clock = std::make_unique<testsupport::MockClock>(at(14, 9, 4));
    modLanguages::RegisterDefaultMessages();
    core::shared().LogEnabled = true;
    core::MessageBox::setTestMode(true);
    core::MessageBox::clearShown();
    engine::ProcessingLauncher::install();
}

void TestSetActivities::cleanup()
{
    core::setRunLauncher(nullptr);
    m_clock.reset();
    m_home.reset();
}

void TestSetActivities::twoActivitiesOfOneSet_data()
{
    QTest::addColumn<Meeting>("meeting");
    QTest::addColumn<bool>("refuseDelete");
    QTest::newRow("load prunes, server refuses DELE, set falls due") << Meeting::LoadPrunesWhileDue << true;
    QTest::newRow("load prunes, server deletes slowly, set falls due") << Meeting::LoadPrunesWhileDue << false;
    QTest::newRow("load prunes, server refuses DELE, Backup clicked twice") << Meeting::LoadPrunesWhileBackup << true;
    QTest::newRow("load prunes, server deletes slowly, Backup clicked twice")
        << Meeting::LoadPrunesWhileBackup << false;
    QTest::newRow("pruning at the run's end, another set loaded") << Meeting::OtherSetLoaded << false;
    QTest::newRow("editor open while the run records") << Meeting::EditorOpen << false;
    QTest::newRow("editor open, a value changed by hand too") << Meeting::EditorOpenBothChangeIt << false;
}

void TestSetActivities::twoActivitiesOfOneSet()
{
    QFETCH(Meeting, meeting);
    QFETCH(bool, refuseDelete);
    const bool overFtp = meeting == Meeting::LoadPrunesWhileDue || meeting == Meeting::LoadPrunesWhileBackup;

    // "Another" sorts first, so the list's own load leaves Docs alone until the test loads it.
    SetFile another;
    another.destinations = {fixture::folderBlock(m_home->file(QStringLiteral("elsewhere")))};
    m_home->write(QStringLiteral("data/Another.sbd"),
                  another.text().replace(QStringLiteral("ItemName=Docs"), QStringLiteral("ItemName=Another")).toUtf8());

    m_home->write(QStringLiteral("src/a.txt"), "alpha");
    SetFile docs;
    docs.scheduler = QStringLiteral("-1");
    docs.startDate = QStringLiteral("14/12/2026");
    docs.startTime = QStringLiteral("09:05:00");
    docs.lastRunTime = QString();
    docs.ran = QStringLiteral("0");
    docs.status = QStringLiteral("Never ran");
    docs.exclude = QString();
    docs.files = {m_home->file(QStringLiteral("src"))};
    docs.useTimeStamp = QStringLiteral("-1");
    docs.keepVersions = QStringLiteral("1");

    // Versions of this set that pruning deletes: one too many.
    const QString backups = m_home->file(QStringLiteral("backups"));
    const QString oldFolder = backups + QStringLiteral("/2026-12-01 Docs");
    PruningServer pruning;
    pruning.refuseDelete = refuseDelete;
    testsupport::FtpTestServer server(testsupport::FtpTestServer::Anonymous::None);
    QString newerFtp;
    QString olderFtp;
    if (overFtp) {
        QVERIFY2(server.start(), qPrintable(server.error()));
        // Runs go to the first server; the second keeps the versions of earlier runs.
        sendToServers(docs, server, pruning);
        newerFtp = ftpLine(pruning, QStringLiteral("2026-12-02"));
        olderFtp = ftpLine(pruning, QStringLiteral("2026-12-01"));
        docs.versions = {newerFtp, olderFtp};
        pruning.folders += {QStringLiteral("/backup"),
                            QStringLiteral("/backup/2026-12-02 Docs"),
                            QStringLiteral("/backup/2026-12-01 Docs")};
        pruning.files.insert(QStringLiteral("/backup/2026-12-02 Docs"), {QStringLiteral("docs.zip")});
        pruning.files.insert(QStringLiteral("/backup/2026-12-01 Docs"), {QStringLiteral("docs.zip")});
    } else {
        docs.destinations = {fixture::folderBlock(backups)};
        m_home->write(QStringLiteral("backups/2026-12-01 Docs/docs.zip"), "old");
        docs.versions = {lanLine(oldFolder)};
    }
    m_home->write(QStringLiteral("data/Docs.sbd"), docs.text().toUtf8());

    frmMain window;
    window.LoadBackupSets(-1);
    QCOMPARE(window.SelectedSetName(), QStringLiteral("Another"));
    core::shared().RunFinished = false;

    std::unique_ptr<editor::frmSettings> editor;
    QString docsName = QStringLiteral("Docs");
    if (overFtp) {
        bool startedInsideTheHold = false;
        if (meeting == Meeting::LoadPrunesWhileDue) {
            // The set falls due while its load waits on the server.
            pruning.onFirstDelete = [&] {
                startDueRun(window);
            };
        } else {
            // Backup of the set being loaded (its row is the selected one by now), and once more
            // while the first start waits: one run, once the pruning is done.
            pruning.onFirstDelete = [&] {
                m_clock->set(at(14, 9, 5, 10));
                for (int click = 0; click < 2; ++click) {
                    QVERIFY(QMetaObject::invokeMethod(&window, "mnuFileExecute_Click"));
                }
                startedInsideTheHold = core::shared().RunFinished || core::runLauncher()->isWindowOpen();
            };
        }
        QVERIFY(window.LoadBackup(false, docsName).ok());
        QVERIFY(pruning.deletes >= 1);
        QVERIFY(!startedInsideTheHold);
        // A run held back by the pruning starts now that it has ended.
        window.runQueue().tmrProcessSchedule_Timer();
        window.runQueue().timSchedule_Timer();
    } else {
        QVERIFY(window.LoadBackup(false, docsName).ok());
        if (meeting != Meeting::OtherSetLoaded) {
            editor = std::make_unique<editor::frmSettings>(&window);
        }
        startDueRun(window);
        if (meeting == Meeting::OtherSetLoaded) {
            QString anotherName = QStringLiteral("Another");
            QVERIFY(window.LoadBackup(false, anotherName).ok());
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(core::shared().RunFinished, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!core::runLauncher()->isRunning(), 5000);
    QVERIFY(!window.runQueue().startByHandWaits());

    if (editor) {
        if (meeting == Meeting::EditorOpenBothChangeIt) {
            m_home->write(
                QStringLiteral("data/Docs.sbd"),
                setText().replace(QStringLiteral("ZIPName=docs.zip"), QStringLiteral("ZIPName=hand.zip")).toUtf8());
            core::MessageBox::setNextAnswer(QMessageBox::Yes);
        }
        editor->findChild<QLineEdit *>(QStringLiteral("txtZIPName"))->setText(QStringLiteral("edited.zip"));
        editor->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
        QCOMPARE(editor->result(), int(QDialog::Accepted));
        const QList<core::MessageBox::Shown> shown = core::MessageBox::shown();
        if (meeting == Meeting::EditorOpenBothChangeIt) {
            QCOMPARE(shown.size(), 1);
            QVERIFY2(shown.first().text.contains(QLatin1String("ZIPName")), qPrintable(shown.first().text));
        } else {
            QVERIFY2(shown.isEmpty(), qPrintable(shown.value(0).text));
        }
        QCOMPARE(general(setText(), "ZIPName"), QStringLiteral("edited.zip"));
    }

    // The run's own record.
    const QString text = setText();
    QCOMPARE(stat(text, "Status"), QStringLiteral("Success"));
    QCOMPARE(stat(text, "LastRunTime"), kRunStart);
    const QStringList lines = versionLines(text);
    const QString log = QString::fromUtf8(m_home->read(QStringLiteral("status.log")));
    QVERIFY2(!log.contains(QLatin1String("not a time-stamp folder of this set")), qPrintable(log));
    if (overFtp) {
        // One run: one version on the run's server and one line for it.
        const QString runPlace = QStringLiteral("|%1|%2|/backup/").arg(server.host()).arg(server.port());
        QCOMPARE(lines.filter(runPlace).size(), 1);
        QCOMPARE(QDir(server.file(QStringLiteral("backup"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
        // Refused: the older version stays, line and all; deleted: its line goes.
        const QStringList expected = refuseDelete ? QStringList{newerFtp, olderFtp} : QStringList{newerFtp};
        QCOMPARE(lines.mid(1), expected);
    } else {
        // The run's version is the only one left: the older one was pruned as this set's.
        QCOMPARE(lines.size(), 1);
        const QStringList fields = modGeneral::VersionLineFields(lines.first());
        QCOMPARE(fields.value(0), QStringLiteral("LAN"));
        QCOMPARE(QFileInfo(fields.value(1)).path(), backups);
        QVERIFY(QFileInfo::exists(fields.value(2)));
        QVERIFY(!QFileInfo::exists(oldFolder));
    }
}

void TestSetActivities::anotherRowLoadedMeanwhile_data()
{
    QTest::addColumn<Activity>("activity");
    QTest::addColumn<bool>("byKeys");
    const std::pair<const char *, Activity> activities[] = {
        {"scheduled run", Activity::ScheduledRun},
        {"Backup", Activity::Backup},
        {"Backup waiting for a restore", Activity::QueuedBackup},
        {"Properties", Activity::Settings},
        {"Restore", Activity::Restore},
    };
    for (const auto &[name, activity] : activities) {
        QTest::addRow("%s, another row clicked", name) << activity << false;
        QTest::addRow("%s, another row reached with the keys", name) << activity << true;
    }
}

// Docs' load prunes a version on a slow server; meanwhile the user loads Another by a click or
// the arrow keys. The activity the load was made for still works on Docs, and Another is left
// as it was.
void TestSetActivities::anotherRowLoadedMeanwhile()
{
    QFETCH(Activity, activity);
    QFETCH(bool, byKeys);

    // "Another" sorts first: the list's own load selects and loads it.
    m_home->write(QStringLiteral("elsewhere/b.txt"), "beta");
    SetFile another;
    another.files = {m_home->file(QStringLiteral("elsewhere"))};
    another.destinations = {fixture::folderBlock(m_home->file(QStringLiteral("elsewhere-backups")))};
    m_home->write(QStringLiteral("data/Another.sbd"),
                  another.text().replace(QStringLiteral("ItemName=Docs"), QStringLiteral("ItemName=Another")).toUtf8());
    const QByteArray anotherBefore = m_home->read(QStringLiteral("data/Another.sbd"));

    m_home->write(QStringLiteral("src/a.txt"), "alpha");
    PruningServer pruning;
    pruning.refuseDelete = false;
    SetFile docs;
    if (activity == Activity::ScheduledRun) {
        docs.scheduler = QStringLiteral("-1");
        docs.startDate = QStringLiteral("14/12/2026");
        docs.startTime = QStringLiteral("09:05:00");
    }
    docs.lastRunTime = QString();
    docs.status = QStringLiteral("Never ran");
    docs.exclude = QString();
    docs.files = {m_home->file(QStringLiteral("src"))};
    docs.useTimeStamp = QStringLiteral("-1");
    docs.keepVersions = QStringLiteral("1");
    // Runs go to the first server; the second keeps the versions of earlier runs, one too many.
    testsupport::FtpTestServer server(testsupport::FtpTestServer::Anonymous::None);
    QVERIFY2(server.start(), qPrintable(server.error()));
    sendToServers(docs, server, pruning);
    docs.versions = {ftpLine(pruning, QStringLiteral("2026-12-02")), ftpLine(pruning, QStringLiteral("2026-12-01"))};
    pruning.folders += {QStringLiteral("/backup"),
                        QStringLiteral("/backup/2026-12-02 Docs"),
                        QStringLiteral("/backup/2026-12-01 Docs")};
    pruning.files.insert(QStringLiteral("/backup/2026-12-02 Docs"), {QStringLiteral("docs.zip")});
    pruning.files.insert(QStringLiteral("/backup/2026-12-01 Docs"), {QStringLiteral("docs.zip")});
    m_home->write(QStringLiteral("data/Docs.sbd"), docs.text().toUtf8());

    // What the version window would list: the set loaded when it is built.
    QString versionsOpenedFor;
    QString versionsFile;
    modLanguages::RegisterFormFactory(QStringLiteral("frmVersions"), [&] {
        versionsOpenedFor = core::shared().CurrentProject.ItemName;
        versionsFile = core::shared().CurrentProjectFile;
        auto *form = new QWidget;
        form->setObjectName(QStringLiteral("frmVersions"));
        return form;
    });
    editor::registerEditorForms();

    frmMain window;
    window.resize(800, 600);
    window.LoadBackupSets(-1);
    QCOMPARE(window.SelectedSetName(), QStringLiteral("Another"));
    auto *list = window.findChild<QTreeWidget *>(QStringLiteral("lstBackupSet"));
    QTreeWidgetItem *docsRow = list->findItems(QStringLiteral("Docs"), Qt::MatchExactly).value(0);
    QVERIFY(docsRow != nullptr);
    core::shared().RunFinished = false;
    m_clock->set(at(14, 9, 5, 10));

    pruning.onFirstDelete = [&] {
        QVERIFY(list->currentItem() == list->findItems(QStringLiteral("Docs"), Qt::MatchExactly).value(0));
        if (byKeys) {
            QTest::keyClick(list, Qt::Key_Up);
        } else {
            QTreeWidgetItem *row = list->findItems(QStringLiteral("Another"), Qt::MatchExactly).value(0);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(row).center());
        }
        QCOMPARE(list->currentItem()->text(0), QStringLiteral("Another"));
        QCOMPARE(core::shared().CurrentProject.ItemName, QStringLiteral("Another"));
    };

    // Docs' row is reached without loading it: the activity's own load is the one that prunes.
    const bool runs =
        activity == Activity::ScheduledRun || activity == Activity::Backup || activity == Activity::QueuedBackup;
    QObject restore;
    switch (activity) {
    case Activity::ScheduledRun:
        window.runQueue().tmrScheduler_Timer();
        window.runQueue().tmrProcessSchedule_Timer();
        window.runQueue().timSchedule_Timer();
        break;
    case Activity::Backup:
        list->setCurrentItem(docsRow);
        QVERIFY(QMetaObject::invokeMethod(&window, "mnuFileExecute_Click"));
        break;
    case Activity::QueuedBackup:
        list->setCurrentItem(docsRow);
        core::noteRestoreBegun(&restore);
        QVERIFY(QMetaObject::invokeMethod(&window, "mnuFileExecute_Click"));
        QVERIFY(window.runQueue().startByHandWaits());
        QCOMPARE(pruning.deletes, 0);
        core::noteRestoreReturned(&restore);
        window.runQueue().tmrProcessSchedule_Timer();
        window.runQueue().timSchedule_Timer();
        break;
    case Activity::Settings:
        list->setCurrentItem(docsRow);
        QVERIFY(QMetaObject::invokeMethod(&window, "mnuProjectSettings_Click"));
        break;
    case Activity::Restore:
        list->setCurrentItem(docsRow);
        QVERIFY(QMetaObject::invokeMethod(&window, "cmdRestore_Click"));
        break;
    }
    QCOMPARE(pruning.deletes, 1);

    if (runs) {
        QTRY_VERIFY_WITH_TIMEOUT(core::shared().RunFinished, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!core::runLauncher()->isRunning(), 5000);
        const QString text = setText();
        QCOMPARE(stat(text, "Status"), QStringLiteral("Success"));
        QCOMPARE(stat(text, "LastRunTime"), kRunStart);
        const QString log = QString::fromUtf8(m_home->read(QStringLiteral("status.log")));
        QVERIFY2(!log.contains(QLatin1String("Name: Another")), qPrintable(log));
    } else if (activity == Activity::Settings) {
        QPointer<QWidget> editor = modLanguages::LoadedForm(QStringLiteral("frmSettings"));
        QVERIFY(editor);
        QCOMPARE(editor->windowTitle(), QStringLiteral("Backup Item properties - Docs"));
        editor->findChild<QLineEdit *>(QStringLiteral("txtZIPName"))->setText(QStringLiteral("edited.zip"));
        editor->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
        QCOMPARE(general(setText(), "ZIPName"), QStringLiteral("edited.zip"));
        modLanguages::UnloadForm(QStringLiteral("frmSettings"));
    } else {
        QCOMPARE(versionsOpenedFor, QStringLiteral("Docs"));
        // The main window keeps the set the user loaded last.
        QCOMPARE(core::shared().CurrentProject.ItemName, QStringLiteral("Another"));
        QCOMPARE(QFileInfo(versionsFile).fileName(), QStringLiteral("Docs.sbd"));
        modLanguages::UnloadForm(QStringLiteral("frmVersions"));
    }
    // The pruning took out Docs' older version, and Docs' file list is its own.
    QCOMPARE(versionLines(setText()).filter(QStringLiteral("2026-12-01")), QStringList());
    QVERIFY(!m_home->read(QStringLiteral("data/Docs.sfl")).contains("elsewhere"));
    QCOMPARE(m_home->read(QStringLiteral("data/Another.sbd")), anotherBefore);
}

QTEST_MAIN(TestSetActivities)
#include "tst_setactivities.moc"
