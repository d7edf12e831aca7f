#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/SetFileAccess.h"

using namespace std::chrono_literals;

namespace
{

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

/// The set lock: holds that keep runs back, and changes of one set file made one at a time.
class TestSetFileAccess : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void holdNamesTheFileHoweverSpelt();
    void changeIsNoHold();
    void holdEndingDuringAChangeKeepsTheChangeLocked();
    void threeWritersNeverChangeAtOnce();
    void fileOfBlankLinesIsNotWritten();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_set;
};

void TestSetFileAccess::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("d")));
    m_set = m_dir->filePath(QStringLiteral("d/A.sbd"));
    writeAll(m_set, "<GENERAL>\r\nItemName=A\r\n</GENERAL>\r\n");
}

void TestSetFileAccess::holdNamesTheFileHoweverSpelt()
{
    QVERIFY(!core::isSetHeld(m_set));
    {
        const core::SetHold hold(m_dir->filePath(QStringLiteral("d/../d/./A.sbd")));
        QVERIFY(core::isSetHeld(m_set));
        QVERIFY(!core::isSetHeld(m_dir->filePath(QStringLiteral("d/B.sbd"))));
    }
    QVERIFY(!core::isSetHeld(m_set));
}

// A change under way holds its set's lock, but it is no hold: the queue may start a run of it.
void TestSetFileAccess::changeIsNoHold()
{
    bool heldDuringChange = true;
    const core::Result<QString> saved = core::changeSetFile(m_set, [&](QString &text) {
        heldDuringChange = core::isSetHeld(m_set);
        text += QStringLiteral("X=1");
        return core::Status();
    });
    QVERIFY2(saved.ok(), qPrintable(saved.ok() ? QString() : saved.error()));
    QVERIFY(!heldDuringChange);
}

// A hold that ends while the set is being changed must not drop the change's lock: the set stays
// locked until the change is saved (here a second change from inside the first finds it so).
void TestSetFileAccess::holdEndingDuringAChangeKeepsTheChangeLocked()
{
    std::optional<core::Result<QString>> nested;
    const core::Result<QString> saved = core::changeSetFile(m_set, [&](QString &text) {
        {
            const core::SetHold hold(m_set);
        }
        nested = core::changeSetFile(m_set, [](QString &inner) {
            inner += QStringLiteral("\r\nInner=1");
            return core::Status();
        });
        text += QStringLiteral("\r\nOuter=1");
        return core::Status();
    });
    QVERIFY(saved.ok());
    QVERIFY(nested.has_value());
    QVERIFY(!nested->ok());
    const QByteArray text = readAll(m_set);
    QVERIFY2(text.contains("Outer=1") && !text.contains("Inner=1"), text.constData());
}

void TestSetFileAccess::threeWritersNeverChangeAtOnce()
{
    std::atomic<int> inside = 0;
    std::atomic<int> most = 0;
    constexpr int kChanges = 20;
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kChanges; ++i) {
                core::changeSetFile(m_set, [&, w, i](QString &text) {
                    most = std::max(most.load(), ++inside);
                    // Long enough for the other writers to line up behind this change.
                    std::this_thread::sleep_for(200us);
                    text += QStringLiteral("\r\nW%1_%2=1").arg(w).arg(i);
                    --inside;
                    return core::Status();
                });
            }
        });
    }
    for (std::thread &writer : writers) {
        writer.join();
    }
    QCOMPARE(most.load(), 1);
    // Each writer changed the text the one before it saved: no change was lost.
    const QByteArray text = readAll(m_set);
    for (int w = 0; w < 3; ++w) {
        for (int i = 0; i < kChanges; ++i) {
            QVERIFY2(text.contains(QStringLiteral("W%1_%2=1").arg(w).arg(i).toLatin1()), text.constData());
        }
    }
}

// A set file emptied down to blank lines is as empty as one without bytes: writing the change
// into it would bring back a set whose content is gone.
void TestSetFileAccess::fileOfBlankLinesIsNotWritten()
{
    writeAll(m_set, "\r\n\r\n  \r\n");
    bool changed = false;
    const core::Result<QString> saved = core::changeSetFile(m_set, [&changed](QString &text) {
        changed = true;
        text += QStringLiteral("Status=Success");
        return core::Status();
    });
    QVERIFY(!saved.ok());
    QVERIFY(!changed);
    QCOMPARE(readAll(m_set), QByteArray("\r\n\r\n  \r\n"));
}

QTEST_GUILESS_MAIN(TestSetFileAccess)
#include "tst_setfileaccess.moc"
