#pragma once

namespace ui
{

/// Registers the factories of the splash's companions: the about box, the web-site and help
/// openers, the still-running notice, the language window and the preferences window, so the
/// main window's commands, the mail client and the set pages open them and the translation-file
/// export loads them.
void RegisterChromeForms();

} // namespace ui
