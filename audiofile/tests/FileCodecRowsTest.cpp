// The codecs' rows as they install them: each format tag, each row of the raw table a codec
// writes and each AIFF-C identifier is answered by one codec tag, whatever order the codecs
// install themselves in.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <strings.h>

#include "audiofile/AudioFile2Lib.h"
#include "audiofile/FileCodec.h"

using namespace HlvAUDIOFILE2Lib;

TEST(FileCodecRows, EachTagRawRowAndAiffIdentifierIsAnsweredByOneCodecTag) {
    std::set<uint16_t> tags;
    std::set<int32_t> rawRows;
    std::set<std::string> aiffIds;
    for (const CodecRow& row : InstalledCodecs()) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.make, nullptr);
        for (const CodecTag& tag : row.tags) {
            EXPECT_TRUE(tags.insert(tag.tag).second) << "tag " << tag.tag;
            EXPECT_EQ(CodecTagOf(tag.tag), &tag);
            if (tag.aiffId != nullptr) {
                // Read in any case; the record of the data is the codec's.
                std::string id = tag.aiffId;
                for (char& ch : id) ch = char(tolower(static_cast<unsigned char>(ch)));
                EXPECT_TRUE(aiffIds.insert(id).second) << "AIFF-C " << id;
                EXPECT_EQ(std::strlen(tag.aiffId), 4u);
                EXPECT_NE(tag.blocks, nullptr);
                if (tag.aiffWritten != nullptr) {
                    EXPECT_EQ(strncasecmp(tag.aiffWritten, tag.aiffId, 4), 0);
                    ASSERT_NE(tag.aiffName, nullptr);
                    EXPECT_LT(std::strlen(tag.aiffName), 30u);
                }
            }
            if (tag.rawType == 0) continue;
            EXPECT_TRUE(rawRows.insert(tag.rawType).second) << "raw row " << tag.rawType;
            EXPECT_EQ(CodecTagOfRawType(tag.rawType), &tag);
            // A raw row is written in the codec's standard blocks.
            EXPECT_NE(tag.blocks, nullptr);
        }
    }
    EXPECT_EQ(rawRows, (std::set<int32_t>{GSM, IMA_ADPCM, MS_ADPCM}));
    for (const int32_t own : {0, int32_t(PCM), int32_t(ALAW), int32_t(ULAW), 7}) {
        EXPECT_EQ(CodecTagOfRawType(own), nullptr) << own;
    }
}
