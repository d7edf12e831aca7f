/*
 * Downloads a web document into memory while an event loop keeps running. GetUrlBytes sends the
 * request, gathers the body under a size cap in a readyRead handler, waits for the end, then
 * judges size, network error and HTTP status in that order. GetUrlText wraps it for callers that
 * want only the text.
 */
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include "core/Logging.h"
#include "core/Wait.h"
#include "core/modGeneral.h"

namespace modGeneral
{

core::Result<QByteArray> GetUrlBytes(const QString &address, const UrlTextOptions &options)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        return core::Result<QByteArray>::failure(QStringLiteral("not a web address: ") + address);
    }

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Mozilla"));
    // Always from the server: a stale cached translation file is worse than a slow one.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Pragma", "no-cache");
    // Redirects are followed, except from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(options.timeoutMs);

    // The manager owns the reply; the QPointer turns null should the reply be destroyed while
    // events run during the wait.
    QPointer<QNetworkReply> reply = manager.get(request);
    QByteArray body;
    bool tooLarge = false;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        body += reply->readAll();
        // Exactly maxBytes is still accepted; anything above aborts, so an endless answer cannot
        // fill the memory.
        if (body.size() > options.maxBytes) {
            tooLarge = true;
            reply->abort();
        }
    });

    // The request's own time-out ends a stalled transfer with the reply's error. This wait bounds
    // the whole download and comes a second later: with 5000 ms the outer limit is 6000.
    const core::WaitResult waited =
        core::waitForSignal(reply.data(), &QNetworkReply::finished, options.timeoutMs + 1000);
    if (waited != core::WaitResult::Done || reply.isNull()) {
        if (reply) {
            reply->abort();
            reply->deleteLater();
        }
        qCInfo(lcCore) << "web text: no answer in time from" << url.host();
        return core::Result<QByteArray>::failure(QStringLiteral("no answer in time from ") + url.host());
    }
    // Bytes may still sit in the reply after the last readyRead, so the size is tested again
    // below.
    body += reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString phrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
    const QNetworkReply::NetworkError error = reply->error();
    const QString reason = reply->errorString();
    reply->deleteLater();

    // Tested before the error: abort() leaves a cancelled-operation error on the reply, which
    // would hide the real cause.
    if (tooLarge || body.size() > options.maxBytes) {
        qCInfo(lcCore) << "web text: body above" << options.maxBytes << "bytes from" << url.host();
        return core::Result<QByteArray>::failure(
            QStringLiteral("answer larger than %1 bytes from ").arg(options.maxBytes) + url.host());
    }
    if (error != QNetworkReply::NoError || status < 200 || status > 299) {
        qCInfo(lcCore) << "web text: failed with" << error << "status" << status << "from" << url.host();
        // The user reads this: the server's own answer where there was one, else the network's
        // reason in words, never bare codes.
        const QString what = status != 0 && (status < 200 || status > 299)
                                 ? QStringLiteral("the server answered \"%1%2\"")
                                       .arg(status)
                                       .arg(phrase.isEmpty() ? QString() : QLatin1Char(' ') + phrase)
                                 : reason;
        return core::Result<QByteArray>::failure(
            QStringLiteral("The download from %1 failed: %2").arg(url.host(), what));
    }
    return body;
}

QString GetUrlText(const QString &address, const UrlTextOptions &options)
{
    // A failure and an empty body both come back as an empty text; only GetUrlBytes tells them
    // apart.
    const core::Result<QByteArray> body = GetUrlBytes(address, options);
    return body.ok() ? QString::fromUtf8(body.value()) : QString();
}

} // namespace modGeneral
