#pragma once
#include <QString>
#include <QtGlobal>

// The definition of one cart group, the same on every split: a plain record that cCartGroups
// reads and writes. Which carts the group plays is each split's own (cCartGroupSplit).
class cCartGroup {
public:
    QString GroupName;  // empty: unnamed
    // Non-zero: the incoming source line is switched off while the group plays. The cart
    // group dialog stores -1 for set.
    qint16 Mute = 0;
    // 0 plays the carts in list order; any other value plays a random cart.
    qint32 SelectionMode = 0;
    // Seconds the group's cart is stretched to when cart groups are stretched; 0: no target.
    float RequiredLength = 0;
};
