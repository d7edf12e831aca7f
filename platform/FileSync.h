#pragma once

#include <functional>

class QFileDevice;
class QString;

namespace platform
{

/// Puts what was written to the open file on the disk, for a file about to be renamed over one the
/// user keeps: after a crash the name then holds the whole new file or the old one, never an empty
/// file. The file's own buffer must be flushed first. false when the system refused.
bool syncToDisk(QFileDevice &file);

/// Test seam: called in place of the system's sync of one file or folder, on the syncing thread,
/// with its path: by syncToDisk, and by a step's sync where the layer syncs each file and folder on
/// its own. It answers an errno value (0: on the disk). Empty: the system syncs.
void setFileSyncHookForTesting(std::function<int(const QString &path)> hook);

} // namespace platform
