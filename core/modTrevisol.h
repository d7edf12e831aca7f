#pragma once

#include <QString>

/// The branding values: how windows, messages and settings name the product, its maker and its
/// web site. Set once at start from the program's version information.
namespace modTrevisol
{

struct Branding
{
    QString ProductNameText;
    QString CompanyNameText;
    QString WebsiteText; ///< a host name
    qint16 ProductNumber = 0; ///< part of the translation-file download path
    bool SkinEnabled = false; ///< skinning never runs
    int MajorVersion = 0;
    int MinorVersion = 0;
    int RevisionVersion = 0;
};

/// Sets the branding values; calling it again sets the same values.
void LoadBranding();
/// The current values (empty until LoadBranding ran).
const Branding &branding();

} // namespace modTrevisol
