#pragma once
#include <QByteArray>
#include <QString>

// Passwords as the directory keeps them: yescrypt hashes with a fresh random salt each, made
// and checked by libcrypt.
namespace PasswordHash {

// The hash ("$y$..."); empty when libcrypt cannot make one.
QByteArray Hash(const QString& password);
// Whether the password gives the stored hash; false for an empty or damaged hash.
bool Verify(const QString& password, const QByteArray& hash);

}  // namespace PasswordHash
