#pragma once

#include <QUrl>
#include <QWidget>

class QTimer;

/// The invisible web-site opener. Loading it while core::shared().WebsiteRequest is "Website"
/// opens the program's web site in the browser; it unloads itself a second later. A request
/// while it is still loaded opens nothing.
class frmWebsite final : public QWidget
{
    Q_OBJECT

public:
    static constexpr char kFormName[] = "frmWebsite";
    /// The request that asks for the program's web site.
    static constexpr char kWebsiteRequest[] = "Website";

    /// The window's load: opens the requested site and empties the request.
    explicit frmWebsite(QWidget *parent = nullptr);

    /// Makes the window known to the main window's commands and the translation-file export.
    static void RegisterFactory();

    /// The address opened for a site as stored: "http://" is put in front unless the text holds
    /// "http://" or "https://" anywhere (any case). Only an http or https address with a host
    /// is ever opened; anything else gives an empty URL.
    static QUrl AddressFor(const QString &site);

    /// Unloads the window (its timer calls this a second after the load).
    void Timer1_Timer();

    QTimer *const Timer1;
};
