/*
 * Feeds a table of strings to cCartGroupTag and checks what it makes of each: whether it is a
 * group tag, whether the prefix has the exact case, which number it holds and whether it names
 * group 12.
 */
#include <gtest/gtest.h>

#include "testsupport/QStringPrinter.h"
#include "engine/cCartGroupTag.h"

namespace {

TEST(CartGroupTagTest, TagsAreReadAsWrittenOrInAnyCase) {
    const struct {
        const char* tag;
        bool tagged;
        bool exact;
        qint32 group;
        bool namesTwelve;
    } cases[] = {
        {"GRP:12", true, true, 12, true},
        {"grp:12", true, false, 12, true},
        {"GRP: 12", true, true, 12, false},  // the number after blanks, but not the tag of 12
        {"GRP:12x", true, true, 12, false},
        {"GRP:", true, true, 0, false},
        {"GRP:0", true, true, 0, false},
        {"GRP:-3", true, true, -3, false},
        {"GRP:99999999999", true, true, 2147483647, false},
        {"LOG", false, false, 0, false},
        {"", false, false, 0, false},
        {"xGRP:12", false, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        const cCartGroupTag tag{QString::fromLatin1(c.tag)};
        EXPECT_EQ(tag.Tagged(), c.tagged);
        EXPECT_EQ(tag.Exact(), c.exact);
        EXPECT_EQ(tag.Group(), c.group);
        // Names is stricter than Group: "GRP:12x" reads as group 12 yet does not name it, while
        // "grp:12" does, whatever its case.
        EXPECT_EQ(tag.Names(12), c.namesTwelve);
    }
    EXPECT_EQ(cCartGroupTag::For(400), "GRP:400");
    EXPECT_TRUE(cCartGroupTag(cCartGroupTag::For(7)).Names(7));
}

}  // namespace
