#pragma once
// A tool's working file beside a cart's audio, so that the finished audio is on the same file
// system as the cart and the store can take it in with a rename. The file is made
// exclusively, readable by its owner, and held locked for as long as this object lives; it is
// removed when the object goes. What a killed tool left behind is found by its free lock and
// removed by Sweep, which every tool runs on a folder before it makes a file there.
#include <QString>

class CartTempFile {
public:
    // Hidden names of this kind: ".cxtemp-XXXXXX.<extension>".
    static constexpr char Prefix[] = ".cxtemp-";

    CartTempFile() = default;
    ~CartTempFile();
    CartTempFile(const CartTempFile&) = delete;
    CartTempFile& operator=(const CartTempFile&) = delete;

    // A new empty file in `folder` ending in "." + `extension` (letters and digits only).
    // False, nothing made, when that cannot be.
    bool Create(const QString& folder, const QString& extension);
    QString Path() const { return path_; }
    // Takes the lock again after another writer replaced the file by renaming over it.
    bool Relock();
    // Removes the file now.
    void Remove();

    // Removes the working files of `folder` whose makers are gone; the number removed.
    static int Sweep(const QString& folder);

private:
    QString path_;
    int fd_ = -1;
};
