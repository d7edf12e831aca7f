#include "core/modGeneral.h"

#include <QDir>
#include <QFile>

#include "core/Clock.h"
#include "core/DateText.h"
#include "core/SharedState.h"
#include "core/modErrHandler.h"
#include "platform/ProgramFolder.h"

namespace modGeneral
{

QString ProgramFolder()
{
    return platform::programFolder();
}

QString DataFolder()
{
    return ProgramFolder() + QStringLiteral("/data");
}

QString TmpFolder()
{
    return ProgramFolder() + QStringLiteral("/tmp");
}

bool EnsureWorkingFolders()
{
    QDir home(ProgramFolder());
    if (!home.exists() && !home.mkpath(QStringLiteral("."))) {
        return false;
    }
    bool ok = home.exists(QStringLiteral("data")) || home.mkdir(QStringLiteral("data"));
    // "tmp" holds plain archives of sets that may ask for encryption: nobody else may look in.
    constexpr QFileDevice::Permissions ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if (home.exists(QStringLiteral("tmp"))) {
        // A folder already on the machine may have the usual permissions.
        QFile::setPermissions(home.filePath(QStringLiteral("tmp")), ownerOnly);
    } else if (!home.mkdir(QStringLiteral("tmp"), ownerOnly)) {
        ok = false;
    }
    return ok;
}

QString RemoveChars(const QString &strText)
{
    QString text = strText;
    text.remove(QChar(0));
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    return text;
}

namespace
{

QString stamped(const QDateTime &now, const QString &text)
{
    return core::datetext::shortDate(now.date()) + QLatin1Char(' ') + core::datetext::longTime(now.time())
           + QLatin1Char(' ') + RemoveChars(text) + QStringLiteral("\r\n");
}

// One unbuffered append: the system appends the bytes whole at the end of the file, so lines from
// the run and the windows (or a second process) never interleave.
void append(const QString &lines, const QString &procedure, const QString &argument)
{
    const QByteArray bytes = lines.toUtf8();
    QFile file(ProgramFolder() + QLatin1Char('/') + QLatin1String(kStatusLogName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)
        || file.write(bytes) != bytes.size()) {
        modErrHandler::RaiseAndReport(procedure, QVariantList{argument}, 75, file.errorString());
    }
}

} // namespace

void LogEvent(const QString &strData)
{
    const core::SharedState &state = core::shared();
    if (!state.LogEnabled) {
        return;
    }
    if (!state.FtpLogEnabled && strData.startsWith(QLatin1String("FTP:"), Qt::CaseInsensitive)) {
        return;
    }
    if (strData.contains(QLatin1String("A:"), Qt::CaseInsensitive)) {
        return;
    }
    append(stamped(core::Clock::instance().now(), strData), QStringLiteral("modGeneral.LogEvent(strData)"), strData);
}

void LogBlock(const QStringList &lines)
{
    const QDateTime now = core::Clock::instance().now();
    QString block;
    for (const QString &line : lines) {
        block += stamped(now, line);
    }
    append(block, QStringLiteral("modGeneral.LogBlock(lines)"), lines.join(QLatin1Char('\n')));
}

} // namespace modGeneral
