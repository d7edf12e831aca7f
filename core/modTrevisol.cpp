/*
 * Fills one process-wide set of branding values from the version macros and hands it out by const
 * reference, so a caller that keeps the reference sees the values as soon as LoadBranding has run.
 */
#include "core/modTrevisol.h"

#include "core/Version.h"

namespace modTrevisol
{
namespace
{

Branding g_branding;

} // namespace

void LoadBranding()
{
    g_branding.ProductNameText = QStringLiteral(KORVANE_PRODUCT_NAME);
    g_branding.CompanyNameText = QStringLiteral(KORVANE_COMPANY_NAME);
    g_branding.WebsiteText = QStringLiteral(KORVANE_WEBSITE);
    g_branding.ProductNumber = 23;
    g_branding.SkinEnabled = false;
    g_branding.MajorVersion = KORVANE_VERSION_MAJOR;
    g_branding.MinorVersion = KORVANE_VERSION_MINOR;
    g_branding.RevisionVersion = KORVANE_VERSION_PATCH;
}

const Branding &branding()
{
    return g_branding;
}

} // namespace modTrevisol
