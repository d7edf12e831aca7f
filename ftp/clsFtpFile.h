#pragma once

#include <QDateTime>
#include <QString>

/// One entry (file, folder or symbolic link) of a parsed directory listing.
struct clsFtpFile
{
    /// The zero date-time, made once: a local date-time costs a look at the zone's rules, too
    /// much for each record of a listing of a million lines.
    static const QDateTime &zeroDate()
    {
        static const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0));
        return zero;
    }

    bool IsDirectory = false;
    qint64 FileSize = 0; ///< bytes as the listing gives them; 64-bit, listings show files above 2 GiB
    /// Modification time as the listing gives it; the zero date-time until set.
    QDateTime LastWriteTime = zeroDate();
    QString Filename;    ///< for a symbolic link the link's own name
    QString FilePath;    ///< for a symbolic link its target; empty otherwise
    QString Permissions; ///< UNIX-style lines only
    QString Owner;
    QString Group; ///< only when the line has a group column
};

Q_DECLARE_TYPEINFO(clsFtpFile, Q_RELOCATABLE_TYPE);
