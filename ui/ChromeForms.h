#pragma once

namespace ui
{

/// Registers the factories of the splash's companions: the about box, the web-site and help
/// openers, the still-running notice and the language window, so the main window's commands
/// open them and the translation-file export loads them.
void RegisterChromeForms();

} // namespace ui
