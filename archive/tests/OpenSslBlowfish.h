#pragma once

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <QByteArray>

/// OpenSSL's own Blowfish (BF-CBC with a zero IV, BF-ECB), without padding, as an independent
/// reference for our cipher in tests and benchmarks. Blowfish lives in OpenSSL's legacy provider.
namespace opensslbf
{

inline bool loadProviders()
{
    // Loading one provider explicitly stops the default one from loading by itself.
    static const bool loaded =
        OSSL_PROVIDER_load(nullptr, "legacy") != nullptr && OSSL_PROVIDER_load(nullptr, "default") != nullptr;
    return loaded;
}

class Cipher
{
public:
    /// name is "BF-CBC" or "BF-ECB"; the key may have any length from 1 to 72 bytes.
    Cipher(const char *name, const QByteArray &key, bool encrypt)
    {
        if (!loadProviders()) {
            return;
        }
        m_cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
        m_ctx = EVP_CIPHER_CTX_new();
        const unsigned char iv[8] = {};
        m_ok = m_cipher != nullptr && m_ctx != nullptr
               && EVP_CipherInit_ex2(m_ctx, m_cipher, nullptr, nullptr, encrypt ? 1 : 0, nullptr) == 1
               && EVP_CIPHER_CTX_set_key_length(m_ctx, static_cast<int>(key.size())) == 1
               && EVP_CipherInit_ex2(m_ctx,
                                     nullptr,
                                     reinterpret_cast<const unsigned char *>(key.constData()),
                                     iv,
                                     encrypt ? 1 : 0,
                                     nullptr)
                      == 1
               && EVP_CIPHER_CTX_set_padding(m_ctx, 0) == 1;
    }
    ~Cipher()
    {
        EVP_CIPHER_CTX_free(m_ctx);
        EVP_CIPHER_free(m_cipher);
    }
    Cipher(const Cipher &) = delete;
    Cipher &operator=(const Cipher &) = delete;

    bool ok() const { return m_ok; }

    /// Runs whole blocks through the cipher; the chaining carries over between calls.
    bool update(const char *in, int length, char *out)
    {
        int written = 0;
        return m_ok
               && EVP_CipherUpdate(m_ctx,
                                   reinterpret_cast<unsigned char *>(out),
                                   &written,
                                   reinterpret_cast<const unsigned char *>(in),
                                   length)
                      == 1
               && written == length;
    }

    /// The whole input at once; empty on failure.
    QByteArray run(const QByteArray &in)
    {
        QByteArray out(in.size(), Qt::Uninitialized);
        return update(in.constData(), static_cast<int>(in.size()), out.data()) ? out : QByteArray();
    }

private:
    EVP_CIPHER *m_cipher = nullptr;
    EVP_CIPHER_CTX *m_ctx = nullptr;
    bool m_ok = false;
};

} // namespace opensslbf
