/*
 * Checks how cPodcastCreator reads its settings from an ini file, falls back to defaults for
 * unusable values and writes the settings back. Tests store raw keys with PrivateProfile, call
 * ReadSettingsFromIni and look at the creator and the publisher it holds; for the way back they
 * search the raw text of the file. The password takes a separate path, into a file of its own
 * derived from the ini's path. The lookup of media types and the test for episode names are
 * checked too.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/utility/FileSystemUtilities.h"
#include "testsupport/LogFixture.h"
#include "platform/registry/PrivateProfile.h"
#include "common/SupportFileGenerator.h"
#include "testsupport/TestFiles.h"
#include "tools/podcast/cPodcastCreator.h"

using namespace podcast;

namespace {

class PodcastCreatorTest : public LogFixture {
protected:
    // Gives a path and creates nothing; tests that begin by storing a key make the contact folder
    // first.
    QString Ini() const { return Root() + "/contact/PodcastCreator3.ini"; }
    // The raw text shows whether a key is stored at all, which reading through the creator would
    // hide behind its defaults.
    QString IniText() const { return QString::fromUtf8(Read(Ini())); }
    cPodcastCreator creator_;
};

TEST_F(PodcastCreatorTest, AMissingFileReadsTheDefaults) {
    // A missing file counts as a successful read, not as a failure.
    ASSERT_TRUE(creator_.ReadSettingsFromIni(Ini()));
    cFilePublisher* p = creator_.FilePublisher();
    EXPECT_EQ(p->DestinationType, 1);
    EXPECT_EQ(p->PortNumber, 21);
    EXPECT_TRUE(p->FTPPassiveMode);
    EXPECT_FALSE(p->FTPSRequired);
    EXPECT_EQ(p->UserName, "");
    EXPECT_EQ(p->Password, "");
    EXPECT_EQ(p->DestinationLocation, cPodcastCreator::kExampleDestination);
    EXPECT_EQ(p->PublishedBaseLocation, cPodcastCreator::kExampleBase);
    EXPECT_EQ(creator_.AudioFormat(), cPodcastCreator::DefaultFormat());
    EXPECT_TRUE(creator_.AudioFormat().IsValid());
    EXPECT_EQ(creator_.PodcastTitle, "Radio Station Title");
    EXPECT_EQ(creator_.PodcastDescription, "Description of Station");
    EXPECT_EQ(creator_.PodcastFilename, "podcast.xml");
    EXPECT_EQ(creator_.TempLocation, FileSystemUtilities::TempFolder());
    EXPECT_EQ(creator_.ItemFilename, "podcast.mp3");
    EXPECT_EQ(creator_.ItemURL, "") << "an example link would be published as the episode's";
}

// Leaving out a value equal to its write default means that the file holds only what the user
// changed.
TEST_F(PodcastCreatorTest, ValuesEqualToTheirWriteDefaultsAreNotKept) {
    ASSERT_TRUE(creator_.ReadSettingsFromIni(Ini()));
    // The title has two defaults: an empty one is not written, and a missing one reads as "Radio
    // Station Title", as the second read below shows.
    creator_.PodcastTitle.clear();
    ASSERT_TRUE(creator_.WriteSettingsToIni(Ini()));
    ASSERT_TRUE(creator_.WritePodcastDetails(Ini()));
    // The equals sign ties the match to a key, so the word Title inside a stored value does not
    // count.
    for (const char* key : {"DestinationType", "PortNumber", "FTPPassiveMode", "DestinationLocation",
                            "PublishedBaseLocation", "Password", "Filename", "Title"})
        EXPECT_FALSE(IniText().contains(QString(key) + "=")) << key << "\n" << IniText().toStdString();

    // Any odd number could stand in a file edited by hand: 5 reads as true, and as true is the
    // default, the next write drops the key.
    ASSERT_TRUE(PrivateProfile::WriteString("FileDetails", "FTPPassiveMode", "5", Ini()));
    ASSERT_TRUE(creator_.ReadSettingsFromIni(Ini()));
    EXPECT_TRUE(creator_.FilePublisher()->FTPPassiveMode);
    EXPECT_EQ(creator_.PodcastTitle, "Radio Station Title");
    ASSERT_TRUE(creator_.WriteSettingsToIni(Ini()));
    EXPECT_FALSE(IniText().contains("FTPPassiveMode"));
}

// Every port an FTP server can listen on is kept; one no server can use reads the default.
TEST_F(PodcastCreatorTest, PortsRunFrom1To65535) {
    const struct {
        const char* stored;
        int read;
    } cases[] = {{"2121", 2121}, {"40000", 40000}, {"65535", 65535}, {"65536", 21}, {"0", 21}, {"-5", 21}};
    ASSERT_TRUE(FileSystemUtilities::CreateFolder(Root() + "/contact"));
    for (const auto& c : cases) {
        ASSERT_TRUE(PrivateProfile::WriteString("FileDetails", "PortNumber", c.stored, Ini()));
        ASSERT_TRUE(creator_.ReadSettingsFromIni(Ini()));
        EXPECT_EQ(creator_.FilePublisher()->PortNumber, c.read) << c.stored;
    }
}

// FTPS offers TLS 1.2 at most unless the settings raise the ceiling to 1.3; the raise is kept.
TEST_F(PodcastCreatorTest, TheTlsCeilingIs12UnlessRaisedTo13) {
    const struct {
        const char* stored;
        FtpTlsCeiling read;
    } cases[] = {{"", FtpTlsCeiling::Tls12}, {"12", FtpTlsCeiling::Tls12}, {"13", FtpTlsCeiling::Tls13},
                 {"11", FtpTlsCeiling::Tls12}, {"14", FtpTlsCeiling::Tls12}};
    ASSERT_TRUE(FileSystemUtilities::CreateFolder(Root() + "/contact"));
    for (const auto& c : cases) {
        ASSERT_TRUE(PrivateProfile::WriteString("FileDetails", "FTPMaxTLS", c.stored, Ini()));
        ASSERT_TRUE(creator_.ReadSettingsFromIni(Ini()));
        EXPECT_EQ(creator_.FilePublisher()->FTPMaxTLS, c.read) << c.stored;
        ASSERT_TRUE(creator_.WriteSettingsToIni(Ini()));
        // Both sides are bools: the key has to be in the file after a write exactly when 1.3 was
        // read. For 14 this shows that the value is not rounded down to 13 and kept.
        EXPECT_EQ(IniText().contains("FTPMaxTLS=13"), c.read == FtpTlsCeiling::Tls13) << c.stored;
    }
}

// The password is kept in a file of its own that only its owner may read; the shared settings
// file never holds it, and a scrambled one left there by an older version is moved once.
TEST_F(PodcastCreatorTest, ThePasswordLivesOutsideTheSettingsFile) {
    // The spaces and the equals sign would show a parser that splits or trims the value wrongly.
    const QString password = "secret = pass";
    // Scrambling is its own inverse, so the same call makes the old stored form and reads it back.
    EXPECT_EQ(cPodcastCreator::ScrambleText(cPodcastCreator::ScrambleText(password)), password);
    ASSERT_TRUE(FileSystemUtilities::CreateFolder(Root() + "/contact"));
    ASSERT_TRUE(PrivateProfile::WriteString("FileDetails", "Password",
                                            cPodcastCreator::ScrambleText(password), Ini()));
    // Reading alone does the move: no write is called before the ini is checked for the missing
    // key.
    ASSERT_TRUE(creator_.ReadSettingsFromIni(Ini()));
    EXPECT_EQ(creator_.FilePublisher()->Password, password);
    EXPECT_FALSE(IniText().contains("Password"));
    const QString secret = cPodcastCreator::PasswordFile(Ini());
    EXPECT_TRUE(secret.startsWith(SupportFileGenerator::SecretsFolder() + "/"));
    // The masked bits must all be clear, so neither the group nor others can read or write the
    // file. The folder around it is checked in the same way below.
    EXPECT_EQ(QFile::permissions(secret) & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    EXPECT_EQ(QFile::permissions(SupportFileGenerator::SecretsFolder()) &
                  (QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());

    // A fresh creator has nothing in memory, so the password it reports can only come from the
    // separate file.
    cPodcastCreator again;
    ASSERT_TRUE(again.ReadSettingsFromIni(Ini()));
    EXPECT_EQ(again.FilePublisher()->Password, password);
    // The spaces at both ends are part of the password and must survive the round trip to the
    // third creator.
    again.FilePublisher()->Password = " another ";
    ASSERT_TRUE(again.WriteSettingsToIni(Ini()));
    EXPECT_FALSE(IniText().contains("Password"));
    EXPECT_FALSE(IniText().contains("another"));
    // The log is searched as well, since a settings write that logged its values would give the
    // password away there.
    EXPECT_FALSE(QString::fromUtf8(Read(LogFile())).contains("another"));
    cPodcastCreator third;
    ASSERT_TRUE(third.ReadSettingsFromIni(Ini()));
    EXPECT_EQ(third.FilePublisher()->Password, " another ");

    // A file others may read is not trusted.
    QFile::setPermissions(secret, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    cPodcastCreator fourth;
    ASSERT_TRUE(fourth.ReadSettingsFromIni(Ini()));
    EXPECT_EQ(fourth.FilePublisher()->Password, "");
}

// Codes 4 and 32 share a media type but not an extension, so one cannot be derived from the other.
// An unlisted code such as 64 gives two empty strings.
TEST_F(PodcastCreatorTest, MediaTypesFollowTheFormat) {
    const struct {
        int code;
        const char *extension, *type;
    } cases[] = {{2, "wav", "audio/wave"}, {4, "mp3", "audio/mpeg"}, {8, "ogg", "application/ogg"},
                 {16, "wma", "audio/x-ms-wma"}, {32, "mp2", "audio/mpeg"}, {64, "", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(cPodcastCreator::GetAudioTypeExtension(c.code), c.extension);
        EXPECT_EQ(cPodcastCreator::GetAudioMediaType(c.code), c.type);
    }
}

}  // namespace

// Of the names a settings file notes as published, only those of the podcast's own form are
// ever taken for removal: an older version noted the configured "Audio File" name as well,
// which may be a file of the station's own.
TEST_F(PodcastCreatorTest, OnlyNamesOfThePodcastsOwnFormAreTakenAsPublished) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Ini()).absolutePath()));
    // The list is split at the bars. Of its four names the first and last have no stamp and no
    // .tmp ending and are dropped; the folder in front of the second is kept with it.
    ASSERT_TRUE(PrivateProfile::WriteString("ItemDetails", "Published",
                                            "podcast.mp3|shows/podcast-20261217T221500123.mp3|"
                                            "podcast-20261218T080000000.tmp1|notes.txt",
                                            Ini()));
    ASSERT_TRUE(creator_.ReadSettingsFromIni(Ini()));
    EXPECT_EQ(creator_.PublishedAudio,
              QStringList({"shows/podcast-20261217T221500123.mp3", "podcast-20261218T080000000.tmp1"}));
    // This replaces the list stored above. Just one name of the podcast's own form remains in it,
    // and that one becomes LiveAudio.
    ASSERT_TRUE(PrivateProfile::WriteString("ItemDetails", "Published", "podcast.mp3|podcast-20261217T221500123.mp3",
                                            Ini()));
    ASSERT_TRUE(creator_.ReadSettingsFromIni(Ini()));
    EXPECT_EQ(creator_.LiveAudio, "podcast-20261217T221500123.mp3") << "the one an older version left live";
    // Two forms pass: a hyphen, eight digits, T and nine digits, with or without an extension, or
    // an ending of .tmp and a number, which needs no stamp.
    for (const char* own : {"podcast-20261217T221500123.mp3", "a b-20261217T221500123", "x.tmp12"})
        EXPECT_TRUE(cPodcastCreator::IsEpisodeName(own)) << own;
    // The third name has ten digits after the T, one too many, so the stamp must match in full
    // length. An empty name is refused too.
    for (const char* other : {"podcast.mp3", "podcast-2026.mp3", "podcast-20261217T2215001234.mp3", ""})
        EXPECT_FALSE(cPodcastCreator::IsEpisodeName(other)) << other;
}
