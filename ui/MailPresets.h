#pragma once

#include <optional>

#include <QString>

namespace ui
{

/// The mail account a provider entry of the preferences' server list fills in. "ACCOUNT" stands
/// for the user's account name, which the user types over it.
struct MailPreset
{
    QString server; ///< the provider's SMTP submission host
    QString port;
    QString address; ///< sender and recipient
    QString username;
    bool ssl = false;
};

/// The preset of a server-list entry ("Gmail", "Yahoo", "Lycos", "AOL", in any letter case), or
/// nothing for any other text.
std::optional<MailPreset> mailPresetFor(const QString &entry);

} // namespace ui
