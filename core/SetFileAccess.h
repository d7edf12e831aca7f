#pragma once

#include <functional>

#include <QString>

#include "core/Result.h"

namespace core
{

/// Marks a set as worked on by an activity that lets events through before it saves its change
/// (a load's version pruning waiting on an FTP server). The run queue starts no run of a held set
/// until the hold ends, and a second pruning of the same set is not begun meanwhile. The hold lasts
/// as long as the object.
class SetHold final
{
public:
    explicit SetHold(const QString &setFile);
    ~SetHold();
    SetHold(const SetHold &) = delete;
    SetHold &operator=(const SetHold &) = delete;

private:
    QString m_key;
};

/// Whether a SetHold for the set file exists.
bool isSetHeld(const QString &setFile);

/// The one way a set file that exists is changed: under the set's lock the file is read as it is
/// now, `change` changes that text and the result is saved (modGeneral::SaveProject, with its
/// ".bak" copy). So every writer applies its own change to what the others wrote before, never a
/// text it read before a wait. `change` must not let events through; a failure it returns ends the
/// save with nothing written. A set file that is gone or empty is not written (a deleted set must
/// not come back). Gives the text as written, without its final CR LF.
core::Result<QString> changeSetFile(const QString &setFile, const std::function<core::Status(QString &text)> &change);

} // namespace core
