// Copies of settings saves that a kill interrupted (".<file>.XXXXXX" beside the file) are
// removed when the station starts again, by the same age rule as the stores' stage files.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>

#include "platform/registry/StaleFiles.h"
#include "testsupport/StationProcess.h"

namespace {

using TestSupport::StationProcess;
using TestSupport::WaitUntil;

TEST(SettingsSweepProcessTest, CopiesOfInterruptedSettingsSavesAreRemovedAtStartUp) {
    StationProcess station(ORVANENET4_PROGRAM);
    ASSERT_TRUE(station.Start());  // makes the demo profile
    ASSERT_TRUE(station.Stop());

    const QString folder = station.ProfileFolder();
    const QDateTime old =
        QDateTime::currentDateTimeUtc().addSecs(-2 * StaleFiles::MaxAgeSeconds);
    const struct {
        const char* name;
        bool old;
        bool removed;
    } cases[] = {
        {".Settings.ini.a1B2c3", true, true},
        {".Split1.ini.Zz9yX8", true, true},
        {".CartGroups.ini.000000", true, true},
        {".SplitCartGroups2.ini.QwErTy", true, true},
        // A save another program is making now.
        {".Settings.ini.q7W8e9", false, false},
        // Not a copy of a save.
        {".Settings.ini.notmine", true, false},
        {"Notes.txt", true, false},
    };
    for (const auto& c : cases) {
        QFile file(folder + "/" + c.name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\r\nNumberSplits=2\r\n");
        file.flush();
        if (c.old) {
            ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
        }
        file.close();
    }
    ASSERT_TRUE(station.Start());
    // Each file's copies go as the start-up reads that file, the cart groups' last: every one
    // gone while the station runs.
    const auto removedAll = [&] {
        for (const auto& c : cases)
            if (c.removed && QFile::exists(folder + "/" + c.name)) return false;
        return true;
    };
    EXPECT_TRUE(WaitUntil(removedAll, 60000, &station.Process()));
    // The others outlive the whole run.
    EXPECT_TRUE(station.Stop());
    for (const auto& c : cases)
        EXPECT_EQ(QFile::exists(folder + "/" + c.name), !c.removed) << c.name;
}

}  // namespace
