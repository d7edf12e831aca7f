/*
 * Wraps one Qt TCP socket or one listening server and reports what happens to it through its own
 * signals and a state value. A connection starts either with Connect, or with Listen followed by
 * Accept of a request id; both routes hand the socket to adopt, which wires its signals to the
 * handlers here. Teardown goes through release, which leaves the state to its caller. Since a
 * receiver of a signal may close or replace the socket, the handlers look at the member again
 * after emitting.
 */
#include "ftp/clsFtpSocket.h"

#include <algorithm>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include "core/SharedState.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "ftp/modFtpSocketSupport.h"

namespace
{

constexpr char kNotConnectedText[] = "Wrong protocol or connection state for the requested transaction or request.";
constexpr char kDownloading[] = "FTP: Downloading ";

bool isDottedAddress(const QString &text)
{
    QHostAddress address;
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv4Protocol;
}

// An IPv4 address that arrives in IPv6-mapped form is written as plain IPv4, so callers see the
// same text whichever form the system used.
QString dotted(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

// The restore shows a ticker while data comes in: each read moves "FTP: Downloading " one dot
// further, and back to none after fourteen.
void advanceDownloadTicker()
{
    QString &text = core::shared().FtpStatusText;
    const QString prefix = QString::fromLatin1(kDownloading);
    // The text is shared and may have been replaced since the last read. It then restarts at the
    // prefix and still gets its first dot below.
    if (!text.contains(QLatin1String("FTP: Downloading"), Qt::CaseInsensitive)) {
        text = prefix;
    }
    const QString dots = text.mid(prefix.size());
    // Thirteen dots become fourteen here; with fourteen the test fails and the prefix alone is put
    // back.
    if (text.startsWith(prefix) && dots.size() <= 13 && dots.count(QLatin1Char('.')) == dots.size()) {
        text += QLatin1Char('.');
    } else {
        text = prefix;
    }
}

} // namespace

clsFtpSocket::clsFtpSocket(QObject *parent)
    : QObject(parent)
{}

// Drops the sockets and their signal connections while this object is still whole; left to the
// QObject base, they would go only after the members are gone.
clsFtpSocket::~clsFtpSocket()
{
    Abort();
}

void clsFtpSocket::setLogTraffic(bool on)
{
    m_logTraffic = on;
}

// Returns false so that a caller can raise the error and leave in one statement.
bool clsFtpSocket::fail(qint32 number, const QString &source, const QString &description)
{
    modErrHandler::Raise(number,
                         description.isEmpty() ? modFtpSocketSupport::GetErrorDescription(number) : description,
                         source);
    return false;
}

bool clsFtpSocket::HasSocket() const
{
    return m_socket || m_server;
}

void clsFtpSocket::setRemoteHost(const QString &host)
{
    m_remoteHost = host;
    // A host name leaves the stored address as it was; takeAddresses fills it in once a connection
    // stands.
    if (!host.isEmpty() && isDottedAddress(host)) {
        m_remoteHostIP = host;
    }
}

qint64 clsFtpSocket::BytesReceived() const
{
    return m_socket ? m_socket->bytesAvailable() : 0;
}

qint64 clsFtpSocket::BytesToWrite() const
{
    return m_socket ? m_socket->bytesToWrite() : 0;
}

bool clsFtpSocket::SendData(const QString &text)
{
    // Logging comes before the state check, so a logged command was not necessarily sent. Texts of
    // 50 characters or more are not logged, and one containing PASS is cut to that word to keep
    // the password out of the log.
    if (m_logTraffic && text.size() < 50) {
        QString shown = text.trimmed();
        if (shown.contains(QLatin1String("PASS"), Qt::CaseInsensitive)) {
            shown = QStringLiteral("PASS");
        }
        if (!shown.isEmpty()) {
            modGeneral::LogEvent(QStringLiteral("FTP Send: ") + shown);
        }
    }
    return SendData(text.toUtf8());
}

bool clsFtpSocket::SendData(const QByteArray &bytes)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) {
        // Failures here raise no error: the reason is appended to the shared text, and the caller
        // sees only false.
        core::shared().FailureReason += QLatin1Char(' ') + QString::fromLatin1(kNotConnectedText);
        return false;
    }
    if (bytes.isEmpty()) {
        return true;
    }
    // The write only queues the bytes, so true means accepted, not delivered; OnSendComplete
    // follows once the queue is empty.
    if (m_socket->write(bytes) != bytes.size()) {
        core::shared().FailureReason += QLatin1Char(' ') + m_socket->errorString();
        return false;
    }
    return true;
}

