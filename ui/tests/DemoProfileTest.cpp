// The demo's carts: their records say what their files hold, so that a tool that reads the
// record (the cart processor's channel change) works on the audio as it is.
#include <gtest/gtest.h>

#include "common/cartdecoder/AudioTransfer.h"
#include "ui/tests/DemoFixture.h"

namespace {

class DemoProfileTest : public DemoFixture {};

TEST_F(DemoProfileTest, EachCartsRecordedFormatIsThatOfItsFile) {
    WriteDemo(10 * 3600, 3);
    for (const char* cart : {"901", "902", "903"}) {
        SCOPED_TRACE(cart);
        const HDItemPtr item = store_->ReadItem(QString::fromLatin1(cart), HDItem::PartAll);
        ASSERT_TRUE(item);
        ::AudioFormat file;
        ASSERT_TRUE(AudioTransfer::ReadFormatFromFile(item->AudioFile(), file));
        EXPECT_EQ(file.SampleRate(), 11025);
        EXPECT_EQ(file.Channels(), 1);
        const ::AudioFormat& recorded = item->AudioFormat();
        EXPECT_EQ(recorded.TypeCode(), 2);
        EXPECT_EQ(recorded.FormatTag(), 1);
        EXPECT_EQ(recorded.SampleRate(), file.SampleRate());
        EXPECT_EQ(recorded.Channels(), file.Channels());
        EXPECT_EQ(recorded.BitsPerSample(), 16);
    }
}

}  // namespace
