#include "platform/directory/PasswordHash.h"

#include <crypt.h>

#include <cstring>
#include <memory>

namespace PasswordHash {

namespace {

// A failed crypt call answers a text starting with "*" instead of a hash.
bool IsHash(const char* text) { return text != nullptr && text[0] == '$'; }

// Compares every byte, so that the time taken tells nothing about where they differ.
bool SameBytes(const QByteArray& a, const char* b) {
    const size_t length = std::strlen(b);
    if (static_cast<size_t>(a.size()) != length) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < length; ++i) {
        difference |= static_cast<unsigned char>(a[static_cast<qsizetype>(i)]) ^
                      static_cast<unsigned char>(b[i]);
    }
    return difference == 0;
}

QByteArray Crypt(const QByteArray& phrase, const QByteArray& setting) {
    // crypt_data is large; keep it off the stack.
    auto data = std::make_unique<crypt_data>();
    const char* result = crypt_rn(phrase.constData(), setting.constData(), data.get(),
                                  static_cast<int>(sizeof(crypt_data)));
    QByteArray hash = IsHash(result) ? QByteArray(result) : QByteArray();
    std::memset(data.get(), 0, sizeof(crypt_data));
    return hash;
}

}  // namespace

QByteArray Hash(const QString& password) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // No random bytes given: libcrypt takes them from the system's random source.
    if (!IsHash(crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting))) return {};
    QByteArray phrase = password.toUtf8();
    QByteArray hash = Crypt(phrase, QByteArray(setting));
    phrase.fill('\0');
    return hash;
}

bool Verify(const QString& password, const QByteArray& hash) {
    // libcrypt reads the phrase up to its first NUL; a password holding one is never stored.
    if (!hash.startsWith('$') || password.contains(QChar(0))) return false;
    QByteArray phrase = password.toUtf8();
    const QByteArray computed = Crypt(phrase, hash);
    phrase.fill('\0');
    return !computed.isEmpty() && SameBytes(hash, computed.constData());
}

}  // namespace PasswordHash
