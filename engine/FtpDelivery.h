#pragma once

#include <functional>

#include <QString>
#include <QStringList>

#include "engine/Delivery.h"

namespace engine
{

/// What the run window shows while an FTP destination is served: the seconds of the connection
/// attempt under way, and the bytes of the current upload out of its size (0 for the single
/// archive, whose size the window does not take).
struct FtpStepHooks
{
    std::function<void(int seconds)> connectTick;
    std::function<void(qint64 sent, qint64 size)> progress;
};

/// The delivery step of FTP destinations: the run's single archive, or each listed file after
/// its per-file packing, uploaded into the destination's remote folder, the time-stamp folder
/// below it and the source's mirrored folders below that. One logged-in session serves the whole
/// step; a dropped connection is made again before the file is tried once more.
///
/// The step succeeds only when the server confirmed every upload. A connection that cannot be
/// made after four bounded attempts, a refused log-in, a folder that can neither be entered nor
/// made, a refused upload or a connection lost for good fail it with a reason naming the server
/// and the cause; the version line, the last folder and the last-run time then stay as they were.
/// A file reaches the server under a short temporary name of the step's own and replaces the old
/// copy only when whole. A file the server will not rename to its name (one too long for its file
/// system) is left out and named with the server's reply in the step's failure; the others are
/// still uploaded.
BackupDelivery::Step ftpDeliveryStep(FtpStepHooks hooks = {});

/// The remote folder parts of a listed file's own folder (drive and root taken off, "\" read
/// as "/"): "C:\Data\Sub\a.txt" gives {"Data", "Sub"}. False when a part is "." or "..", which
/// would climb out of the destination.
bool remoteFolderParts(const QString &source, QStringList &parts);

} // namespace engine
