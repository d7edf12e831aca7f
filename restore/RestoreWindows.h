#pragma once

namespace restore
{

/// Registers the restore's windows with the translation engine's window factories, so the main
/// window offers its restore command and the translation-file export finds them.
void install();

} // namespace restore
