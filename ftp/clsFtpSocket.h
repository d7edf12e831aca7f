#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class QTcpServer;
class QTcpSocket;

/// One TCP connection (or one listening port) of the FTP client, on Qt's event-driven sockets.
/// Every operation returns at once; what happens on the network later arrives as a signal from
/// the event loop. The client owns two: the control connection and the data connection.
///
/// Operations that fail return false and leave the failure in the current error
/// (modErrHandler::Err()) with the socket error number of modFtpSocketSupport and the source
/// "clsFtpSocket.<operation>". Failures that happen later arrive as OnError.
///
/// The socket and any pending name look-up belong to this object: destroying it mid-look-up or
/// mid-connect ends them without a late signal.
class clsFtpSocket final : public QObject
{
    Q_OBJECT

public:
    /// State codes; 1 and 3 are not used.
    enum : qint32
    {
        sckClosed = 0,
        sckListening = 2,
        sckResolvingHost = 4,
        sckHostResolved = 5,
        sckConnecting = 6,
        sckConnected = 7,
        sckClosing = 8,
        sckError = 9,
    };

    explicit clsFtpSocket(QObject *parent = nullptr);
    ~clsFtpSocket() override;

    /// Whether short sent and received texts go to status.log. The control connection logs
    /// ("FTP Send: ..." with a PASS command shown as "PASS" alone); the data connection never
    /// does, so file contents and listings stay out of the log.
    void setLogTraffic(bool on);

    /// Most bytes held unread (0: no limit). A transfer bounds it so a slow disk holds back the
    /// network instead of filling memory.
    void setReadBufferSize(qint64 bytes);

    /// Queues the bytes on the connection. Without a connection a blank and the reason are added
    /// to the run's failure reason and false is returned.
    bool SendData(const QByteArray &bytes);
    /// Sends the text as UTF-8 (FTP commands and file names).
    bool SendData(const QString &text);
    /// Takes received bytes: maxLen of them when 0 < maxLen <= the bytes waiting, else all. With
    /// nothing waiting the argument is left untouched.
    void GetData(QByteArray &data, qint64 maxLen = 0);
    /// Takes received bytes as UTF-8 text.
    void GetData(QString &text, qint64 maxLen = 0);
    /// As GetData, without removing the bytes.
    void PeekData(QByteArray &data, qint64 maxLen = 0);

    /// Starts a connection to the host (a name is looked up first) and port; given arguments are
    /// stored in RemoteHost and RemotePort first.
    bool Connect(const QString &strRemoteHost = QString(), qint32 lngRemotePort = -1);
    /// Sets the local port and dotted address the next Listen uses (empty address: any).
    bool Bind(qint32 lngLocalPort, const QString &strLocalIP);
    /// Listens on LocalIP and LocalPort; each incoming connection arrives as OnConnectionRequest.
    bool Listen();
    /// Takes over the connection of a request: the listening port closes and this object becomes
    /// that connection.
    bool Accept(qint32 requestID);
    /// Closes the connection of a request without taking it.
    void RejectRequest(qint32 requestID);
    /// The dotted peer address of a request; empty for an unknown request.
    QString RequestPeerAddress(qint32 requestID) const;
    /// Connected: closes after the queued bytes went out; OnClose follows from the event loop.
    /// Otherwise releases the socket at once without a signal.
    void CloseSocket();
    /// Releases the socket at once, connected or not, without a signal.
    void Abort();

    qint32 State() const { return m_state; }
    bool HasSocket() const;
    qint32 RemotePort() const { return m_remotePort; }
    void setRemotePort(qint32 port) { m_remotePort = port; }
    QString RemoteHost() const { return m_remoteHost; }
    void setRemoteHost(const QString &host);
    QString RemoteHostIP() const { return m_remoteHostIP; }
    qint32 LocalPort() const { return m_localPort; }
    void setLocalPort(qint32 port) { m_localPort = port; }
    QString LocalIP() const { return m_localIP; }
    QString LocalHostName() const { return m_localHostName; }
    /// Bytes received and not yet taken.
    qint64 BytesReceived() const;
    /// Bytes queued by SendData and not yet taken by the system.
    qint64 BytesToWrite() const;

signals:
    void OnClose();
    void OnConnect();
    void OnConnectionRequest(qint32 requestID);
    void OnDataArrival(qint64 bytesTotal);
    void OnError(qint32 Number, const QString &Description, const QString &Source);
    void OnSendComplete();
    void OnSendProgress(qint64 bytesSent, qint64 bytesRemaining);

private:
    void adopt(QTcpSocket *socket);
    void release();
    void takeAddresses();
    void deliverPending();
    void onConnected();
    void onDisconnected();
    void onErrorOccurred();
    void onBytesWritten(qint64 bytes);
    void onNewConnection();
    void logReceived(const QByteArray &bytes);
    static bool fail(qint32 number, const QString &source, const QString &description = QString());

    QPointer<QTcpSocket> m_socket;
    QPointer<QTcpServer> m_server;
    QHash<qint32, QPointer<QTcpSocket>> m_requests;
    qint32 m_nextRequest = 0;
    qint32 m_state = sckClosed;
    bool m_logTraffic = false;
    qint64 m_readBufferSize = 0;
    bool m_inClose = false;
    QString m_remoteHost;
    QString m_remoteHostIP;
    qint32 m_remotePort = 0;
    QString m_localIP;
    qint32 m_localPort = 0;
    QString m_localHostName;
};
