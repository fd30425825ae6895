#pragma once
#include <QString>
#include <QStringList>
#include <array>

#include "platform/playout/CartReference.h"

// The cart store's folder table: the folder of each of the 100 blocks and the layout of the
// carts above 10,000.
//
// Where a cart lives (Locate):
//   blocks 1-10                   its block's folder, list file Carts<j>.lst there, record
//                                 (cart - 1) mod 1000;
//   blocks 11-100, single         the folder of block 11 for every block, list file
//   location (ExtendedMode off)   Carts11.lst there, record cart - 10,001;
//   blocks 11-100, separate       its block's folder, list file Carts<j>.lst there, record
//   folders (ExtendedMode on)     (cart - 1) mod 1000.
// A cart's files are "<cart number>.<extension>" in that folder; every file named
// "<cart number>.*" there belongs to the cart.
//
// The default table below a store root R: block j of 1-10 in R/"<first>-<last>" ("1-1000",
// "1001-2000", ...), the single location R/"10001-100000", and in the separate layout block j
// of 11-100 in "<single location>/<first>-<last>" of its 10,000 carts ("10001-20000", ...).
class StoreFolders {
public:
    struct Location {
        int cart = 0;
        int block = 0;
        // The block whose list file holds the cart's record.
        int listBlock = 0;
        QString folder;
        QString listFile;
        qint64 recordIndex = 0;
        QString baseName;
    };

    // Without a trailing separator; empty outside 1-100.
    QString Folder(int block) const;
    // Stored with "/" for "\" and without trailing separators.
    void SetFolder(int block, const QString& folder);
    bool ExtendedMode() const { return extended_; }
    void SetExtendedMode(bool extended) { extended_ = extended; }

    // "10001-20000" for blocks 11-20, ..., "90001-100000" for blocks 91-100.
    static QString SeparateFolderName(int block);
    static StoreFolders Defaults(const QString& storeRoot, bool extended);

    // False for a cart number outside 1-100,000 or a folder that is not an absolute path.
    bool Locate(int cart, Location& where) const;
    // The folder holding the list file of `listBlock`'s carts and its name.
    QString ListFolder(int listBlock) const;
    static QString ListFileName(int listBlock);

    bool operator==(const StoreFolders&) const = default;

private:
    std::array<QString, CartReference::Blocks> folders_;
    bool extended_ = false;
};
