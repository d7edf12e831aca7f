#include <QTest>
#include <QTextBoundaryFinder>

#include "core/WrappedText.h"

class TestWrappedText final : public QObject
{
    Q_OBJECT

private slots:
    void breaks_data();
    void breaks();
};

void TestWrappedText::breaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("unchanged");
    // A letter outside the first plane: two UTF-16 units, no break between two of them.
    const QString letter = QString::fromUcs4(U"\U00010400");
    const struct
    {
        const char *row;
        QString text;
        bool unchanged;
    } cases[] = {
        {"short", QStringLiteral("/home/ann/report.doc"), true},
        {"long path of short folders", QStringLiteral("/home/ann/").repeated(12) + QStringLiteral("report.doc"), true},
        {"long sentence", QStringLiteral("Could not decrypt the file: the password is wrong ").repeated(3), true},
        {"long name", QStringLiteral("/home/ann/") + QString(200, QLatin1Char('a')) + QStringLiteral(".doc"), false},
        {"long name of underscores", QStringLiteral("report_").repeated(20), false},
        {"pair at a cut", QString(39, QLatin1Char('a')) + letter.repeated(30), false},
    };
    for (const auto &c : cases) {
        QTest::newRow(c.row) << c.text << c.unchanged;
    }
}

// Nothing is lost or added but the zero-width spaces, no stretch without a break is longer than
// 40 characters (one more to keep a pair whole, and the space that ends it), and no code point is
// parted.
void TestWrappedText::breaks()
{
    QFETCH(QString, text);
    QFETCH(bool, unchanged);
    const QString broken = core::breakableText(text);
    QCOMPARE(broken == text, unchanged);
    QCOMPARE(QString(broken).remove(QChar(0x200B)), text);
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, broken);
    qsizetype from = 0;
    for (qsizetype to = lines.toNextBoundary(); to > 0; to = lines.toNextBoundary()) {
        QVERIFY2(to - from <= 42, qPrintable(QStringLiteral("%1 characters without a break").arg(to - from)));
        from = to;
    }
    for (qsizetype i = 0; i < broken.size(); ++i) {
        if (broken.at(i).isLowSurrogate()) {
            QVERIFY(i > 0 && broken.at(i - 1).isHighSurrogate());
        }
    }
}

QTEST_GUILESS_MAIN(TestWrappedText)
#include "tst_wrappedtext.moc"
