#pragma once

/// Wires the FTP client's windows into the set editor: the FTP destination dialog's browse
/// button opens the remote-folder browser.
void installFtpHooks();
