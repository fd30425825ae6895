// The text a cart is dragged as: what a drop reads from it.
#include <gtest/gtest.h>

#include "common/CartDragText.h"

namespace {

// Reading a reference and naming a cart are two questions: "0" and "abc" come back as references
// yet name no cart, while "12a" does. The key matches in either case but only as a whole word, so
// XReference=5 gives nothing, and quotes around the value are dropped.
TEST(CartDragText, ADropReadsTheCartOfTheTextsItsSourcesMake) {
    const struct {
        const char* text;
        const char* reference;
        bool namesCart;
    } cases[] = {
        {"!HVHardDiskItem Reference=12345", "12345", true},
        {"!HVHardDiskItem reference=12345", "12345", true},
        {"!HVHardDiskItem Title=x Reference=\"12345\"", "12345", true},
        {"!HVHardDiskItem Reference=12a Title=y", "12a", true},
        {"!hvharddiskitem Reference=12345", "", false},  // the first word keeps its case
        {"Cart Reference=12345", "", false},
        {"!HVHardDiskItem Reference=0", "0", false},
        {"!HVHardDiskItem Reference=abc", "abc", false},
        {"!HVHardDiskItem Reference=", "", false},
        {"!HVHardDiskItem XReference=5", "", false},
        {"!HVHardDiskItem", "", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CartDragText::Reference(QString::fromLatin1(c.text)),
                  QString::fromLatin1(c.reference))
            << c.text;
        EXPECT_EQ(CartDragText::NamesCart(QString::fromLatin1(c.text)), c.namesCart) << c.text;
    }
    EXPECT_EQ(CartDragText::Make("10042"), QStringLiteral("!HVHardDiskItem Reference=10042"));
    // The round trip ties both sides together: whatever text Make writes, Reference must still be
    // able to read it.
    EXPECT_EQ(CartDragText::Reference(CartDragText::Make("10042")), QStringLiteral("10042"));
}

}  // namespace
