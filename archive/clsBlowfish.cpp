/*
 * Holds one key with its cipher tables and runs the image functions of archive on them. Each
 * operation adopts a non-empty Key argument, copies the tables and then works on the data, so a
 * key given once stays in force for later calls. The text methods wrap the byte methods, and the
 * file methods first check that the source exists.
 */
#include "archive/clsBlowfish.h"

#include <QPointer>

#include "archive/BlowfishImage.h"
#include "archive/modEncrypt.h"

namespace
{

// Raises Progress while the object still exists: a handler or an event handled during a yield may
// have deleted it.
archive::ProgressCallback progressOf(clsBlowfish *object)
{
    return [guard = QPointer<clsBlowfish>(object)](qint32 percent) {
        if (guard) {
            emit guard->Progress(percent);
        }
    };
}

} // namespace

clsBlowfish::clsBlowfish(QObject *parent)
    : QObject(parent)
    , m_state(modHEX::BlowfishState::initial())
{}

void clsBlowfish::setKey(const QString &Key)
{
    // Spares rebuilding the tables for the key in force. m_key starts empty to match the initial
    // tables, so an empty key changes nothing on a fresh object but does re-key one that had
    // another key.
    if (Key == m_key) {
        return;
    }
    m_key = Key;
    modHEX::BlowfishSetKey(m_state, Key);
}

void clsBlowfish::useKeyArgument(const QString &Key)
{
    if (!Key.isEmpty()) {
        setKey(Key);
    }
}

core::Status clsBlowfish::sourceMissing()
{
    const QString text = QString::fromLatin1(kSourceMissingError);
    modErrHandler::Raise(modHEX::kBlowfishErrorNumber, text);
    return core::Status::failure(text);
}

// Each call works on a copy of the tables, so a key set from a handler during a yield cannot
// change them half-way through an image.

core::Status clsBlowfish::EncryptByte(QByteArray &ByteArray, const QString &Key)
{
    // Must come before the copy, or this call would still use the previous key.
    useKeyArgument(Key);
    const modHEX::BlowfishState state = m_state;
    return archive::encryptImage(state, ByteArray, progressOf(this));
}

core::Status clsBlowfish::DecryptByte(QByteArray &ByteArray, const QString &Key)
{
    useKeyArgument(Key);
    const modHEX::BlowfishState state = m_state;
    return archive::decryptImage(state, archive::ZeroTableFallback::No, ByteArray, progressOf(this));
}

core::Result<QString> clsBlowfish::EncryptString(const QString &Text, const QString &Key)
{
    QByteArray bytes = Text.toUtf8();
    if (const core::Status status = EncryptByte(bytes, Key); !status) {
        return core::Result<QString>::failure(status.error());
    }
    // Latin-1 maps each byte to the character of the same number, so an image of arbitrary bytes
    // survives as text; reading it as UTF-8 would lose bytes.
    return QString::fromLatin1(bytes);
}

core::Result<QString> clsBlowfish::DecryptString(const QString &Text, const QString &Key)
{
    // Takes the bytes back one per character, so Text may hold no character above U+00FF.
    QByteArray bytes = Text.toLatin1();
    if (const core::Status status = DecryptByte(bytes, Key); !status) {
        return core::Result<QString>::failure(status.error());
    }
    return QString::fromUtf8(bytes);
}

core::Status clsBlowfish::EncryptFile(const QString &SourceFile, const QString &DestFile, const QString &Key)
{
    // Checked before the key is adopted, so a missing source leaves the object's key as it was.
    if (!modEncrypt::FileIsPresent(SourceFile)) {
        return sourceMissing();
    }
    useKeyArgument(Key);
    const modHEX::BlowfishState state = m_state;
    return archive::encryptImageFile(state, SourceFile, DestFile, progressOf(this));
}

core::Status clsBlowfish::DecryptFile(const QString &SourceFile, const QString &DestFile, const QString &Key)
{
    if (!modEncrypt::FileIsPresent(SourceFile)) {
        return sourceMissing();
    }
    useKeyArgument(Key);
    const modHEX::BlowfishState state = m_state;
    return archive::decryptImageFile(state,
                                     archive::ZeroTableFallback::No,
                                     SourceFile,
                                     DestFile,
                                     modHEX::DecryptedFile::Durable,
                                     progressOf(this));
}
