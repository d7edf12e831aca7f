/*
 * Checks the text of an error report and the state it leaves in the current error. Each test but
 * one raises an error, reports it through ErrorIn or ReportError and compares the lines that come
 * back. Raise, Err and both report calls work on one shared current error, so what one call leaves
 * there is what the next one sees. Outside the silent range ErrorIn leaves the error in place with
 * the report as its description, while ReportError ends it. A fixed clock makes the time in the
 * report predictable.
 */
#include <QSysInfo>
#include <QTest>

#include "core/modErrHandler.h"
#include "core/testsupport/MockClock.h"
#include "core/testsupport/TestHome.h"

using namespace modErrHandler;

namespace
{

// Cuts a report at CRLF. A report that ends with a line break gives one empty last piece, which is
// dropped so that the size is the number of lines; an empty report gives an empty list. Only that
// one piece goes, so a blank line inside the report still counts.
QStringList lines(const QString &report)
{
    QStringList result = report.split(QStringLiteral("\r\n"));
    if (!result.isEmpty() && result.last().isEmpty()) {
        result.removeLast();
    }
    return result;
}

// Gives the first call stack line, or a null string when there is none. In a report that was
// passed up and extended, this is the lower method's line, not the caller's.
QString stackLine(const QString &report)
{
    for (const QString &line : lines(report)) {
        if (line.startsWith(QLatin1String("  Call Stack: "))) {
            return line;
        }
    }
    return QString();
}

} // namespace

class TestErrHandler : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void header();
    void callStackLine_data();
    void callStackLine();
    void longAndMultiLineValuesGetBlocks();
    void passwordsNeverAppear();
    void apiErrorLine_data();
    void apiErrorLine();
    void silentRange();
    void lostErrorInformation();
    void reportedErrorKeepsTheLowerReport();

private:
    // Declared before the clock, so it is destroyed after it, the same order that init keeps.
    std::unique_ptr<testsupport::TestHome> m_home;
    std::unique_ptr<testsupport::MockClock> m_clock;
};

void TestErrHandler::init()
{
    // The old clock goes before the home is replaced. Assignment alone would construct the next
    // clock while the old one still exists.
    m_clock.reset();
    m_home = std::make_unique<testsupport::TestHome>();
    m_clock = std::make_unique<testsupport::MockClock>(QDateTime(QDate(2026, 12, 14), QTime(9, 5, 7)));
}

void TestErrHandler::header()
{
    Raise(5, QStringLiteral("Invalid procedure call"), QStringLiteral("korvane"));
    ErrRetryInStepMode();
    const QString report = ErrorIn(QStringLiteral("modGeneral.ReplaceValue(sText,sTag,sValue)"),
                                   QVariantList{QStringLiteral("x"), QStringLiteral("Tag"), 7});
    const QStringList l = lines(report);
    // Without an API error there are seven lines, the call stack last. apiErrorLine picks its line
    // by this order.
    QCOMPARE(l.size(), 7);
    QCOMPARE(l[0], QStringLiteral("Invalid procedure call "));
    QCOMPARE(l[1],
             QStringLiteral("  Time='12/14/26 09:05:07' App='tst_errhandler:1.0.0' ADO-version='?' Computer='%1' ")
                 .arg(QSysInfo::machineHostName()));
    QCOMPARE(l[2], QStringLiteral("  Method: modGeneral.ReplaceValue "));
    // The number is also written as offsets from two bases. qzObjectError is -2147221504, so 5
    // lies 2147221509 above it; ERRMAP_APP_FIRST is -2147216306, which gives 2147216311.
    QCOMPARE(l[3],
             QStringLiteral("  Number: 5 = &H5 = qzObjectError + 2147221509 = ERRMAP_APP_FIRST + 2147216311 "));
    QCOMPARE(l[4], QStringLiteral("  Source: korvane "));
    QCOMPARE(l[5], QStringLiteral("  Description: Invalid procedure call"));
    // Values are paired by position with the names inside the method's parentheses. Text is
    // quoted, numbers are not, and dashes fill the line up to 100 characters.
    QVERIFY(l[6].startsWith(QLatin1String("  Call Stack: modGeneral.ReplaceValue(sText='x', sTag='Tag', sValue=7) -")));
    QCOMPARE(l[6].size(), 100);

    // While the handler runs, the current error carries the report.
    QCOMPARE(Err().Source, QStringLiteral("Fendrax.ErrorIn"));
    QCOMPARE(Err().Description, report);
    QCOMPARE(Err().Number, 5);
}

