#pragma once

class QFileDevice;

namespace platform
{

/// Puts what was written to the open file on the disk, for a file about to be renamed over one the
/// user keeps: after a crash the name then holds the whole new file or the old one, never an empty
/// file. The file's own buffer must be flushed first. false when the system refused.
bool syncToDisk(QFileDevice &file);

} // namespace platform