void clsFtpSocket::GetData(QByteArray &data, qint64 maxLen)
{
    if (!m_socket || m_socket->bytesAvailable() == 0) {
        return;
    }
    // With 500 bytes waiting, a maxLen of 200 takes 200, while 0 or 800 takes all 500. When
    // nothing waits, the caller's array was left untouched above.
    const qint64 count = maxLen > 0 && maxLen <= m_socket->bytesAvailable() ? maxLen : m_socket->bytesAvailable();
    // Read into the caller's array: a caller that keeps one array for a whole transfer reuses
    // its memory instead of allocating per block.
    data.resize(count);
    // Shrinks the array to what was really read; a failed read gives -1, which becomes an empty
    // array.
    data.resize(std::max<qint64>(0, m_socket->read(data.data(), count)));
    logReceived(data);
    advanceDownloadTicker();
}

void clsFtpSocket::GetData(QString &text, qint64 maxLen)
{
    QByteArray bytes;
    GetData(bytes, maxLen);
    if (!bytes.isEmpty()) {
        text = QString::fromUtf8(bytes);
    }
}

void clsFtpSocket::PeekData(QByteArray &data, qint64 maxLen)
{
    if (!m_socket || m_socket->bytesAvailable() == 0) {
        return;
    }
    const qint64 count = maxLen > 0 && maxLen <= m_socket->bytesAvailable() ? maxLen : m_socket->bytesAvailable();
    // The bytes stay in the socket, so a later GetData returns them again.
    data = m_socket->peek(count);
    logReceived(data);
    advanceDownloadTicker();
}

void clsFtpSocket::logReceived(const QByteArray &bytes)
{
    if (m_logTraffic && bytes.size() < 100) {
        modGeneral::LogEvent(QStringLiteral("FTP Recv: ") + QString::fromUtf8(bytes));
    }
}

// An empty host or a negative port keeps the value stored earlier. True means only that the
// attempt has begun; its outcome comes as OnConnect or OnError.
bool clsFtpSocket::Connect(const QString &strRemoteHost, qint32 lngRemotePort)
{
    const QString source = QStringLiteral("clsFtpSocket.Connect");
    if (!strRemoteHost.isEmpty()) {
        m_remoteHost = strRemoteHost;
    }
    if (lngRemotePort >= 0) {
        m_remotePort = lngRemotePort;
    }
    if (m_remoteHost.isEmpty()) {
        return fail(10049, source);
    }
    if (m_remotePort < 0 || m_remotePort > 65535) {
        return fail(6, source, QStringLiteral("Overflow"));
    }
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState) {
        return fail(10056, source);
    }
    if (m_server) {
        release();
    }
    if (!m_socket) {
        adopt(new QTcpSocket(this));
    }
    // Set before the call, because connectToHost can change the socket's state and the handler in
    // adopt must have the last word.
    m_state = isDottedAddress(m_remoteHost) ? sckConnecting : sckResolvingHost;
    m_socket->connectToHost(m_remoteHost, static_cast<quint16>(m_remotePort));
    return true;
}

// Only checks and stores the local end; no port is opened until Listen. Port 0 or an empty address
// keeps the stored value.
bool clsFtpSocket::Bind(qint32 lngLocalPort, const QString &strLocalIP)
{
    const QString source = QStringLiteral("clsFtpSocket.Bind");
    if (!strLocalIP.isEmpty()) {
        if (!isDottedAddress(strLocalIP)) {
            return fail(10049, source);
        }
        m_localIP = strLocalIP;
    }
    if (lngLocalPort > 0) {
        m_localPort = lngLocalPort;
    }
    if (m_localPort < 0 || m_localPort > 65535) {
        return fail(6, source, QStringLiteral("Overflow"));
    }
    return true;
}

