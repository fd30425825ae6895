#pragma once
#include <QString>

// Cart numbers: "1" to "100000", in 100 blocks of 1,000 (block j holds carts
// (j - 1) x 1000 + 1 to j x 1000). A reference from outside is a cart when, without blanks at
// either end, it is 1 to 12 decimal digits (leading zeros allowed) whose value lies in that
// range; nothing else names a cart.
namespace CartReference {

inline constexpr int MaxCart = 100000;
inline constexpr int BlockSize = 1000;
inline constexpr int Blocks = 100;
// Blocks 1 to 10 hold the first 10,000 carts; the blocks above them have the two layouts.
inline constexpr int FirstUpperBlock = 11;

// The cart number, or 0 when the text names no cart.
int Parse(const QString& text);
// The block of a cart number 1 .. MaxCart.
inline int BlockOf(int cart) { return (cart - 1) / BlockSize + 1; }
inline int FirstCartOf(int block) { return (block - 1) * BlockSize + 1; }
// The canonical text of a cart number, also its files' base name.
inline QString Text(int cart) { return QString::number(cart); }

}  // namespace CartReference
