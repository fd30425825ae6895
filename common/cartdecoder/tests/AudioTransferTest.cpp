#include <gtest/gtest.h>

#include <QDir>
#include <cstdint>
#include <vector>

#include "common/cartdecoder/AudioTransfer.h"
#include "testsupport/TempRoot.h"

namespace {

// Samples that change from one to the next, the same on every run.
SampleBlock Noise(size_t count, uint32_t seed) {
    SampleBlock samples(count);
    for (int16_t& sample : samples) {
        seed = seed * 1664525u + 1013904223u;
        sample = int16_t(seed >> 16);
    }
    return samples;
}

::AudioFormat Wave(int bits, int channels) {
    ::AudioFormat format;
    format.SetTypeCode(2);
    format.SetFormatTag(1);
    format.SetSampleRate(44100);
    format.SetChannels(channels);
    format.SetBitsPerSample(bits);
    return format;
}

// Every block of the file: into one block that is handed back each time (`kept`), or into a
// new one each time.
SampleBlock ReadAll(const QString& path, int arrayRate, int channels, int frames, bool kept) {
    AudioTransfer::Source source;
    if (AudioTransfer::OpenSource(path, source, arrayRate, channels) != 0 || !source.file) return {};
    SampleBlock all, block;
    const int16_t* storage = nullptr;
    for (;;) {
        SampleBlock fresh;
        SampleBlock& into = kept ? block : fresh;
        EXPECT_TRUE(AudioTransfer::ReadBlock(*source.file.Get(), frames, into));
        if (into.empty()) break;
        // From the first block on, the samples land in the block's own storage.
        if (kept && storage) {
            EXPECT_EQ(into.data(), storage) << "after " << all.size() << " samples";
        }
        if (kept) storage = into.data();
        all.insert(all.end(), into.begin(), into.end());
    }
    source.file->CloseFile();
    return all;
}

// Block after block through one block, as the copy engine reads and writes: the samples a new
// block per read gets, in the block's own storage; a written block comes back as it went.
TEST(AudioTransfer, BlocksAreReadIntoTheirOwnStorageAndWrittenBackUnchanged) {
    const struct {
        const char* name;
        int bits, channels;
        int arrayRate;  // 0: the file's own
        int frames;     // per block
    } cases[] = {
        {"16-bit stereo in the copy engine's blocks", 16, 2, 0, 44100},
        {"16-bit mono in small blocks", 16, 1, 0, 1000},
        {"8-bit widened to 16", 8, 2, 0, 4410},
        {"another rate, with bytes carried from block to block", 16, 2, 22050, 4410},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        const QString path = QDir(root.path()).filePath(QStringLiteral("cart.wav"));
        SampleBlock written;
        {
            AudioTransfer::Destination destination;
            ASSERT_EQ(destination.Create(path, Wave(c.bits, c.channels)), 0);
            for (uint32_t second = 0; second < 3; ++second) {
                SampleBlock block = Noise(size_t(44100 - 7 * second) * size_t(c.channels), second + 1);
                const SampleBlock before = block;
                const int16_t* storage = block.data();
                ASSERT_TRUE(AudioTransfer::WriteBlock(*destination.Writer(), block));
                EXPECT_EQ(block, before);
                EXPECT_EQ(block.data(), storage);
                written.insert(written.end(), block.begin(), block.end());
            }
            ASSERT_TRUE(destination.Commit());
        }
        const SampleBlock kept = ReadAll(path, c.arrayRate, c.channels, c.frames, true);
        EXPECT_EQ(kept, ReadAll(path, c.arrayRate, c.channels, c.frames, false));
        if (c.bits == 16 && c.arrayRate == 0) {
            EXPECT_EQ(kept, written);
        } else {
            EXPECT_FALSE(kept.empty());
        }
    }
}

}  // namespace
