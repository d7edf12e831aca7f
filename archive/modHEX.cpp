/*
 * Turns a key or password into a Blowfish state and hands that state to the image routines of the
 * archive namespace, which encipher and decipher the bytes and files. Each entry point builds its
 * own state, so calls share nothing here. Decryption also allows a second try with all-zero
 * tables, and the file variants answer success for a missing source before any key work.
 */
#include "archive/modHEX.h"

#include "archive/BlowfishImage.h"
#include "archive/modEncrypt.h"

namespace modHEX
{

void BlowfishSetKey(BlowfishState &State, const QByteArray &Key)
{
    State = BlowfishState::initial();
    const qsizetype m = Key.size();
    // The wrap-around below takes j modulo m, so an empty key must leave before it.
    if (m == 0) {
        return;
    }
    qsizetype j = 0;
    // The 18 words take 72 key bytes, starting over when the key runs out: key bytes 61 62 63 give
    // 61626361 first and 62636162 second.
    for (quint32 &p : State.P) {
        quint32 w = 0;
        for (int b = 0; b < 4; ++b) {
            w = (w << 8) | static_cast<uchar>(Key.at(j));
            j = (j + 1) % m;
        }
        p ^= w;
    }
    // L and R run on from one encipherment to the next, through P and then S. Each call already
    // uses the words replaced before it, so the order is fixed.
    quint32 L = 0;
    quint32 R = 0;
    for (std::size_t i = 0; i < State.P.size(); i += 2) {
        BlowfishEncipher(State, L, R);
        State.P[i] = L;
        State.P[i + 1] = R;
    }
    for (auto &box : State.S) {
        for (std::size_t e = 0; e < box.size(); e += 2) {
            BlowfishEncipher(State, L, R);
            box[e] = L;
            box[e + 1] = R;
        }
    }
}

void BlowfishSetKey(BlowfishState &State, const QString &Password)
{
    BlowfishSetKey(State, Password.toUtf8());
}

core::Status BlowfishEncryptBytes(QByteArray &Bytes, const QString &Password)
{
    BlowfishState state;
    BlowfishSetKey(state, Password);
    return archive::encryptImage(state, Bytes);
}

core::Status BlowfishDecryptBytes(QByteArray &Bytes, const QString &Password)
{
    BlowfishState state;
    BlowfishSetKey(state, Password);
    return archive::decryptImage(state, archive::ZeroTableFallback::Yes, Bytes);
}

core::Status BlowfishEncryptFile(const QString &SourcePath,
                                 const QString &TargetPath,
                                 const QString &Password,
                                 const std::function<void(qint32 percent)> &progress,
                                 const std::function<bool()> &cancelled)
{
    if (!modEncrypt::FileIsPresent(SourcePath)) {
        return {};
    }
    BlowfishState state;
    BlowfishSetKey(state, Password);
    return archive::encryptImageFile(state, SourcePath, TargetPath, progress, cancelled);
}

core::Status BlowfishDecryptFile(const QString &SourcePath,
                                 const QString &TargetPath,
                                 const QString &Password,
                                 DecryptedFile Kind,
                                 const std::function<void(qint32 percent)> &progress,
                                 const std::function<bool()> &cancelled)
{
    if (!modEncrypt::FileIsPresent(SourcePath)) {
        return {};
    }
    BlowfishState state;
    BlowfishSetKey(state, Password);
    return archive::decryptImageFile(state,
                                     archive::ZeroTableFallback::Yes,
                                     SourcePath,
                                     TargetPath,
                                     Kind,
                                     progress,
                                     cancelled);
}

} // namespace modHEX
