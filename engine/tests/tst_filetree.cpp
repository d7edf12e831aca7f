// A tree of awkward entries (a file that vanishes before it is read, names with line breaks, "|"
// and commas, pipes, a link to a folder, a private file, a read-only one) runs through every
// packing mode, with and without encryption: every readable file must arrive byte-exact under its
// own name and with its permissions, and every other entry must be reported.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "archive/cUnzip.h"
#include "archive/modHEX.h"
#include "core/Prompts.h"
#include "core/SetStore.h"
#include "core/SharedState.h"
#include "engine/BackupRun.h"
#include "engine/Delivery.h"
#include "engine/Packing.h"
#include "engine/tests/RunFixture.h"

using namespace enginetest;

namespace
{

const QString kPassword = QStringLiteral("s3cret");
constexpr QFile::Permissions kPrivate = QFile::ReadOwner | QFile::WriteOwner;

bool makeFifo(const QString &path)
{
    return QProcess::execute(QStringLiteral("mkfifo"), {path}) == 0;
}

QFile::Permissions permissionBits(const QString &path)
{
    return QFileInfo(path).permissions()
           & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup
              | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
}

} // namespace

class tst_FileTree : public RunTestCase
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyModeDeliversWhatCanBeRead_data();
    void everyModeDeliversWhatCanBeRead();

private:
};

void tst_FileTree::init()
{
    m_run = std::make_unique<RunHome>();
    QVERIFY(m_run->sources->isValid());
    core::MessageBox::clearShown();
}

void tst_FileTree::cleanup()
{
    m_run.reset();
}

void tst_FileTree::everyModeDeliversWhatCanBeRead_data()
{
    addPackingModeRows();
}

