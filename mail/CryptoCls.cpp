/*
 * Wraps three separate libcrypto jobs: an MD5 digest, random bytes, and RSA encryption of one
 * block. ImportPublicKey has to succeed before EncryptBlock can work, because the key it stores in
 * m_key is the one EncryptBlock and KeyBytes use. The non-static methods that fail leave a
 * sentence in m_lastError; success does not clear it, so it means something only right after a
 * failure.
 */
#include "mail/CryptoCls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace
{

constexpr int kMaxRandomBytes = 64 * 1024;
constexpr int kPkcs1Overhead = 11;

QString opensslError()
{
    // Takes the oldest entry of OpenSSL's error queue, then empties the queue, so leftovers are
    // not reported for a later failure.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return QStringLiteral("unknown error");
    }
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

} // namespace

struct CryptoCls::Key
{
    EVP_PKEY *pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

CryptoCls::CryptoCls() = default;
// Defined here because unique_ptr needs the complete Key to delete it.
CryptoCls::~CryptoCls() = default;

QByteArray CryptoCls::MD5_Hash(const QByteArray &TheString)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(TheString.constData(), static_cast<size_t>(TheString.size()), digest, &length, EVP_md5(), nullptr)
        != 1) {
        // Being static, it has no m_lastError to fill; an empty result is the only sign of
        // failure.
        ERR_clear_error();
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char *>(digest), static_cast<qsizetype>(length));
}

bool CryptoCls::GenerateRandomBytes(int Length, QByteArray &TheString)
{
    TheString.clear();
    if (Length < 0 || Length > kMaxRandomBytes) {
        m_lastError = QStringLiteral("%1 random bytes cannot be asked for").arg(Length);
        return false;
    }
    // Filled apart and handed over only on success, so a failure leaves TheString empty. Length 0
    // succeeds without calling the generator.
    QByteArray bytes(Length, '\0');
    if (Length > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), Length) != 1) {
        m_lastError = QStringLiteral("The system's random generator failed: ") + opensslError();
        return false;
    }
    TheString = bytes;
    return true;
}

bool CryptoCls::ImportPublicKey(const QByteArray &certificate)
{
    // The old key goes first: a failed import leaves no key, not the previous one.
    m_key.reset();
    X509 *x509 = nullptr;
    if (certificate.startsWith("-----BEGIN")) {
        BIO *bio = BIO_new_mem_buf(certificate.constData(), static_cast<int>(certificate.size()));
        if (bio != nullptr) {
            x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
            BIO_free(bio);
        }
    } else {
        // d2i_X509 moves the pointer it is given past the certificate, so it gets one of its own.
        const auto *der = reinterpret_cast<const unsigned char *>(certificate.constData());
        x509 = d2i_X509(nullptr, &der, static_cast<long>(certificate.size()));
    }
    if (x509 == nullptr) {
        m_lastError = QStringLiteral("The certificate cannot be read: ") + opensslError();
        return false;
    }
    EVP_PKEY *pkey = X509_get_pubkey(x509);
    // X509_get_pubkey returned a reference of its own, so the key outlives the certificate.
    X509_free(x509);
    if (pkey == nullptr || EVP_PKEY_get_base_id(pkey) != EVP_PKEY_RSA) {
        EVP_PKEY_free(pkey);
        m_lastError = QStringLiteral("The certificate holds no RSA key");
        return false;
    }
    m_key = std::make_unique<Key>();
    m_key->pkey = pkey;
    return true;
}

int CryptoCls::KeyBytes() const
{
    return m_key ? EVP_PKEY_get_size(m_key->pkey) : 0;
}

QByteArray CryptoCls::EncryptBlock(const QByteArray &block)
{
    if (!m_key) {
        m_lastError = QStringLiteral("No public key has been imported");
        return QByteArray();
    }
    // A 2048-bit key gives 256 bytes, so up to 245 fit. An empty block passes this check.
    if (block.size() > KeyBytes() - kPkcs1Overhead) {
        m_lastError =
            QStringLiteral("A block of %1 bytes is too long for a key of %2 bytes").arg(block.size()).arg(KeyBytes());
        return QByteArray();
    }
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(m_key->pkey, nullptr);
    QByteArray out(KeyBytes(), '\0');
    // Goes in as the room in out and comes back as the bytes written.
    size_t length = static_cast<size_t>(out.size());
    const bool ok = ctx != nullptr && EVP_PKEY_encrypt_init(ctx) == 1
                    && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1
                    && EVP_PKEY_encrypt(ctx,
                                        reinterpret_cast<unsigned char *>(out.data()),
                                        &length,
                                        reinterpret_cast<const unsigned char *>(block.constData()),
                                        static_cast<size_t>(block.size()))
                           == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) {
        m_lastError = QStringLiteral("RSA encryption failed: ") + opensslError();
        return QByteArray();
    }
    out.truncate(static_cast<qsizetype>(length));
    return out;
}
