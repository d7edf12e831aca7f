#include <QTest>
class TestUnzip : public QObject
{
    Q_OBJECT
};
QTEST_GUILESS_MAIN(TestUnzip)
#include "tst_unzip.moc"
