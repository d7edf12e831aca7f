#include "platform/NewFile.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "platform/FileSync.h"
#include "platform/Permissions.h"

namespace platform
{
namespace
{

constexpr int kTemporaryNames = 100;

// A name the marker would make longer than one file name may be (255 bytes here, 255 UTF-16 units
// on Windows) gets a short temporary name of its own in the same folder.
bool tooLongForTheMarker(const QString &target)
{
    const QString name = QFileInfo(target).fileName() + QStringLiteral(".100") + temporaryEnding();
#ifdef Q_OS_WIN
    return name.size() > 255;
#else
    return name.toUtf8().size() > 255;
#endif
}

// "name.korvane-part", "name.2.korvane-part", ... or "korvane-1.korvane-part": the marker lets a
// later step tell what a crash left from the user's files.
QString temporaryName(const QString &target, int n, bool shortName)
{
    if (shortName) {
        return QFileInfo(target).path() + QStringLiteral("/korvane-%1").arg(n + 1) + temporaryEnding();
    }
    if (n == 0) {
        return target + temporaryEnding();
    }
    return target + QStringLiteral(".%1").arg(n + 1) + temporaryEnding();
}

std::filesystem::path nativePath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    const QByteArray utf8 = path.toUtf8();
    return std::filesystem::path(std::u8string(utf8.cbegin(), utf8.cend()));
#endif
}

} // namespace

// Every file starts under an exclusive temporary name: no portable call writes a file without one.
// The bits asked for are given at place(): where a file without its owner's write bit is
// read-only (Windows), it could no longer be written, timed or removed on the way.
struct NewFile::Impl
{
    QFile file;
    QString target;
    QString waiting;
    QString error;
    std::optional<unsigned> bits;

    void fail() { error = file.errorString(); }
};

NewFile::NewFile()
    : d(std::make_unique<Impl>())
{}

NewFile::~NewFile()
{
    discard();
}

void NewFile::setNamedFromTheStartForTesting(bool named)
{
    Q_UNUSED(named);
}

bool NewFile::create(const QString &target)
{
    discard();
    d->target = target;
    d->waiting.clear();
    d->bits.reset();
    const bool shortName = tooLongForTheMarker(target);
    for (int n = 0; n < kTemporaryNames; ++n) {
        d->file.setFileName(temporaryName(target, n, shortName));
        if (d->file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)) {
            return true;
        }
        if (!d->file.exists()) {
            d->fail();
            return false;
        }
    }
    d->fail();
    return false;
}

bool NewFile::setPermissions(unsigned bits)
{
    if (!d->file.isOpen()) {
        d->error = QStringLiteral("No file is being written");
        return false;
    }
    d->bits = bits & 0777U;
    return true;
}

bool NewFile::write(const char *data, std::int64_t size)
{
    std::int64_t done = 0;
    while (done < size) {
        const qint64 written = d->file.write(data + done, size - done);
        if (written <= 0) {
            d->fail();
            return false;
        }
        done += written;
    }
    return true;
}

bool NewFile::syncToDisk()
{
    if (!d->file.flush() || !platform::syncToDisk(d->file)) {
        d->fail();
        return false;
    }
    return true;
}

bool NewFile::setModified(std::int64_t ns)
{
    // Bytes still in the file's buffer would set the time again when written.
    if (!d->file.flush()
        || !d->file.setFileTime(QDateTime::fromMSecsSinceEpoch(ns / 1'000'000), QFileDevice::FileModificationTime)) {
        d->fail();
        return false;
    }
    return true;
}

NewFile::Placed NewFile::place()
{
    if (!d->file.isOpen() || !d->file.flush()
        || (d->bits.has_value() && !d->file.setPermissions(permissionsFromMode(*d->bits)))) {
        d->fail();
        discard();
        return Placed::Failed;
    }
    d->file.close();
    const QString named = d->file.fileName();
    // Refused while a file has the target's name.
    if (QFile::rename(named, d->target)) {
        d->file.setFileName(QString());
        return Placed::AtTarget;
    }
    if (QFile::exists(d->target)) {
        d->waiting = named;
        d->file.setFileName(QString());
        return Placed::Waiting;
    }
    d->fail();
    discard();
    return Placed::Failed;
}

QString NewFile::waitingPath() const
{
    return d->waiting;
}

void NewFile::discard()
{
    d->file.close();
    if (!d->file.fileName().isEmpty()) {
        QFile::remove(d->file.fileName());
        d->file.setFileName(QString());
    }
}

QString NewFile::error() const
{
    return d->error;
}

bool replaceFile(const QString &waiting, const QString &target, QString &error)
{
    std::error_code why;
    std::filesystem::rename(nativePath(waiting), nativePath(target), why);
    if (why) {
        error = QString::fromLocal8Bit(why.message());
        return false;
    }
    return true;
}

} // namespace platform
