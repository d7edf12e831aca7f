/*
 * Looks up a mail provider by name in a small fixed table and builds the account fields from the
 * matching row. The address is put together from the placeholder account and the row's domain, and
 * the row also decides whether the user name repeats that address.
 */
#include "ui/MailPresets.h"

namespace ui
{
namespace
{

enum class User
{
    WholeAddress,
    AccountOnly,
};

struct Entry
{
    const char *name; // lower case
    const char *server;
    const char *port;
    const char *domain;
    User user;
    bool ssl;
};

// The providers' published submission hosts. The ports are the list's own; the user changes them
// like any other field.
constexpr Entry kPresets[] = {
    {"gmail", "smtp.gmail.com", "465", "gmail.com", User::WholeAddress, true},
    {"yahoo", "smtp.mail.yahoo.com", "25", "yahoo.com", User::AccountOnly, false},
    {"lycos", "smtp.mail.lycos.com", "25", "lycos.com", User::WholeAddress, false},
    {"aol", "smtp.aol.com", "25", "aol.com", User::AccountOnly, false},
};

const QString kAccount = QStringLiteral("ACCOUNT");

} // namespace

std::optional<MailPreset> mailPresetFor(const QString &entry)
{
    // Table names are lower case, so lowering the entry makes the match ignore case. It must match
    // whole: surrounding spaces or extra text give no preset.
    const QString name = entry.toLower();
    for (const Entry &e : kPresets) {
        if (name == QLatin1String(e.name)) {
            const QString address = kAccount + QLatin1Char('@') + QLatin1String(e.domain);
            return MailPreset{QLatin1String(e.server),
                              QLatin1String(e.port),
                              address,
                              e.user == User::WholeAddress ? address : kAccount,
                              e.ssl};
        }
    }
    return std::nullopt;
}

} // namespace ui
