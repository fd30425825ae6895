/*
 * Maps a cart number to its folder, list file and record, and builds the default folder table.
 * Blocks count from 1 while the array counts from 0, so Folder and SetFolder check the range and
 * shift the index for the other methods. The layout flag decides whether the upper blocks share
 * block 11's list file or have their own.
 */
#include "platform/playout/StoreFolders.h"

#include <QDir>

namespace {

QString RangeName(int first, int last) { return QStringLiteral("%1-%2").arg(first).arg(last); }

}  // namespace

QString StoreFolders::Folder(int block) const {
    return block >= 1 && block <= CartReference::Blocks ? folders_[block - 1] : QString();
}

void StoreFolders::SetFolder(int block, const QString& folder) {
    if (block < 1 || block > CartReference::Blocks) return;
    QString f = folder.trimmed();
    f.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (f.size() > 1 && f.endsWith(QLatin1Char('/'))) f.chop(1);
    folders_[block - 1] = f;
}

QString StoreFolders::SeparateFolderName(int block) {
    // Ten blocks share a name: blocks 11 to 20 give k = 1 and "10001-20000", block 21 gives k = 2
    // and "20001-30000".
    const int k = (block - 1) / 10;
    return RangeName(k * 10000 + 1, (k + 1) * 10000);
}

StoreFolders StoreFolders::Defaults(const QString& storeRoot, bool extended) {
    StoreFolders table;
    const QString single = storeRoot + QLatin1Char('/') +
                           RangeName(CartReference::FirstCartOf(CartReference::FirstUpperBlock),
                                     CartReference::MaxCart);
    for (int j = 1; j <= CartReference::Blocks; ++j) {
        if (j < CartReference::FirstUpperBlock)
            table.SetFolder(
                j, storeRoot + QLatin1Char('/') +
                       RangeName(CartReference::FirstCartOf(j), j * CartReference::BlockSize));
        else
            table.SetFolder(j,
                            extended ? single + QLatin1Char('/') + SeparateFolderName(j) : single);
    }
    // Flag and folders are set together here; SetExtendedMode changes the flag alone and leaves
    // the folders as they are.
    table.extended_ = extended;
    return table;
}

QString StoreFolders::ListFolder(int listBlock) const { return Folder(listBlock); }

QString StoreFolders::ListFileName(int listBlock) {
    return QStringLiteral("Carts%1.lst").arg(listBlock);
}

bool StoreFolders::Locate(int cart, Location& where) const {
    if (cart < 1 || cart > CartReference::MaxCart) return false;
    const int block = CartReference::BlockOf(cart);
    // Cart 25,430 is in block 26. In the single location it is record 15,429 of Carts11.lst
    // (25,430 - 10,001); with separate folders it is record 429 of Carts26.lst.
    const bool shared = block >= CartReference::FirstUpperBlock && !extended_;
    // Filled in a local, so the caller's location is unchanged when the result is false.
    Location at;
    at.cart = cart;
    at.block = block;
    at.listBlock = shared ? CartReference::FirstUpperBlock : block;
    at.folder = Folder(at.listBlock);
    if (at.folder.isEmpty() || !QDir::isAbsolutePath(at.folder)) return false;
    at.listFile = ListFileName(at.listBlock);
    at.recordIndex = shared ? cart - CartReference::FirstCartOf(CartReference::FirstUpperBlock)
                            : (cart - 1) % CartReference::BlockSize;
    at.baseName = CartReference::Text(cart);
    where = at;
    return true;
}