void TestErrHandler::callStackLine_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariant>("values");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("expectedStart");

    // The longest text that stays in the call stack line. One character more moves it to a block
    // of its own, see longAndMultiLineValuesGetBlocks.
    const QString s38(38, QLatin1Char('x'));
    QTest::newRow("no parameters") << QStringLiteral("frmMain.Form_Load") << Missing() << 0
                                   << QStringLiteral("  Call Stack: frmMain.Form_Load() ");
    QTest::newRow("38 characters stay inline")
        << QStringLiteral("m.P(sText)") << QVariant(QVariantList{s38}) << 0
        << QStringLiteral("  Call Stack: m.P(sText='%1') ").arg(s38);
    QTest::newRow("line number") << QStringLiteral("m.P(a,b)") << QVariant(QVariantList{true, 2.5}) << 12
                                 << QStringLiteral("  Call Stack: m.P(a=True, b=2.5)  at Line 12 ");
    QTest::newRow("more values than names") << QStringLiteral("m.P(a)") << QVariant(QVariantList{1, 2}) << 0
                                            << QStringLiteral("  Call Stack: m.P(a=1, 2) ");
    // An array shows a fixed word instead of its items, an object the name of its class, here the
    // test itself.
    QTest::newRow("array and object") << QStringLiteral("m.P(arr,obj)")
                                      << QVariant(QVariantList{QVariantList{1}, QVariant::fromValue<QObject *>(this)})
                                      << 0 << QStringLiteral("  Call Stack: m.P(arr={Array}, obj={TestErrHandler}) ");
}

void TestErrHandler::callStackLine()
{
    QFETCH(QString, method);
    QFETCH(QVariant, values);
    QFETCH(int, line);
    QFETCH(QString, expectedStart);

    Raise(5, QStringLiteral("x"));
    Err().Line = line;
    const QString stack = stackLine(ReportError(method, values));
    QVERIFY2(stack.startsWith(expectedStart), qPrintable(stack));
    // The 38 character row starts with 66 characters, so 34 dashes follow. A start longer than 100
    // would be kept whole and get no dashes.
    QCOMPARE(stack.size(), std::max<qsizetype>(100, expectedStart.size()));
    QVERIFY(stack.mid(expectedStart.size()).count(QLatin1Char('-')) == stack.size() - expectedStart.size());
    if (line == 0) {
        QVERIFY(!stack.contains(QLatin1String("at Line")));
    }
    // Leaving the handler ends the error.
    QCOMPARE(Err().Number, 0);
}

void TestErrHandler::longAndMultiLineValuesGetBlocks()
{
    const QString s39(39, QLatin1Char('y'));
    Raise(5, QStringLiteral("x"));
    const QString report = ReportError(QStringLiteral("m.P(sLong,sLines)"),
                                       QVariantList{s39, QStringLiteral("one\r\ntwo")});
    const QStringList l = lines(report);
    const qsizetype at = l.indexOf(stackLine(report));
    QVERIFY(l[at].startsWith(QLatin1String("  Call Stack: m.P(sLong={Text}, sLines={Text}) ")));
    // Blocks follow in the order of the parameters and end the report. The opening quote stands on
    // the first line of a value and the closing one on its last, so a value of two lines is still
    // seen as one.
    QCOMPARE(l.mid(at + 1),
             QStringList({QStringLiteral("    Value Of sLong:"), QStringLiteral("      '") + s39 + QLatin1Char('\''),
                          QStringLiteral("    Value Of sLines:"), QStringLiteral("      'one"),
                          QStringLiteral("      two'")}));
}

