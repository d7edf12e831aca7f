#pragma once

#include <QString>

/// The last failure of an FTP client. The client keeps one and clears it whenever an action
/// starts, so a caller holding a reference to it sees later failures too.
struct clsFtpError
{
    qint32 Number = 0; ///< 0 means no failure
    QString Description;
    QString Source; ///< where the failure was detected

    void Clear() { *this = clsFtpError{}; }
};
