#pragma once
#include <QString>

// Windows file attributes as the cart tools keep them on Linux: read-only (1) is the file's
// write permission; the others (hidden 2, temporary 256, ...) live in the extended attribute
// "user.orvane.attributes" as a decimal number. -1 for a missing file.
constexpr int FileAttributeReadOnly = 1;
constexpr int FileAttributeHidden = 2;
constexpr int FileAttributeTemporary = 256;
int GetFileAttributesOf(const QString& path);
// False when the file is missing or the attributes cannot be stored.
bool SetFileAttributesOf(const QString& path, int attributes);

// True when the file exists and carries (Set) or does not carry (Clear) the temporary
// attribute afterwards; every other attribute stays.
bool ClearTemporaryFileAttribute(const QString& path);
bool SetTemporaryFileAttribute(const QString& path);