void TestErrHandler::passwordsNeverAppear()
{
    // Hiding goes by the parameter's name, so strUser is shown in the same call. The whole report
    // is searched afterwards, because a value could also turn up outside the call stack line.
    Raise(5, QStringLiteral("x"));
    const QString report = ReportError(QStringLiteral("m.Login(strUser,strPassword,FTPPass)"),
                                       QVariantList{QStringLiteral("bob"), QStringLiteral("hunter2"),
                                                    QStringLiteral("s3cr3t-and-rather-long-password-text")});
    QVERIFY(stackLine(report).startsWith(
        QLatin1String("  Call Stack: m.Login(strUser='bob', strPassword={Hidden}, FTPPass={Hidden}) ")));
    QVERIFY(!report.contains(QLatin1String("hunter2")));
    QVERIFY(!report.contains(QLatin1String("s3cr3t")));
}

void TestErrHandler::apiErrorLine_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("shown");
    QTest::newRow("none") << 0 << false;
    QTest::newRow("203 is ignored") << 203 << false;
    QTest::newRow("file not found") << 2 << true;
}

void TestErrHandler::apiErrorLine()
{
    QFETCH(int, code);
    QFETCH(bool, shown);
    Raise(5, QStringLiteral("x"), QString(), code);
    const QStringList l = lines(ReportError(QStringLiteral("m.P"), Missing()));
    // An API error line comes between the description and the call stack, so it takes index 6 and
    // moves the call stack to 7. Without it, index 6 is the call stack again.
    QCOMPARE(l[6].startsWith(QLatin1String("  API Error: (")), shown);
    if (shown) {
        QCOMPARE(l[6], QStringLiteral("  API Error: (2) No such file or directory"));
    }
}

void TestErrHandler::silentRange()
{
    // Both ends belong to the range. For these numbers the report is empty and the error keeps its
    // own source and description, where header() sees them replaced.
    for (const qint32 number : {kSilentFirst, kSilentLast}) {
        Raise(number, QStringLiteral("quiet"), QStringLiteral("src"));
        ErrRetryInStepMode();
        QCOMPARE(ErrorIn(QStringLiteral("m.P"), Missing()), QString());
        QCOMPARE(Err().Source, QStringLiteral("src"));
        QCOMPARE(Err().Description, QStringLiteral("quiet"));
        Err().Clear();
    }
    // Just outside the range is reported.
    Raise(kSilentLast + 1, QStringLiteral("loud"));
    QVERIFY(!ReportError(QStringLiteral("m.P")).isEmpty());
}

void TestErrHandler::lostErrorInformation()
{
    // Nothing is raised here, so this needs a current error of 0. The test before it ends with
    // ReportError, which leaves it so.
    const QStringList l = lines(ReportError(QStringLiteral("m.P")));
    QCOMPARE(l[0], QStringLiteral("ErrorIn: Error information was lost. To fix: call ErrPreserve before doing "
                                  "anything in error handler. "));
    // The lost error is reported as the first application number: -2147221504 + 5198 =
    // -2147216306. The name is added at the end because this number has one; 5 in header() has
    // none.
    QCOMPARE(l[3], QStringLiteral("  Number: -2147216306 = &H8004144E = qzObjectError + 5198 = ERRMAP_APP_FIRST + 0 "
                                  "= ERR_GENERAL"));
}

void TestErrHandler::reportedErrorKeepsTheLowerReport()
{
    Raise(5, QStringLiteral("deep failure"));
    ErrRetryInStepMode();
    const QString lower = ErrorIn(QStringLiteral("modA.Inner(x)"), QVariantList{1});
    // The error goes up to a caller that reports it again.
    ErrRetryInStepMode();
    const QString upper = ErrorIn(QStringLiteral("modB.Outer"), Missing());
    // No new Raise comes between the two reports. The second finds the first one in the error and
    // only appends its own call stack line, without repeating the header lines.
    QVERIFY(upper.startsWith(lower));
    const QStringList added = lines(upper.mid(lower.size()));
    // A single added line also shows that the lower report ends with a line break; otherwise the
    // cut would give an empty piece first.
    QCOMPARE(added.size(), 1);
    QVERIFY(added[0].startsWith(QLatin1String("  Call Stack: modB.Outer() ")));
}

QTEST_GUILESS_MAIN(TestErrHandler)
#include "tst_errhandler.moc"
