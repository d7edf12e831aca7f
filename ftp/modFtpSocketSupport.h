#pragma once

#include <QAbstractSocket>
#include <QString>

/// The error numbers and texts of the FTP socket layer. Callers, stored logs and the run's failure
/// texts know socket failures by these numbers (10061 "Connection refused.", ...), so Qt's socket
/// errors are mapped onto them.
namespace modFtpSocketSupport
{

/// The text of a socket error number; "Unknown error." for a number outside the table.
QString GetErrorDescription(qint32 errorCode);

/// The socket error number that stands for one of Qt's socket errors.
qint32 ErrorNumber(QAbstractSocket::SocketError error);

} // namespace modFtpSocketSupport
