#pragma once
#include <QString>

// The text a cart is dragged as between windows and programs: the first word
// "!HVHardDiskItem" (letter case counts), then, after a blank, "Reference=" and the cart
// number; other words are ignored. Every window that drags a cart makes it here and every
// window that takes a dropped cart reads it here.
namespace CartDragText {

inline constexpr char kFirstWord[] = "!HVHardDiskItem";

// "!HVHardDiskItem Reference=<cart>".
QString Make(const QString& cart);
// The value of Reference (the key in any letter case, the value to the next blank or between
// double quotes); empty when the first word is not kFirstWord or there is no Reference.
QString Reference(const QString& text);
// Whether a drop of the text can name a cart: its Reference read by its leading digits is
// above 0.
bool NamesCart(const QString& text);

}  // namespace CartDragText
