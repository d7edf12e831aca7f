#pragma once

#include "engine/Delivery.h"

namespace engine
{

/// The e-mail destination step of the destination loop: one mail to the destination's recipient
/// with the run's files as attachments, sent through the mail client (modMail::SendBackupMail).
///
/// One archive per run: the run's archive is attached and left in place, because a later folder
/// or FTP destination of the same run delivers it too. Copies and archives per file: every listed
/// file is packed on its own (a zip archive, a ".bf" file) into a folder of its own in the run's
/// working folder, so files of the same name never overwrite each other before the mail has gone;
/// what was packed is removed once the send has ended. A file that cannot be packed is left out of
/// the mail and fails the destination, as a folder destination does with a file it cannot copy.
///
/// The step waits for the send while events go on, copying the mail client's status texts into
/// the run window. Its result is the mail client's verdict. A mail that failed or timed out fails
/// this destination only: the cancel the mail client asks for on a time-out is withdrawn, so the
/// loop goes on with the next destination. A Cancel of the user during the wait leaves for the
/// cancel path (the send ends by itself).
BackupDelivery::StepEnd mailStep(BackupRun &run, BackupDelivery &delivery, int destination);

} // namespace engine
