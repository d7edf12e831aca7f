#include "platform/TemporaryBeside.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include "platform/NewFile.h"

namespace platform
{

namespace
{

constexpr char kPrefix[] = ".korvane-";

// The names of the live temporary files of this process. A clean-up lists and removes under the
// same lock a file is created and named under, so it never takes a file between the two.
struct Held
{
    QMutex mutex;
    QSet<QString> paths;
};

Held &held()
{
    static Held instance;
    return instance;
}

QString key(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

TemporaryNames::TemporaryNames()
{
    platform::held().mutex.lock();
}

TemporaryNames::~TemporaryNames()
{
    platform::held().mutex.unlock();
}

bool TemporaryNames::held(const QString &path) const
{
    return platform::held().paths.contains(key(path));
}

void TemporaryNames::hold(const QString &path)
{
    platform::held().paths.insert(key(path));
}

TemporaryBeside::TemporaryBeside(const QString &folder, const char *kind)
    : QTemporaryFile(folder + QLatin1Char('/') + QLatin1String(kPrefix) + QLatin1String(kind) + QStringLiteral("XXXXXX")
                     + temporaryEnding())
{}

TemporaryBeside::~TemporaryBeside()
{
    if (!m_handedOver && !fileName().isEmpty()) {
        releaseTemporary(fileName());
    }
}

bool TemporaryBeside::create()
{
    TemporaryNames names;
    if (!open()) {
        return false;
    }
    names.hold(fileName());
    return true;
}

void TemporaryBeside::renamed()
{
    setAutoRemove(false);
}

void TemporaryBeside::handOver()
{
    setAutoRemove(false);
    m_handedOver = true;
}

void releaseTemporary(const QString &path)
{
    Held &h = held();
    const QMutexLocker lock(&h.mutex);
    h.paths.remove(key(path));
}

bool isTemporaryName(const QString &name)
{
    // Six letters or digits is what QTemporaryFile and temporaryName() put for the X's.
    static const QRegularExpression pattern(QStringLiteral("^\\.korvane-(unzip-|restore-)?[A-Za-z0-9]{6}")
                                            + QRegularExpression::escape(temporaryEnding()) + QLatin1Char('$'));
    return pattern.match(name).hasMatch();
}

QString temporaryName(const char *kind)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString random;
    for (int i = 0; i < 6; ++i) {
        random += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof(kLetters) - 1))]);
    }
    return QLatin1String(kPrefix) + QLatin1String(kind) + random + temporaryEnding();
}

void removeLeftovers(const QString &folder)
{
    const TemporaryNames names;
    const QFileInfoList entries =
        QDir(folder).entryInfoList({QLatin1String(kPrefix) + QLatin1Char('*') + temporaryEnding()},
                                   QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (!isTemporaryName(entry.fileName()) || names.held(entry.filePath())) {
            continue;
        }
        // The link itself goes: removing a name never follows it.
        if (entry.isSymLink() || entry.isJunction() || entry.isFile()) {
            QFile::remove(entry.filePath());
        }
    }
}

} // namespace platform
