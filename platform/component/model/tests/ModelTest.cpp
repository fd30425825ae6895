/*
 * Checks the object model's basics without any component library: identifier parsing and printing,
 * text conversion in both directions, and the per-thread error slot. The first two run tables of
 * cases, with malformed input expected to be refused for identifiers and replaced for text.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/component/model/ComBase.h"
#include "platform/component/model/ErrorInfo.h"
#include "platform/component/model/Text.h"

TEST(ComponentModel, IdentifiersReadInEitherCaseWithOrWithoutBraces) {
    // MakeGuid runs during compilation, so this line also proves that the parser works in a
    // constant expression.
    constexpr com::Guid expected = com::MakeGuid("{496B9F14-7BDD-4C65-AA46-86D77D24C390}");
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"{496B9F14-7BDD-4C65-AA46-86D77D24C390}", true},
        {"{496b9f14-7bdd-4c65-aa46-86d77d24c390}", true},
        {"496B9F14-7BDD-4C65-AA46-86D77D24C390", true},
        {"{496B9F14-7BDD-4C65-AA46-86D77D24C39}", false},   // a digit short
        {"{496B9F14+7BDD-4C65-AA46-86D77D24C390}", false},  // not a dash
        {"{496B9F14-7BDD-4C65-AA46-86D77D24C39G}", false},  // not hexadecimal
        {"496B9F14-7BDD-4C65-AA46-86D77D24C390}", false},   // one brace
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = com::ParseGuid(c.text);
        // Stops the test on a mismatch, before an empty optional could be dereferenced below.
        ASSERT_EQ(parsed.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(*parsed, expected);
        }
    }
    EXPECT_EQ(expected.ToString(), "{496B9F14-7BDD-4C65-AA46-86D77D24C390}");
}

TEST(ComponentModel, TextCrossesBetweenUtf16AndUtf8) {
    struct Case {
        std::u16string wide;
        std::string narrow;
    } cases[] = {
        {u"C:\\Carts\\0001.wav", "C:\\Carts\\0001.wav"},
        {u"Caf\u00e9 \u20ac", "Caf\xc3\xa9 \xe2\x82\xac"},
        {u"\U0001F3B5", "\xf0\x9f\x8e\xb5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(com::ToUtf8(c.wide), c.narrow);
        EXPECT_EQ(com::FromUtf8(c.narrow), c.wide);
    }
    // A lone surrogate, a cut sequence, an overlong form and a stray byte become U+FFFD.
    EXPECT_EQ(com::ToUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
    // E2 announces three bytes but two remain. It is replaced alone, then 82 is read again as a
    // stray byte, hence two replacements.
    EXPECT_EQ(com::FromUtf8("a\xe2\x82"), u"a\uFFFD\uFFFD");
    EXPECT_EQ(com::FromUtf8("\xc0\xaf"), u"\uFFFD\uFFFD");
    // The three bytes decode to 0x2F, below the 0x800 minimum for that length, so each is replaced
    // in turn.
    EXPECT_EQ(com::FromUtf8("\xe0\x80\xaf"), u"\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(com::FromUtf8("\xff"), u"\uFFFD");
}

TEST(ComponentModel, ErrorInformationBelongsToOneThreadAndIsTakenOnce) {
    com::SetErrorInfo({u"Busy error.", com::IUnknown::IID, u"Source", {}, 0});
    // Starts as true so that the expectation below holds only if the other thread really stored
    // false.
    bool otherThreadSawOne = true;
    std::thread([&] {
        com::ErrorInfo info;
        otherThreadSawOne = com::GetErrorInfo(info);
    }).join();
    EXPECT_FALSE(otherThreadSawOne);
    com::ErrorInfo info;
    ASSERT_TRUE(com::GetErrorInfo(info));
    EXPECT_EQ(info.description, u"Busy error.");
    // The first read emptied the slot, so a second finds nothing.
    EXPECT_FALSE(com::GetErrorInfo(info));
}
