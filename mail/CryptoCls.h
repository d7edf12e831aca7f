#pragma once

#include <memory>

#include <QByteArray>
#include <QString>

/// The cryptographic helpers of the mail client, over OpenSSL's libcrypto: MD5 digests, random
/// bytes from the system's generator, and RSA public-key encryption of one block under a key taken
/// from a server certificate. One instance holds at most one imported key.
///
/// Secure mail itself runs on TLS (Qt's sockets); nothing here builds a protocol of its own. A
/// random-number failure is reported, never replaced by weaker bytes, and every length that comes
/// from outside is checked before use.
class CryptoCls final
{
public:
    CryptoCls();
    ~CryptoCls();
    CryptoCls(const CryptoCls &) = delete;
    CryptoCls &operator=(const CryptoCls &) = delete;

    /// The 16-byte MD5 digest of the bytes (a checksum, not a protection).
    static QByteArray MD5_Hash(const QByteArray &TheString);

    /// Fills TheString with Length bytes from the system's generator. False (TheString emptied,
    /// the reason in lastError()) when Length is negative or above 64 KiB or the generator fails.
    bool GenerateRandomBytes(int Length, QByteArray &TheString);

    /// Takes the RSA public key of a certificate (PEM or DER). False for anything else.
    bool ImportPublicKey(const QByteArray &certificate);
    /// The key's size in bytes (the length of an encrypted block); 0 without a key.
    int KeyBytes() const;
    /// Encrypts one block under the imported key with PKCS #1 v1.5 padding, most significant byte
    /// first. Empty (the reason in lastError()) without a key or when the block is longer than the
    /// key size less 11 bytes.
    QByteArray EncryptBlock(const QByteArray &block);

    QString lastError() const { return m_lastError; }

private:
    struct Key;
    std::unique_ptr<Key> m_key;
    QString m_lastError;
};
