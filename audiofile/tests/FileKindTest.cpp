// The engine's kinds of file as their rows install them: each file type opens and creates
// through one kind, whatever order the kinds install themselves in.
#include <gtest/gtest.h>

#include <set>

#include "audiofile/AudioFile2Lib.h"
#include "audiofile/FileKindIO.h"
#include "audiofile/FileMMIO.h"

using namespace HlvAUDIOFILE2Lib;

TEST(FileKind, InstalledKindsClaimEachKindAndFileTypeOnce) {
    std::set<FileKind> kinds;
    std::set<int16_t> opened;
    std::set<int16_t> created;
    for (const KindRow& row : InstalledKinds()) {
        SCOPED_TRACE(int(row.kind));
        ASSERT_NE(row.make, nullptr);
        EXPECT_TRUE(kinds.insert(row.kind).second);
        for (const int16_t type : row.types) {
            if (type != 0) {
                EXPECT_TRUE(opened.insert(type).second) << "opens " << type;
            }
        }
        if (row.createType != 0) {
            EXPECT_TRUE(created.insert(row.createType).second) << "creates " << row.createType;
        }
    }
    // Every type the component hands the engine has its kind; a Layer II file is read as MPEG.
    // clang-format off
    const std::set<int16_t> opens = {WAV, MP3, VOX, RAW, G726, OGG, G721, G723, AVI, MPC, MP2,
                                     FileMMIO::kTypeG7231, FileMMIO::kTypeAiff,
                                     FileMMIO::kTypeSplit, FileMMIO::kTypeAu};
    const std::set<int16_t> creates = {WAV, MP3, VOX, RAW, G726, OGG, G721, G723, MP2,
                                       FileMMIO::kTypeAiff, FileMMIO::kTypeAu};
    // clang-format on
    EXPECT_EQ(opened, opens);
    EXPECT_EQ(created, creates);
}
