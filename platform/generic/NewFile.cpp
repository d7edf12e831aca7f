#include "platform/NewFile.h"

#include <optional>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "platform/FileSync.h"
#include "platform/HeldFolder.h"
#include "platform/Permissions.h"

namespace platform
{
namespace
{

constexpr int kTemporaryNames = 100;

} // namespace

// Every file starts under a short random name in its folder's working folder: no portable call
// writes a file without a name. The bits asked for are given at place(): where a file without its
// owner's write bit is read-only (Windows), it could no longer be written, timed or removed on the
// way.
struct NewFile::Impl
{
    QFile file;
    std::shared_ptr<const HeldFolder> folder;
    QString target;
    QString named; ///< the file's name in the working folder
    WaitingFile waiting;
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
    const QFileInfo info(target);
    QString error;
    std::shared_ptr<const HeldFolder> folder = HeldFolder::open(info.absolutePath(), error);
    if (!folder) {
        discard();
        d->error = error;
        return false;
    }
    return create(std::move(folder), info.fileName());
}

bool NewFile::create(std::shared_ptr<const HeldFolder> folder, const QString &name)
{
    discard();
    d->folder = std::move(folder);
    d->target = name;
    d->waiting = WaitingFile();
    d->bits.reset();
    d->error.clear();
    QString error;
    const std::shared_ptr<const HeldFolder> work = d->folder->workFolder(error);
    if (!work) {
        d->error = error;
        return false;
    }
    for (int n = 0; n < kTemporaryNames; ++n) {
        const QString named = HeldFolder::temporaryName();
        d->file.setFileName(work->path() + QLatin1Char('/') + named);
        if (d->file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)) {
            d->named = named;
            return true;
        }
        if (!d->file.exists()) {
            d->fail();
            d->file.setFileName(QString());
            return false;
        }
    }
    d->fail();
    d->file.setFileName(QString());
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
    const QString target = d->folder->path() + QLatin1Char('/') + d->target;
    // Refused while a file has the target's name.
    if (QFile::rename(named, target)) {
        d->file.setFileName(QString());
        d->named.clear();
        return Placed::AtTarget;
    }
    if (QFile::exists(target) || QFileInfo(target).isSymLink()) {
        d->waiting = WaitingFile(d->folder, d->named, d->target);
        d->file.setFileName(QString());
        d->named.clear();
        return Placed::Waiting;
    }
    // QFile tells only that the rename failed; the system's reason ("File name too long") comes
    // from a second try, which also takes the name should it have become free meanwhile.
    QString why;
    if (d->folder->renameTemporary(d->named, d->target, why)) {
        d->file.setFileName(QString());
        d->named.clear();
        return Placed::AtTarget;
    }
    d->error = why;
    discard();
    return Placed::Failed;
}

WaitingFile NewFile::takeWaiting()
{
    return std::move(d->waiting);
}

void NewFile::discard()
{
    d->file.close();
    if (!d->file.fileName().isEmpty()) {
        QFile::remove(d->file.fileName());
        d->file.setFileName(QString());
    }
    d->named.clear();
}

QString NewFile::error() const
{
    return d->error;
}

} // namespace platform
