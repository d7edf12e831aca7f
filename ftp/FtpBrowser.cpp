/*
 * Walks the folders of an FTP server over one session and keeps the entries, a status text and a
 * version number for whoever shows them. connect() logs in and opens a start folder; open(),
 * activate() and createFolder() go on from there, and list() builds the entries. Another request
 * can start while one is still waiting for the server. Each therefore takes a number from
 * beginRequest() and asks overtaken() after a wait; if a newer request or abort() came, it returns
 * without touching the shared state again.
 */
#include "ftp/FtpBrowser.h"

#include <algorithm>

#include "core/DateText.h"
#include "core/Wait.h"
#include "ftp/FtpSession.h"
#include "ftp/ListedNames.h"
#include "ftp/clsFtpClient.h"
#include "ftp/clsFtpFiles.h"

namespace ftp
{
namespace
{

constexpr char kConnecting[] = "Connecting...";
constexpr char kConnected[] = "Connected!";
constexpr char kRetrieving[] = "Retrieving directory information...";
constexpr char kParentText[] = "Go to parent directory";
constexpr char kClosed[] = "The browser is closed.";
constexpr char kOvertaken[] = "A later request took over.";
constexpr char kNotConnected[] = "Not connected.";
constexpr char kInvalidName[] = "Invalid folder name.";
constexpr char kLeftOutOne[] = "1 listed name was left out: it cannot name an entry of this folder.";
constexpr char kLeftOutMany[] = "%1 listed names were left out: they cannot name an entry of this folder.";
constexpr char kUnreadOne[] = "1 listing line could not be read: its entry is not shown.";
constexpr char kUnreadMany[] = "%1 listing lines could not be read: their entries are not shown.";

constexpr char kFolderMissing[] = "The folder \"%1\" does not exist on the server (yet), or this user may not open "
                                  "it. The server replied: %2";
constexpr char kFolderRefused[] = "The folder \"%1\" could not be opened. The server replied: %2";

constexpr int kDefaultPort = 21;
// Entries built between two looks at the pacer's clock.
constexpr int kEntriesPerLook = 256;
constexpr int kMaxFolderName = 250;

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

QString FtpBrowseEntry::sizeText() const
{
    return FtpBrowser::sizeText(size);
}

QString FtpBrowseEntry::dateText() const
{
    return modified.isValid() ? core::datetext::defaultDateTime(modified) : QString();
}

// The session is built on *m_client, so m_client has to be declared before m_session.
FtpBrowser::FtpBrowser()
    : m_client(std::make_unique<clsFtpClient>())
    , m_session(std::make_unique<FtpSession>(*m_client))
{
    // The server's own words for a refusal say more than the number's stock text.
    QObject::connect(m_client.get(),
                     &clsFtpClient::SessionProtocolMessage,
                     m_client.get(),
                     [this](const QString &message, qint32 type) {
                         // Only the last message of type 2 is kept; openFolder() puts it into its
                         // error text.
                         if (type == 2) {
                             m_lastRefusal = message;
                         }
                     });
}

FtpBrowser::~FtpBrowser()
{
    // Ends a running wait and closes the connection while the members still exist.
    abort();
}

QString FtpBrowser::currentFolder() const
{
    return m_client->CurrentDirectory();
}

void FtpBrowser::clearEntries()
{
    m_entries.clear();
    // The version steps with the entries, so that a model holding the old number stops reading
    // rows.
    ++m_entriesVersion;
}

void FtpBrowser::setStatus(const QString &text)
{
    m_status = text;
    // The callback runs inside this call, so entries and version must be in place before the
    // status is set. It is also how a listener learns of a finished list.
    changed();
}

void FtpBrowser::changed()
{
    if (m_changed) {
        m_changed();
    }
}

core::Status FtpBrowser::closedFailure() const
{
    return core::Status::failure(u(kClosed));
}

core::Status FtpBrowser::overtakenFailure() const
{
    // abort() outranks a newer request as the reason given.
    return core::Status::failure(u(m_aborted ? kClosed : kOvertaken));
}

// Makes the caller the newest request. If request 4 waits for the server and an event starts
// request 5, the action of 4 is cancelled; when its wait returns, 4 sees that it is no longer the
// newest and leaves.
quint64 FtpBrowser::beginRequest()
{
    if (m_busy && m_client->CurrentAction() != clsFtpClient::actNone) {
        // The earlier call's wait ends with this cancel once this call returns to it.
        m_client->CancelAsyncMethod();
    }
    m_busy = true;
    return ++m_request;
}

void FtpBrowser::endRequest(quint64 request)
{
    // An older request that ends late must not mark the browser idle while a newer one is running.
    if (request == m_request) {
        m_busy = false;
    }
}

core::Status FtpBrowser::connect(const FtpBrowseSettings &settings)
{
    if (m_aborted) {
        return closedFailure();
    }
    const quint64 request = beginRequest();
    bool portOk = false;
    // Blanks around the number are ignored: " 2121 " gives 2121, while an empty text, "abc" or
    // "70000" falls back to 21.
    const int port = settings.port.trimmed().toInt(&portOk);
    // Without a user name the client logs in anonymously, and the password is not sent.
    const bool named = !settings.user.isEmpty();
    FtpLogin login{settings.host,
                   portOk && port > 0 && port <= 65535 ? port : kDefaultPort,
                   named ? settings.user : QString(),
                   named ? settings.password : QString(),
                   settings.passive};
    clearEntries();
    m_connected = false;
    setStatus(u(kConnecting));
    const core::Status loggedIn = m_session->connectAndLogin(login);
    // Asked before the result is looked at: closing the connection after a failed login would
    // otherwise hit the newer request.
    if (overtaken(request)) {
        return overtakenFailure();
    }
    if (!loggedIn) {
        endRequest(request);
        m_client->CloseControlConnection();
        setStatus(loggedIn.error());
        return loggedIn;
    }
    // Set before the start folder is opened, so if that folder is refused the user can still open
    // another one.
    m_connected = true;
    // The folder the server put the user in after login. It has to be read before openFolder()
    // moves on; list() leaves out the parent row there.
    m_top = m_client->CurrentDirectory();
    const QString start = settings.folder.trimmed();
    const core::Status opened = openFolder(request, start.isEmpty() ? QStringLiteral("/") : start);
    if (overtaken(request)) {
        return overtakenFailure();
    }
    endRequest(request);
    if (opened) {
        // list() has just set its own status, so its note on left-out names is added again behind
        // the greeting.
        setStatus(m_leftOut.isEmpty() ? u(kConnected) : u(kConnected) + QLatin1Char(' ') + m_leftOut);
    }
    return opened;
}

core::Status FtpBrowser::open(const QString &folder)
{
    if (!m_connected) {
        return core::Status::failure(u(kNotConnected));
    }
    if (m_aborted) {
        return closedFailure();
    }
    const quint64 request = beginRequest();
    const core::Status opened = openFolder(request, folder);
    if (overtaken(request)) {
        return overtakenFailure();
    }
    endRequest(request);
    return opened;
}

// Enters the folder, asks the server where it is now and lists it. The old entries go first, so
// after a refusal the list stays empty and the status tells why.
core::Status FtpBrowser::openFolder(quint64 request, const QString &folder)
{
    clearEntries();
    changed();
    // A reply left from an earlier request must not be taken for the answer to this cd.
    m_lastRefusal.clear();
    const core::Status entered = m_session->cd(folder);
    if (overtaken(request)) {
        return overtakenFailure();
    }
    if (!entered) {
        QString why = entered.error();
        // 550 is the FTP reply for a file or folder that is not available. Another reply gives the
        // general text, and without a reply the session's own error stands.
        if (m_lastRefusal.startsWith(QLatin1String("550"))) {
            // Both values go in with one arg() call, so a "%2" within the folder name is not taken
            // for a placeholder.
            why = u(kFolderMissing).arg(folder, m_lastRefusal);
        } else if (!m_lastRefusal.isEmpty()) {
            why = u(kFolderRefused).arg(folder, m_lastRefusal);
        }
        setStatus(why);
        return core::Status::failure(why);
    }
    setStatus(u(kRetrieving));
    // The listing follows whatever the server says about the folder it is in.
    (void)m_session->pwd();
    if (overtaken(request)) {
        return overtakenFailure();
    }
    return list(request);
}

// Lists the current folder into a local vector and swaps it in at the end, so nobody sees a
// half-built list. A failure leaves the entries empty and the error in the status.
core::Status FtpBrowser::list(quint64 request)
{
    clearEntries();
    setStatus(u(kRetrieving));
    const core::Result<std::shared_ptr<const clsFtpFiles>> listed = m_session->list();
    if (overtaken(request)) {
        return overtakenFailure();
    }
    if (!listed) {
        setStatus(listed.error());
        return core::Status::failure(listed.error());
    }
    // Everything the list needs from the client is taken now: a call that takes over while the
    // list is built may give the client another folder and listing.
    const std::shared_ptr<const clsFtpFiles> files = *listed;
    const qsizetype unread = m_client->UnreadableListingLines().size();
    std::vector<FtpBrowseEntry> entries;
    // One place more than the listing has, for the parent row.
    entries.reserve(static_cast<size_t>(files ? files->Count() : 0) + 1);
    if (currentFolder() != m_top) {
        entries.push_back({FtpBrowseEntry::Kind::Parent, u(kParentText), 0, QDateTime(), 1});
    }
    // Only names that can be opened or chosen as they stand are shown: a listed ".." or "../x"
    // would lead the user (and the folder written back) outside the folder shown.
    core::EventPacer pacer;
    int leftOut = 0;
    int looked = 0;
    // Two passes over the listing put folders before files and keep the server's order within
    // each. Items count from 1. The look counter runs on through both passes: 300 items make 600
    // looks, with a pause offered at 256 and 512.
    for (const bool folders : {true, false}) {
        for (int i = 1; files && i <= files->Count(); ++i) {
            // The pacer is asked only at every 256th look, and overtaken() only when yield()
            // returned true. Leaving here drops the local vector; m_entries is not touched.
            if (++looked % kEntriesPerLook == 0 && pacer.yield() && overtaken(request)) {
                return overtakenFailure();
            }
            const clsFtpFile *file = files->Item(i);
            if (file == nullptr || file->IsDirectory != folders) {
                continue;
            }
            const ListedName use = classifyListedName(file->Filename);
            if (use != ListedName::Usable) {
                // A name that is neither usable nor unusable is skipped without being counted.
                leftOut += use == ListedName::Unusable ? 1 : 0;
                continue;
            }
            entries.push_back({folders ? FtpBrowseEntry::Kind::Folder : FtpBrowseEntry::Kind::File,
                               file->Filename,
                               file->FileSize,
                               file->LastWriteTime,
                               folders ? 2 : fileImage(file->Filename)});
        }
    }
    m_entries = std::move(entries);
    ++m_entriesVersion;
    // One name and several names have their own wording. With one name left out and three lines
    // unread, both sentences end up in m_leftOut, parted by a blank.
    m_leftOut = leftOut == 0 ? QString() : leftOut == 1 ? u(kLeftOutOne) : u(kLeftOutMany).arg(leftOut);
    if (unread > 0) {
        m_leftOut += (m_leftOut.isEmpty() ? QString() : QStringLiteral(" "))
                     + (unread == 1 ? u(kUnreadOne) : u(kUnreadMany).arg(unread));
    }
    // Also clears the "Retrieving" text when there is nothing to report.
    setStatus(m_leftOut);
    return {};
}

core::Status FtpBrowser::activate(int row)
{
    if (row < 0 || row >= static_cast<int>(m_entries.size())) {
        return core::Status::failure(QStringLiteral("Nothing is selected."));
    }
    // A copy, because open() clears m_entries while this call is still using the entry.
    const FtpBrowseEntry entry = m_entries.at(static_cast<size_t>(row));
    switch (entry.kind) {
    case FtpBrowseEntry::Kind::Parent:
        return open(parentFolder(currentFolder()));
    case FtpBrowseEntry::Kind::Folder:
        return open(joinFolder(currentFolder(), entry.name));
    case FtpBrowseEntry::Kind::File:
        break;
    }
    return core::Status::failure(QStringLiteral("A file is not a folder."));
}

// Makes a folder directly in the current one and lists again without entering it. The name is
// checked before anything goes to the server.
core::Status FtpBrowser::createFolder(const QString &name)
{
    if (!validFolderName(name)) {
        return core::Status::failure(u(kInvalidName));
    }
    if (m_aborted) {
        return closedFailure();
    }
    if (!m_connected) {
        return core::Status::failure(u(kNotConnected));
    }
    const quint64 request = beginRequest();
    const core::Status made = m_session->mkdir(joinFolder(currentFolder(), name));
    if (overtaken(request)) {
        return overtakenFailure();
    }
    // Listed even if the folder could not be made. The mkdir error is set afterwards, since list()
    // writes the status itself and would cover it.
    const core::Status listed = list(request);
    if (overtaken(request)) {
        return overtakenFailure();
    }
    endRequest(request);
    if (!made) {
        setStatus(made.error());
        return made;
    }
    return listed;
}

// Only a selected folder row adds its name; no row (-1), the parent row or a file row gives the
// current folder.
QString FtpBrowser::chosenFolder(int row) const
{
    if (row >= 0 && row < static_cast<int>(m_entries.size())
        && m_entries.at(static_cast<size_t>(row)).kind == FtpBrowseEntry::Kind::Folder) {
        return joinFolder(currentFolder(), m_entries.at(static_cast<size_t>(row)).name);
    }
    return currentFolder();
}

void FtpBrowser::abort()
{
    if (m_aborted) {
        return;
    }
    // Set before the cancel, so that a request woken by it finds the browser closed. Nothing here
    // resets the flag: a later connect() fails, and a second abort() does nothing.
    m_aborted = true;
    m_connected = false;
    // The cancel ends a wait that is running; closing then drops the connection without a word.
    if (m_client->CurrentAction() != clsFtpClient::actNone) {
        m_client->CancelAsyncMethod();
    }
    m_client->CloseControlConnection();
}

QString FtpBrowser::parentFolder(const QString &folder)
{
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    // "/a/b" gives "/a". In "/a" the slash is at 0, which gives the root, as does a name without a
    // slash.
    return slash >= 1 ? folder.left(slash) : QStringLiteral("/");
}

QString FtpBrowser::joinFolder(const QString &folder, const QString &name)
{
    // In the root this gives "/x" instead of "//x".
    if (folder.endsWith(QLatin1Char('/'))) {
        return folder + name;
    }
    return folder + QLatin1Char('/') + name;
}

bool FtpBrowser::validFolderName(const QString &name)
{
    if (name.isEmpty() || name.size() > kMaxFolderName) {
        return false;
    }
    // Refusing both slashes keeps the name to a single level. The null character is appended on
    // its own; line breaks are refused because they would end an FTP command early.
    static const QString refused = QStringLiteral("<>\\/:\"*?|\r\n") + QChar(u'\0');
    for (const QChar c : name) {
        if (refused.contains(c)) {
            return false;
        }
    }
    return true;
}

QString FtpBrowser::sizeText(qint64 size)
{
    // Zero gives no text, so the parent row shows no size.
    if (size <= 0) {
        return QString();
    }
    QString digits = QString::number(size);
    // Two blanks split the last nine digits into groups of three; more digits stay in front.
    for (qsizetype at = digits.size() - 3, groups = 0; at > 0 && groups < 2; at -= 3, ++groups) {
        digits.insert(at, QLatin1Char(' '));
    }
    return digits;
}

// Picks picture 3 for text-like files and 4 for others. Without a dot the whole name is compared,
// so a file called "log" gets 3 and "README" gets 4.
int FtpBrowser::fileImage(const QString &name)
{
    static const QLatin1String textLike[] = {QLatin1String("asp"),
                                             QLatin1String("asa"),
                                             QLatin1String("inc"),
                                             QLatin1String("css"),
                                             QLatin1String("shtml"),
                                             QLatin1String("txt"),
                                             QLatin1String("htm"),
                                             QLatin1String("html"),
                                             QLatin1String("lst"),
                                             QLatin1String("log"),
                                             QLatin1String("ini"),
                                             QLatin1String("inf"),
                                             QLatin1String("")};
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QStringView extension = dot < 0 ? QStringView(name) : QStringView(name).mid(dot + 1);
    // Lower case as QString::toLower makes it: for ASCII a comparison without regard to case,
    // for other letters the lowered text (a lowered letter outside ASCII may turn into ASCII).
    const bool ascii = std::all_of(extension.begin(), extension.end(), [](QChar c) {
        return c.unicode() < 128;
    });
    // Built only for names that need it, as list() comes here once for each file shown.
    const QString lowered = ascii ? QString() : extension.toString().toLower();
    for (const QLatin1String &known : textLike) {
        if (ascii ? extension.compare(known, Qt::CaseInsensitive) == 0 : lowered == known) {
            return 3;
        }
    }
    return 4;
}

} // namespace ftp
