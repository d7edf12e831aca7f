#pragma once

namespace editor
{

/// Registers the editor's dialogs with the translation engine, so the translation-file export
/// can load them. The program calls it once at start.
void registerEditorForms();

} // namespace editor
