#pragma once

namespace editor
{

/// Registers the new-set wizard, the set editor, the folder-tree picker and the editor's dialogs
/// with the translation engine, so the main window can open them by name and the translation-file
/// export can load them. The program calls it once at start.
void registerEditorForms();

/// Wires the e-mail dialog's "Send Test Message" to the mail client. The program calls it once at
/// start; tests that want no mail leave it out.
void installMailHook();

} // namespace editor
