/*
 * Keeps one current error and one saved copy of it for the whole process, and turns them into a
 * multi-line text report. A failure is put into the current error and copied to the saved one, and
 * the report is built from the copy, so code that runs in between does not change what is
 * reported. ErrorIn then writes the report back as the description with a marker source, which
 * lets an outer procedure append only its own call line. ReportError ends that chain by logging
 * the report and clearing the current error.
 */
#include "core/modErrHandler.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QObject>
#include <QRegularExpression>
#include <QSysInfo>

#include "core/Clock.h"
#include "core/DateText.h"
#include "core/Logging.h"
#include "core/Version.h"

#include <cstdlib>
#include <cstring>

namespace modErrHandler
{
namespace
{

const QString kCrLf = QStringLiteral("\r\n");
// Stands in for "%" while header fills the template, so a "%" inside an inserted value is not
// taken for a placeholder.
const QChar kMarker(8);

// A type of its own lets isMissing tell an argument that was left out from an invalid QVariant.
// Both print as nothing, but under a secret name only the invalid one becomes {Hidden}.
struct MissingValue
{
};

struct SavedError
{
    qint32 number = 0;
    QString source;
    QString description;
    QString helpFile;
    QString helpContext;
    qint32 line = 0;
    qint32 lastDllError = 0;
    // True from ErrPreserve until ErrorIn ends. While it is set, later errors do not overwrite the
    // copy; when it is false, the other fields may still hold an old error.
    bool preserved = false;
};

ErrObject g_err;
SavedError g_saved;

// 276 characters; "%" marks the placeholders.
const QString kHeaderTemplate = QStringLiteral(
    "%Descr% %nl%  Time='%Time%' App='%App%:%Ver%' ADO-version='%ADOVersion%' Computer='%Comp%' %nl%  Method: "
    "%MethodName% %nl%  Number: %ErrNum% = &H%ErrHex% = qzObjectError %ErrNumRel1% = ERRMAP_APP_FIRST %ErrNumRel2% "
    "%ErrStd%%nl%  Source: %Source% %nl%  Description: %Descr%%nl%");

bool isMissing(const QVariant &v)
{
    return v.metaType() == QMetaType::fromType<MissingValue>();
}

// Argument names that look like secrets: their values never appear in a report.
bool isSecretName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("pass|pwd|secret"), QRegularExpression::CaseInsensitiveOption);
    return re.match(name).hasMatch();
}

// Takes 64 bits because the distance from a negative base can leave the 32-bit range: 262144 -
// (-2147221504) is 2147483648. ERR_GENERAL gives "+ 5198" against kObjectErrorBase and "+ 0"
// against ERRMAP_APP_FIRST.
QString relative(qint64 value)
{
    return value >= 0 ? QStringLiteral("+ ") + QString::number(value) : QStringLiteral("- ") + QString::number(-value);
}

// Splits the text into tags and the runs between them, one line each, two blanks per level. A
// closing tag steps back before it is written and an opening tag steps in afterwards, so for a tag
// b inside a tag a, both tags of b stand two blanks in and its text four. Surplus closing tags
// stay at level 0.
QString formatXml(const QString &text)
{
    static const QRegularExpression tokens(QStringLiteral("<[^>]*>|[^<]+"));
    QStringList lines;
    int level = 0;
    auto it = tokens.globalMatch(text);
    while (it.hasNext()) {
        const QString token = it.next().captured(0).trimmed();
        if (token.isEmpty()) {
            continue;
        }
        if (token.startsWith(QLatin1String("</"))) {
            level = std::max(0, level - 1);
            lines << QString(level * 2, QLatin1Char(' ')) + token;
        } else {
            lines << QString(level * 2, QLatin1Char(' ')) + token;
            if (token.startsWith(QLatin1Char('<')) && !token.endsWith(QLatin1String("/>"))) {
                ++level;
            }
        }
    }
    return lines.join(kCrLf);
}

QString formatValue(const QVariant &value)
{
    if (isMissing(value) || !value.isValid()) {
        return QString();
    }
    const int type = value.metaType().id();
    switch (type) {
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return QStringLiteral("{Array}");
    case QMetaType::Nullptr:
        return QStringLiteral("{Null}");
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
    case QMetaType::SChar:
        return value.toString();
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::QDate:
        return QLatin1Char('\'') + core::datetext::shortDate(value.toDate()) + QLatin1Char('\'');
    case QMetaType::QDateTime:
        return QLatin1Char('\'') + core::datetext::defaultDateTime(value.toDateTime()) + QLatin1Char('\'');
    case QMetaType::QString:
        return QLatin1Char('\'') + value.toString() + QLatin1Char('\'');
    case QMetaType::QObjectStar: {
        const QObject *object = value.value<QObject *>();
        return QStringLiteral("{") + (object != nullptr ? QString::fromLatin1(object->metaObject()->className())
                                                        : QStringLiteral("Nothing"))
               + QStringLiteral("}");
    }
    default:
        return QStringLiteral("{?}");
    }
}