bool clsFtpSocket::Listen()
{
    const QString source = QStringLiteral("clsFtpSocket.Listen");
    // Changes nothing, but runs the range check on the stored port; the error source is then
    // renamed to this method.
    if (!Bind(0, QString())) {
        modErrHandler::Err().Source = source;
        return false;
    }
    release();
    auto *server = new QTcpServer(this);
    const QHostAddress address = m_localIP.isEmpty() ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(m_localIP);
    if (!server->listen(address, static_cast<quint16>(m_localPort))) {
        // The error has to be read before the server is deleted.
        const qint32 number = modFtpSocketSupport::ErrorNumber(server->serverError());
        delete server;
        m_state = sckError;
        return fail(number, source);
    }
    m_server = server;
    connect(server, &QTcpServer::newConnection, this, &clsFtpSocket::onNewConnection);
    m_state = sckListening;
    return true;
}

void clsFtpSocket::onNewConnection()
{
    // The server is tested on each pass because a receiver may accept the request at once, which
    // releases the server.
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket *pending = m_server->nextPendingConnection();
        // Qt makes the pending socket a child of the server. Without a new parent it would be
        // destroyed along with the server that Accept releases.
        pending->setParent(this);
        const qint32 id = ++m_nextRequest;
        m_requests.insert(id, pending);
        emit OnConnectionRequest(id);
    }
}

QString clsFtpSocket::RequestPeerAddress(qint32 requestID) const
{
    const QPointer<QTcpSocket> pending = m_requests.value(requestID);
    return pending ? dotted(pending->peerAddress()) : QString();
}

void clsFtpSocket::RejectRequest(qint32 requestID)
{
    const QPointer<QTcpSocket> pending = m_requests.take(requestID);
    if (pending) {
        pending->abort();
        pending->deleteLater();
    }
}

bool clsFtpSocket::Accept(qint32 requestID)
{
    // Taken out of the table first, since release aborts whatever is still in it. Accepting one
    // request thus ends listening and drops the other requests.
    const QPointer<QTcpSocket> pending = m_requests.take(requestID);
    if (!pending) {
        return fail(10038, QStringLiteral("clsFtpSocket.Accept"));
    }
    release();
    adopt(pending);
    takeAddresses();
    m_state = sckConnected;
    // Bytes or the peer's close may have come before the connection was taken.
    QMetaObject::invokeMethod(
        this,
        [this, taken = m_socket] {
            if (taken && m_socket == taken) {
                deliverPending();
            }
        },
        Qt::QueuedConnection);
    return true;
}

void clsFtpSocket::deliverPending()
{
    if (!m_socket) {
        return;
    }
    if (m_socket->bytesAvailable() > 0) {
        emit OnDataArrival(m_socket->bytesAvailable());
    }
    // The receiver of the data may have closed the socket, hence the second null test.
    if (m_socket && m_socket->state() == QAbstractSocket::UnconnectedState) {
        onDisconnected();
    }
}

// The size is also remembered for sockets adopted later; 0 means no limit in Qt.
void clsFtpSocket::setReadBufferSize(qint64 bytes)
{
    m_readBufferSize = bytes;
    if (m_socket) {
        m_socket->setReadBufferSize(bytes);
    }
}

void clsFtpSocket::adopt(QTcpSocket *socket)
{
    m_socket = socket;
    socket->setReadBufferSize(m_readBufferSize);
    connect(socket, &QTcpSocket::connected, this, &clsFtpSocket::onConnected);
    connect(socket, &QTcpSocket::disconnected, this, &clsFtpSocket::onDisconnected);
    connect(socket, &QTcpSocket::errorOccurred, this, &clsFtpSocket::onErrorOccurred);
    connect(socket, &QTcpSocket::bytesWritten, this, &clsFtpSocket::onBytesWritten);
    connect(socket, &QTcpSocket::readyRead, this, [this] {
        if (m_socket && m_socket->bytesAvailable() > 0) {
            emit OnDataArrival(m_socket->bytesAvailable());
        }
    });
    // For a host name this moves the state on from sckResolvingHost once the lookup is done and
    // connecting starts.
    connect(socket, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::ConnectingState) {
            m_state = sckConnecting;
        }
    });
}