void tst_FileTree::everyModeDeliversWhatCanBeRead()
{
    QFETCH(int, compression);
    QFETCH(int, protect);

    // Files that must arrive, relative to the tree, with their content.
    QList<std::pair<QString, QByteArray>> readable = {
        {QStringLiteral("plain.txt"), "plain"},
        {QStringLiteral("line\rbreak\nand|bar.txt"), "breaks"},
        {QStringLiteral("a,b.txt"), "comma"},
        {QStringLiteral("sub/private.txt"), "secret"},
    };
    if (compression == 0) {
        // A copy takes exactly the bits of its source, none added (unpacking an archive gives its
        // owner write access back).
        readable.append({QStringLiteral("read-only.txt"), "kept as it is"});
    }
    for (const auto &[name, bytes] : readable) {
        writeFile(src(QStringLiteral("tree/") + name), bytes);
    }
    QVERIFY(QFile::setPermissions(src(QStringLiteral("tree/sub/private.txt")), kPrivate));
    if (compression == 0) {
        QVERIFY(QFile::setPermissions(src(QStringLiteral("tree/read-only.txt")), QFile::ReadOwner | QFile::ReadGroup));
    }
    writeFile(src(QStringLiteral("elsewhere/inside.txt")), "not followed");
    QVERIFY(QFile::link(src(QStringLiteral("elsewhere")), src(QStringLiteral("tree/link"))));
    if (!makeFifo(src(QStringLiteral("tree/pipe"))) || !makeFifo(src(QStringLiteral("listed-pipe")))) {
        QSKIP("mkfifo is not available");
    }
    // Listed directly and gone before packing reads it (it works the same for root, which reads
    // files whatever their permissions say).
    writeFile(src(QStringLiteral("vanishing.txt")), "gone");

    core::BackupSetRecord set;
    set.ItemName = QStringLiteral("Daily");
    set.ItemType = 1;
    set.DestCount = 1;
    set.RotationType = 1;
    set.CurrentDestination = 1;
    set.ZIPName = QStringLiteral("My Backup.zip");
    set.BFPassword = kPassword;
    set.Dest[1].Type = 1;
    set.Dest[1].LocalFolder = home(QStringLiteral("dest"));
    set.Compression = static_cast<qint16>(compression);
    set.ProtectData = static_cast<qint16>(protect);
    engine::RunSet runSet = makeSet(
        set,
        {src(QStringLiteral("tree")), src(QStringLiteral("listed-pipe")), src(QStringLiteral("vanishing.txt"))});

    FakeWindow window;
    window.onStatus = [this](const QString &text) {
        if (text.startsWith(QStringLiteral("[Compressing")) || text.startsWith(QStringLiteral("[Moving"))) {
            QFile::remove(src(QStringLiteral("vanishing.txt")));
        }
    };
    engine::BackupDelivery delivery;
    engine::BackupRun backup(runSet, &window, nullptr, &delivery);
    backup.RunBackup();
    const QString setText = QString::fromUtf8(readAll(runSet.setFile));

    // No question was asked and no file of the user's was renamed.
    QCOMPARE(core::MessageBox::shown().size(), 0);
    QVERIFY(QFileInfo::exists(src(QStringLiteral("tree/a,b.txt"))));

    // Back to plain files: the destination's files decrypted and unpacked into `out`.
    const QString dest = home(QStringLiteral("dest"));
    const QString out = home(QStringLiteral("out"));
    const QString plain = home(QStringLiteral("plain"));
    QDir().mkpath(plain);
    for (const QString &relative : filesBelow(dest)) {
        QString file = dest + QLatin1Char('/') + relative;
        if (protect) {
            QVERIFY2(relative.endsWith(QStringLiteral(".bf")), qPrintable(relative));
            const QString decrypted = plain + QLatin1Char('/') + QFileInfo(relative).completeBaseName();
            QVERIFY2(modHEX::BlowfishDecryptFile(file, decrypted, kPassword), qPrintable(relative));
            file = decrypted;
        }
        if (compression != 0) {
            QVERIFY2(file.endsWith(QStringLiteral(".zip")), qPrintable(relative));
            cUnzip unzip;
            unzip.setZipFile(file);
            unzip.setUnzipFolder(out);
            unzip.setUseFolderNames(true);
            unzip.setOverwriteExisting(true);
            QVERIFY2(unzip.Unzip(), qPrintable(relative));
        } else if (protect) {
            const QString target = out + QLatin1Char('/') + relative.chopped(3);
            QDir().mkpath(QFileInfo(target).absolutePath());
            QVERIFY(QFile::rename(file, target));
            // An encrypted copy carries its source's permission bits itself.
            QVERIFY(QFile::setPermissions(target, permissionBits(dest + QLatin1Char('/') + relative)));
        } else {
            const QString target = out + QLatin1Char('/') + relative;
            QDir().mkpath(QFileInfo(target).absolutePath());
            QVERIFY(QFile::copy(file, target));
            QVERIFY(QFile::setPermissions(target, permissionBits(file)));
        }
    }

    const QString mirrored =
        out + QLatin1Char('/') + QDir::cleanPath(m_run->sources->path()).mid(1) + QStringLiteral("/tree/");
    QStringList expected;
    for (const auto &[name, bytes] : readable) {
        expected << name;
        const QString arrived = mirrored + name;
        QVERIFY2(QFileInfo::exists(arrived), qPrintable(name));
        QCOMPARE(readAll(arrived), bytes);
        QCOMPARE(permissionBits(arrived), permissionBits(src(QStringLiteral("tree/") + name)));
    }
    expected.sort();
    QCOMPARE(filesBelow(out), [&] {
        QStringList full;
        for (const QString &name : std::as_const(expected)) {
            full << QDir(out).relativeFilePath(mirrored + name);
        }
        return full;
    }());

    // Every entry that could not be taken is named in the log, and the run does not call itself a
    // plain success.
    const QString logText = log().join(QLatin1Char('\n'));
    for (const char *left : {"tree/pipe", "listed-pipe", "tree/link", "vanishing.txt"}) {
        QVERIFY2(logText.contains(src(QLatin1String(left))), left);
    }
    QVERIFY(stats(setText, "Status") != QStringLiteral("Success"));

    // Nothing plain or readable by others stays in the program's "tmp" folder.
    const QDir tmp(home(QStringLiteral("tmp")));
    for (const QString &name : tmp.entryList(QDir::Files)) {
        QVERIFY2(!protect || name.endsWith(QStringLiteral(".bf")), qPrintable(name));
        QCOMPARE(permissionBits(tmp.filePath(name)), kPrivate);
    }
    QCOMPARE(permissionBits(runSet.setFile.chopped(4) + QStringLiteral(".lst")), kPrivate);
}

QTEST_MAIN(tst_FileTree)
#include "tst_filetree.moc"
