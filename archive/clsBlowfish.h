#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include "archive/modHEX.h"
#include "core/Result.h"

/// A Blowfish object with a key of its own: encrypts and decrypts byte arrays, texts and files in
/// the ".bf" image layout of modHEX and reports its progress. A fresh object enciphers with the
/// unkeyed initial tables until a key is set. Unlike modHEX, decryption makes one attempt only.
///
/// Failures are raised as the current error (modErrHandler::Err()) and returned. A Progress
/// handler must not call this object's methods while one of them runs.
class clsBlowfish final : public QObject
{
    Q_OBJECT

public:
    /// Error text of EncryptFile and DecryptFile when the source file is missing.
    static constexpr char kSourceMissingError[] =
        "Error in Skipjack EncryptFile procedure (Source file does not exist).";

    explicit clsBlowfish(QObject *parent = nullptr);

    /// Turns the data in ByteArray into its image, in place. A non-empty Key is set first; an
    /// empty one keeps the key in force.
    core::Status EncryptByte(QByteArray &ByteArray, const QString &Key = QString());
    /// The image of the text's UTF-8 bytes, one character per byte.
    core::Result<QString> EncryptString(const QString &Text, const QString &Key = QString());
    /// The text held in an image given one character per byte (as EncryptString returns it).
    core::Result<QString> DecryptString(const QString &Text, const QString &Key = QString());
    /// Replaces DestFile by the image of SourceFile, through a temporary file beside it.
    core::Status EncryptFile(const QString &SourceFile, const QString &DestFile, const QString &Key = QString());
    /// Replaces DestFile by the data held in the image in SourceFile, through a temporary file.
    core::Status DecryptFile(const QString &SourceFile, const QString &DestFile, const QString &Key = QString());
    /// Turns an image back into its data, in place; ByteArray is unchanged on failure.
    core::Status DecryptByte(QByteArray &ByteArray, const QString &Key = QString());

    /// Re-keys the object when the value differs from the key in force (case counts). The key is
    /// the value's UTF-8 bytes; an empty value means the unkeyed initial tables.
    void setKey(const QString &Key);

signals:
    /// Whole percent of the image done: 0 after the first block, 100 at the end.
    void Progress(qint32 Percent);

private:
    void useKeyArgument(const QString &Key);
    core::Status sourceMissing();

    modHEX::BlowfishState m_state;
    QString m_key;
};
