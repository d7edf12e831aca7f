#pragma once

namespace restore
{

/// Registers the restore's windows with the translation engine's window factories, so the main
/// window offers its restore command and the translation-file export finds them; FTP versions
/// are fetched by the FTP client's fetcher.
void install();

} // namespace restore
