/*
 * Writes plays through the station play log of general_ and checks the resulting day file byte by
 * byte, then checks the range lookup that finds it. A second test checks which folders a profile
 * gets by default. Both run on StoreFixture, which supplies the store, the general settings and
 * the temporary root that the expected paths start from.
 */
#include <gtest/gtest.h>

#include <QDate>

#include "testsupport/StoreFixture.h"

namespace {

using StationPlayLogTest = StoreFixture;

constexpr qint32 kDay = 45292;  // 2024-01-01

TEST_F(StationPlayLogTest, APlayIsOneLineInTheFileOfItsDay) {
    auto cart = std::make_shared<HDItem>();
    cart->SetHDReference(QStringLiteral("1234"));
    // The tab and the line break would split the record, so each of the three characters is
    // expected back as one space: "Spring Sale" plus two.
    cart->SetTitle(QStringLiteral("Spring\tSale\r\n"));
    PlayLog log;
    log.SetHDItem(cart);
    log.SetStartDay(kDay);
    // Seconds since midnight: 36005.5 is 10 * 3600 + 5.5, hence "10:00:05.50" below.
    log.SetStartTime(36005.5f);
    log.SetDuration(29.6f);
    log.SetSchedulerReference(QStringLiteral("SCH-1"));
    log.SetComputerName(QStringLiteral("STUDIO1"));
    log.SetStationID(7);
    log.SetUserName(QStringLiteral("<Unknown>"));
    QByteArray lines(PlayLog::HardwareLineBytes, '\0');
    lines[0] = 1;
    lines[1] = 1;
    log.SetHardwareLines(lines);
    log.SetFlags(PlayLog::FlagPlayLogValue);
    log.SetExtraValue(2.5f);

    StationPlayLog& playLog = general_->StationPlayLog();
    ASSERT_TRUE(playLog.Add(log));
    ASSERT_TRUE(playLog.Add(log));
    const QString file = playLog.Folder() + "/PlayLog-20240101.log";
    const QList<QByteArray> written = ReadFile(file).split('\n');
    ASSERT_EQ(written.size(), 3);  // two lines, each ended by CR LF
    // Splitting at LF leaves the CR on the line; chopping it keeps it out of the last field.
    const QList<QByteArray> fields = written[0].chopped(1).split('\t');
    ASSERT_EQ(fields.size(), 15);
    EXPECT_EQ(fields[0], "2024-01-01");
    EXPECT_EQ(fields[1], "10:00:05.50");
    EXPECT_EQ(fields[2], "1234");
    EXPECT_EQ(fields[3], "Spring Sale  ");
    EXPECT_EQ(fields[4], "29.600");
    EXPECT_EQ(fields[7], "STUDIO1");
    // Two hex digits per byte: the two bytes set to 1 give "0101", the zero bytes the rest.
    EXPECT_EQ(fields[10], "0101" + QByteArray(72, '0'));
    EXPECT_EQ(fields[11], "8192");

    EXPECT_EQ(playLog.PlayLogFiles(kDay - 1, kDay + 1), QStringList{file});
    // A range whose end lies before its start yields no files.
    EXPECT_TRUE(playLog.PlayLogFiles(kDay + 1, kDay - 1).isEmpty());
    EXPECT_EQ(general_->ListFiles(1), QStringList{file});
}

TEST_F(StationPlayLogTest, FoldersOfTheProfileDefaultBelowTheDataFolder) {
    const QString data = root_.path() + "/ProgramData/Orvane";
    EXPECT_EQ(general_->DataFolder(), data);
    EXPECT_EQ(store_->DataFolder(), data);
    EXPECT_EQ(general_->Folder(4), data + "/Logs");
    EXPECT_EQ(general_->Folder(1), data + "/Support");
    EXPECT_EQ(general_->Folder(2), QString());
    EXPECT_EQ(general_->StationPlayLog().Folder(), data + "/PlayLogs");
}

}  // namespace
