#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

/// The error library every procedure reports to when it fails (the library calls itself Fendrax
/// in its own texts).
///
/// Our code does not throw: a procedure that fails records the error in the current error
/// (Err()), then calls ErrorIn with its own name and argument values, exactly where an error
/// handler would run. ErrorIn builds the multi-line report, makes it the error's description and
/// returns it. Reports go to the developer diagnostics (category "korvane.errors"), never to
/// status.log; argument values whose names look like passwords are shown as "{Hidden}".
namespace modErrHandler
{

constexpr qint32 kObjectErrorBase = -2147221504; // 0x80040000
constexpr qint32 ERRMAP_APP_FIRST = -2147216306; // 0x8004144E
constexpr qint32 ERR_GENERAL = -2147216306;
constexpr qint32 kSilentFirst = -2147217307; // 0x80041065
constexpr qint32 kSilentLast = -2147216307; // 0x8004144D
constexpr qint32 kIgnoredSystemError = 203;
constexpr int kDefaultFlags = 35;
inline constexpr char kReportedSource[] = "Fendrax.ErrorIn";

/// The current error.
struct ErrObject
{
    qint32 Number = 0;
    QString Source;
    QString Description;
    QString HelpFile;
    qint32 HelpContext = 0;
    qint32 Line = 0; ///< failing source line, 0 when unknown
    qint32 LastDllError = 0; ///< last failed operating-system call (errno on Linux)

    void Clear()
    {
        *this = ErrObject{};
    }
};

/// The process's current error.
ErrObject &Err();

/// Records a failure as the current error (what raising an error does).
void Raise(qint32 number, const QString &description, const QString &source = QString(), qint32 lastDllError = 0);

/// The missing value of an argument list: a procedure without parameters passes it.
QVariant Missing();

/// Saves the current error once; the first error saved is the one reported.
void ErrPreserve();
/// Preserves the current error and answers false: failing statements are never retried.
bool ErrRetryInStepMode();
/// Puts the saved error back into the current error.
void ErrRestoreSaved();

/// Builds the report for the current error. methodText is "object.procedure(arg1,arg2)";
/// argValues holds the arguments' values in the same order (or Missing()).
QString ErrorIn(const QString &methodText, const QVariant &argValues = Missing(), int flags = kDefaultFlags);

/// The whole handler convention in one call: retry check, report, then leave the handler (the
/// current error is cleared). Returns the report, which callers normally ignore.
QString ReportError(const QString &methodText, const QVariant &argValues = Missing());

/// Raises the given error and reports it at once, for procedures that detect their own failure.
QString RaiseAndReport(const QString &methodText,
                       const QVariant &argValues,
                       qint32 number,
                       const QString &description,
                       qint32 lastDllError = 0);

/// Clears the saved-error state (tests only).
void ResetForTesting();

} // namespace modErrHandler