// Builds "name=value, ..." and collects value blocks for values that do not fit on the line.
QString argumentList(const QString &nameList, const QVariant &values, QStringList &blocks)
{
    const QStringList names = nameList.split(QLatin1Char(','));
    QVariantList items;
    if (values.metaType().id() == QMetaType::QVariantList) {
        items = values.toList();
    } else {
        // A value that is not a QVariantList counts as one argument; a QStringList too is one
        // item, shown as {Array}.
        items << values;
    }
    QStringList elements;
    for (int i = 0; i < items.size(); ++i) {
        const QString name = i < names.size() ? names.at(i) : QString();
        QString text = isSecretName(name) && !isMissing(items.at(i)) ? QStringLiteral("{Hidden}")
                                                                      : formatValue(items.at(i));
        if (name.startsWith(QLatin1String("xml")) && text.startsWith(QLatin1String("'<"))) {
            text = formatXml(text.mid(1, text.size() - 2));
        }
        // The limit counts the quotes: a plain string of 38 characters stays on the line, one of
        // 39 moves to a block and leaves {Text} behind.
        if (text.contains(kCrLf) || text.size() > 40) {
            QString indented = text;
            indented.replace(kCrLf, kCrLf + QStringLiteral("      "));
            blocks << QStringLiteral("    Value Of ") + name + QStringLiteral(":") + kCrLf + QStringLiteral("      ")
                          + indented;
            text = QStringLiteral("{Text}");
        }
        elements << (name.isEmpty() ? text : name + QLatin1Char('=') + text);
    }
    return elements.join(QStringLiteral(", "));
}

QString systemErrorText(qint32 code)
{
    QString text = QString::fromLocal8Bit(std::strerror(code)).left(512);
    text.remove(kCrLf);
    text.remove(QChar(0));
    return text;
}

QString header(const QString &procedure)
{
    const QString appPath = QCoreApplication::instance() != nullptr ? QCoreApplication::applicationFilePath()
                                                                     : QString();
    const qint64 number = g_saved.number;
    QString text = kHeaderTemplate;
    text.replace(QLatin1Char('%'), kMarker);
    const auto put = [&text](const char *name, const QString &value) {
        text.replace(kMarker + QLatin1String(name) + kMarker, value);
    };
    put("nl", kCrLf);
    put("MethodName", procedure);
    put("Comp", QSysInfo::machineHostName());
    put("Time", QLocale::c().toString(core::Clock::instance().now(), QStringLiteral("MM/dd/yy HH:mm:ss")));
    put("App", QFileInfo(appPath).completeBaseName());
    put("Ver",
        QStringLiteral("%1.%2.%3").arg(KORVANE_VERSION_MAJOR).arg(KORVANE_VERSION_MINOR).arg(KORVANE_VERSION_PATCH));
    // There is no data-access library whose version could be named.
    put("ADOVersion", QStringLiteral("?"));
    put("ErrNum", QString::number(g_saved.number));
    // The cast keeps the 32-bit pattern, so -2147216306 prints as 8004144E.
    put("ErrHex", QString::number(static_cast<quint32>(g_saved.number), 16).toUpper());
    put("ErrNumRel1", relative(number - kObjectErrorBase));
    put("ErrNumRel2", relative(number - ERRMAP_APP_FIRST));
    put("ErrStd", g_saved.number == ERR_GENERAL ? QStringLiteral("= ERR_GENERAL") : QString());
    put("Source", g_saved.source);
    put("Descr", g_saved.description);
    text.replace(kMarker, QLatin1Char('%'));
    return text;
}

bool inSilentRange(qint32 number)
{
    return number >= kSilentFirst && number <= kSilentLast;
}

} // namespace

ErrObject &Err()
{
    return g_err;
}

// Clears first, so the help data and Line of an earlier error do not cling to the new one; a
// caller that knows the line sets it after this call.
void Raise(qint32 number, const QString &description, const QString &source, qint32 lastDllError)
{
    g_err.Clear();
    g_err.Number = number;
    g_err.Description = description;
    g_err.Source = source.isEmpty() ? QCoreApplication::applicationName() : source;
    g_err.LastDllError = lastDllError;
}

QVariant Missing()
{
    return QVariant::fromValue(MissingValue{});
}