void clsFtpSocket::takeAddresses()
{
    m_localIP = dotted(m_socket->localAddress());
    m_localPort = m_socket->localPort();
    m_localHostName = m_localIP;
    m_remoteHostIP = dotted(m_socket->peerAddress());
    m_remotePort = m_socket->peerPort();
}

void clsFtpSocket::onConnected()
{
    takeAddresses();
    m_localHostName = m_localIP;
    m_state = sckConnected;
    emit OnConnect();
}

void clsFtpSocket::onDisconnected()
{
    if (!m_socket) {
        return;
    }
    // disconnectFromHost can signal the disconnect before it returns, while CloseSocket is still
    // running.
    if (m_inClose) {
        // Closed inside CloseSocket itself: the close is still reported from the event loop, and
        // only while this object still holds that socket.
        QMetaObject::invokeMethod(
            this,
            [this, closed = m_socket] {
                if (closed && m_socket == closed) {
                    onDisconnected();
                }
            },
            Qt::QueuedConnection);
        return;
    }
    // The last bytes are offered before release, whose abort discards whatever the receiver leaves
    // unread.
    if (m_socket->bytesAvailable() > 0) {
        emit OnDataArrival(m_socket->bytesAvailable());
        if (!m_socket) {
            return;
        }
    }
    // The state is settled before the signal, so a receiver of OnClose sees a closed object and
    // can connect again from there.
    release();
    m_state = sckClosed;
    emit OnClose();
}

void clsFtpSocket::onErrorOccurred()
{
    if (!m_socket) {
        return;
    }
    const QAbstractSocket::SocketError error = m_socket->error();
    if (error == QAbstractSocket::RemoteHostClosedError) {
        return; // an ordinary close by the peer; disconnected follows
    }
    const qint32 number = modFtpSocketSupport::ErrorNumber(error);
    // Releasing cuts the socket's signals, so a failure is reported by OnError alone, without an
    // OnClose after it.
    release();
    m_state = sckError;
    emit OnError(number, modFtpSocketSupport::GetErrorDescription(number), QString());
}

void clsFtpSocket::onBytesWritten(qint64 bytes)
{
    if (!m_socket) {
        return;
    }
    const qint64 remaining = m_socket->bytesToWrite();
    emit OnSendProgress(bytes, remaining);
    // The receiver of OnSendProgress may have closed the socket; completion is then not reported.
    if (remaining == 0 && m_socket) {
        emit OnSendComplete();
    }
}

// A connected socket closes gracefully: Qt first sends what is queued, and OnClose comes when the
// disconnect is handled. In other states, listening included, everything is dropped at once and no
// OnClose is emitted.
void clsFtpSocket::CloseSocket()
{
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
        m_state = sckClosing;
        m_inClose = true;
        m_socket->disconnectFromHost();
        m_inClose = false;
        return;
    }
    release();
    m_state = sckClosed;
}

// Discards unsent data and emits no OnClose, unlike closing a connected socket with CloseSocket.
void clsFtpSocket::Abort()
{
    release();
    m_state = sckClosed;
}

void clsFtpSocket::release()
{
    if (m_socket) {
        QTcpSocket *socket = m_socket;
        // The member is cleared and the signals are cut before abort, which can emit disconnected
        // at once and would otherwise re-enter onDisconnected. Deletion is deferred because
        // release may be running inside a signal of this very socket.
        m_socket = nullptr;
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
    }
    if (m_server) {
        QTcpServer *server = m_server;
        m_server = nullptr;
        disconnect(server, nullptr, this, nullptr);
        server->close();
        server->deleteLater();
    }
    // Requests neither accepted nor rejected end here too; their ids are no longer valid
    // afterwards.
    for (const QPointer<QTcpSocket> &pending : std::as_const(m_requests)) {
        if (pending) {
            pending->abort();
            pending->deleteLater();
        }
    }
    m_requests.clear();
}
