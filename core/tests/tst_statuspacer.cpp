#include <QTest>

#include "core/StatusPacer.h"
#include "core/testsupport/MockClock.h"

class tst_StatusPacer : public QObject
{
    Q_OBJECT

private slots:
    void showsTheLatestAtMostTwentyTimesASecond();
    void flushShowsAtOnce();
};

void tst_StatusPacer::showsTheLatestAtMostTwentyTimesASecond()
{
    testsupport::MockClock clock;
    QStringList shown;
    QList<qint64> shownAt;
    core::StatusPacer pacer([&](const QString &text) {
        shown << text;
        shownAt << clock.monotonicMs();
    });

    // A second of texts, one every millisecond, with no event handled in between.
    for (int i = 0; i < 1000; ++i) {
        pacer.setText(QString::number(i));
        clock.advanceMs(1);
    }
    QCOMPARE(shown.constFirst(), QStringLiteral("0"));
    QVERIFY2(shown.size() <= 21, qPrintable(QString::number(shown.size())));
    QVERIFY2(shown.size() >= 19, qPrintable(QString::number(shown.size())));
    for (qsizetype i = 1; i < shownAt.size(); ++i) {
        QVERIFY(shownAt.at(i) - shownAt.at(i - 1) >= core::StatusPacer::kIntervalMs);
    }
    // The last text is shown when its time comes, without a further one to push it.
    QTRY_COMPARE(shown.constLast(), QStringLiteral("999"));
    QVERIFY(!pacer.pending());

    // After a quiet spell a text shows at once.
    clock.advanceMs(core::StatusPacer::kIntervalMs);
    pacer.setText(QStringLiteral("after a pause"));
    QCOMPARE(shown.constLast(), QStringLiteral("after a pause"));
}

void tst_StatusPacer::flushShowsAtOnce()
{
    testsupport::MockClock clock;
    QStringList shown;
    core::StatusPacer pacer([&](const QString &text) {
        shown << text;
    });
    pacer.setText(QStringLiteral("working"));
    pacer.setText(QStringLiteral("Failed: disk full"));
    QCOMPARE(shown, QStringList{QStringLiteral("working")});
    QVERIFY(pacer.pending());
    // A failure, the countdown, the closing: shown now, not a moment later.
    pacer.flush();
    QCOMPARE(shown, QStringList({QStringLiteral("working"), QStringLiteral("Failed: disk full")}));
    QVERIFY(!pacer.pending());
    pacer.flush();
    QCOMPARE(shown.size(), 2);

    // A text dropped (its window closed) is never shown.
    pacer.setText(QStringLiteral("dropped"));
    pacer.drop();
    QVERIFY(!pacer.pending());
    pacer.flush();
    QCOMPARE(shown.size(), 2);
}

QTEST_GUILESS_MAIN(tst_StatusPacer)
#include "tst_statuspacer.moc"
