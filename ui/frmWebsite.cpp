/*
 * Building this widget does the whole job: it notes itself as loaded, reads the request string
 * from the shared state, turns the branding's site text into a checked address and hands that to
 * the platform shell. The timer, started first, later unloads the widget by its form name,
 * whatever became of the request.
 */
#include "ui/frmWebsite.h"

#include <QTimer>

#include "core/SharedState.h"
#include "core/modLanguages.h"
#include "core/modTrevisol.h"
#include "platform/Shell.h"

namespace
{

constexpr int kLifetimeMs = 1000;

} // namespace

frmWebsite::frmWebsite(QWidget *parent)
    : QWidget(parent)
    , Timer1(new QTimer(this))
{
    setObjectName(QLatin1String(kFormName));
    setAttribute(Qt::WA_DontShowOnScreen);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(kLifetimeMs);
    connect(Timer1, &QTimer::timeout, this, &frmWebsite::Timer1_Timer);
    Timer1->start();
    // Never translated, yet loaded: a second request finds it and opens nothing.
    modLanguages::NoteFormLoaded(this);

    modTrevisol::LoadBranding();
    // Taken by reference, so that clear() below empties the shared string itself. It is cleared
    // even when the address was refused, so a refused request does not linger.
    QString &request = core::shared().WebsiteRequest;
    if (request != QLatin1String(kWebsiteRequest)) {
        return;
    }
    const QUrl address = AddressFor(modTrevisol::branding().WebsiteText);
    if (!address.isEmpty()) {
        platform::shell().openUrl(address);
    }
    request.clear();
}

void frmWebsite::RegisterFactory()
{
    modLanguages::RegisterFormFactory(QLatin1String(kFormName), [] {
        return new frmWebsite;
    });
}

QUrl frmWebsite::AddressFor(const QString &site)
{
    QString text = site;
    if (!text.contains(QLatin1String("https://"), Qt::CaseInsensitive)
        && !text.contains(QLatin1String("http://"), Qt::CaseInsensitive)) {
        text.prepend(QLatin1String("http://"));
    }
    // Only web addresses reach the browser: a stored site of another scheme ("file:",
    // "javascript:") that merely mentions http:// somewhere is refused.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return QUrl();
    }
    return url;
}

void frmWebsite::Timer1_Timer()
{
    modLanguages::UnloadForm(QLatin1String(kFormName));
}