// Does nothing while a copy is held, which keeps the first failure when clean-up code fails as
// well. Number 0 means there is no error to save.
void ErrPreserve()
{
    if (g_err.Number != 0 && !g_saved.preserved) {
        g_saved.number = g_err.Number;
        g_saved.description = g_err.Description;
        g_saved.source = g_err.Source;
        g_saved.helpFile = g_err.HelpFile;
        g_saved.helpContext = QString::number(g_err.HelpContext);
        g_saved.line = g_err.Line;
        g_saved.lastDllError = g_err.LastDllError;
        g_saved.preserved = true;
    }
}

bool ErrRetryInStepMode()
{
    ErrPreserve();
    return false;
}

void ErrRestoreSaved()
{
    if (!g_saved.preserved) {
        return;
    }
    // Line and LastDllError stay 0 after this, so an outer procedure does not print the inner line
    // as its own.
    g_err.Clear();
    g_err.Number = g_saved.number;
    g_err.Source = g_saved.source;
    g_err.Description = g_saved.description;
    if (!g_saved.helpContext.isEmpty()) {
        g_err.HelpContext = g_saved.helpContext.toInt();
    }
    g_err.HelpFile = g_saved.helpFile;
}

QString ErrorIn(const QString &methodText, const QVariant &argValues, int flags)
{
    if (g_err.Number == 0 && !g_saved.preserved) {
        g_err.Number = ERR_GENERAL;
        g_err.Description = QStringLiteral("ErrorIn: Error information was lost. ")
                            + QStringLiteral("To fix: call ErrPreserve before doing anything in error handler.");
    }
    ErrPreserve();

    QString report;
    // Silent numbers skip the report but are still restored below, so the error goes on to the
    // caller with its description unchanged. The default flags, 35 = 32 + 2 + 1, include the 2
    // tested here.
    if (!inSilentRange(g_saved.number) && (flags & 2) != 0) {
        const qsizetype paren = methodText.indexOf(QLatin1Char('('));
        const QString procedure = paren < 0 ? methodText : methodText.left(paren);
        // From "modX.Save(name,path)" this takes "name,path". chopped needs at least one
        // character, so a text with "(" must end with ")".
        const QString names = paren < 0 ? QString() : methodText.mid(paren + 1).chopped(1);

        // The description already holds the header and the inner call lines, so this level adds
        // only its own; the innermost call therefore stands first.
        if (g_saved.source == QLatin1String(kReportedSource)) {
            report = g_saved.description;
        } else {
            report = header(procedure);
            if (g_saved.lastDllError != 0 && g_saved.lastDllError != kIgnoredSystemError) {
                report += QStringLiteral("  API Error: (") + QString::number(g_saved.lastDllError)
                          + QStringLiteral(") ") + systemErrorText(g_saved.lastDllError) + kCrLf;
            }
        }

        QStringList blocks;
        QString stack = QStringLiteral("  Call Stack: ") + procedure + QLatin1Char('(')
                        + argumentList(names, argValues, blocks) + QLatin1Char(')');
        if (g_saved.line != 0) {
            stack += QStringLiteral("  at Line ") + QString::number(g_saved.line);
        }
        stack += QLatin1Char(' ');
        if (stack.size() < 100) {
            stack += QString(100 - stack.size(), QLatin1Char('-'));
        }
        report += stack + kCrLf;
        if (!blocks.isEmpty()) {
            report += blocks.join(kCrLf) + kCrLf;
        }

        g_saved.source = QLatin1String(kReportedSource);
        g_saved.description = report;
    }

    ErrRestoreSaved();
    // Must follow the restore, which does nothing once the flag is off. Leaving it on would make
    // the next failure report this old error.
    g_saved.preserved = false;
    return report;
}

QString ReportError(const QString &methodText, const QVariant &argValues)
{
    // The answer is always false; the call matters because it preserves the error before anything
    // else here runs.
    if (ErrRetryInStepMode()) {
        return QString();
    }
    const QString report = ErrorIn(methodText, argValues);
    if (!report.isEmpty()) {
        qCWarning(lcErrors).noquote() << report;
    }
    g_err.Clear();
    return report;
}

// The report names the application as the source, since none is given to Raise. An error preserved
// earlier and not yet reported wins over this one.
QString RaiseAndReport(const QString &methodText,
                       const QVariant &argValues,
                       qint32 number,
                       const QString &description,
                       qint32 lastDllError)
{
    Raise(number, description, QString(), lastDllError);
    return ReportError(methodText, argValues);
}

void ResetForTesting()
{
    g_err.Clear();
    g_saved = SavedError{};
}

} // namespace modErrHandler

