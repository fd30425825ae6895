/*
 * Checks that settings kept in an ini file read back unchanged, are limited to their ranges on
 * loading, are saved in a single rewrite, and stay whole when the writer is killed. One helper
 * loads the file and lays one of two fixed sets of values over it; another loads the file afresh
 * and compares it with a set. Because the two sets differ in every value, a file mixed from both
 * matches neither. Each test works in its own temporary folder.
 */
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <random>

#include "platform/playout/CartrixSettings.h"
#include "platform/registry/tests/KillTest.h"
#include "platform/registry/PrivateProfile.h"

namespace {

const QString kSection = QStringLiteral("Cartrix");

// Two saves that differ in every value.
struct Version {
    const char* format;
    int mode, percent, extro;
};
constexpr Version kA{"Type=2;Tag=1;Rate=44100;Channels=2;Bits=16;Kbps=0", 0, 100, 5};
constexpr Version kB{"Type=2;Tag=85;Rate=48000;Channels=1;Bits=16;Kbps=256", 1, 90, 7};

// The file is loaded before the four values are replaced, and nothing is written until the caller
// calls Save.
CartrixSettings Settings(const QString& file, const Version& v) {
    CartrixSettings settings;
    settings.Load(file);
    AudioFormat format;
    format.SetFormatString(QString::fromLatin1(v.format));
    settings.SetDefaultFormat(format);
    settings.SetNormaliseMode(v.mode);
    settings.SetNormalisePercent(v.percent);
    settings.SetExtroThresholdPercent(v.extro);
    return settings;
}

// Reads through a new object, so the answer comes from the file and not from values still in
// memory.
bool Holds(const QString& file, const Version& v) {
    CartrixSettings read;
    read.Load(file);
    return read.DefaultFormat().FormatString() == QLatin1String(v.format) &&
           read.NormaliseMode() == v.mode && read.NormalisePercent() == v.percent &&
           read.ExtroThresholdPercent() == v.extro;
}

// How many times a file of the folder named `name` is written in place or renamed into
// place while `work` runs.
int Writes(const QString& folder, const QString& name, const std::function<void()>& work) {
    // Non-blocking, so the read loop below ends once the queue is empty instead of waiting for
    // another event.
    const int watch = ::inotify_init1(IN_NONBLOCK);
    if (watch < 0) return -1;
    ::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_CLOSE_WRITE | IN_MOVED_TO);
    // The watch must be in place before this runs; its events queue up meanwhile and are counted
    // afterwards.
    work();
    int writes = 0;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            // Events for other names, such as a temporary file beside the target, are not counted.
            if (event->len > 0 && QString::fromLocal8Bit(event->name) == name) ++writes;
            // Events vary in length: a fixed header, then len bytes of name with its padding.
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    return writes;
}

class CartrixSettingsTest : public ::testing::Test {
protected:
    QTemporaryDir root_;
    QString File() const { return root_.filePath(QStringLiteral("Cartrix.ini")); }
};

TEST_F(CartrixSettingsTest, ValuesReadBackAndAreHeldToTheirRanges) {
    ASSERT_TRUE(Settings(File(), kB).Save());
    EXPECT_TRUE(Holds(File(), kB));

    // Each case overwrites one key of a saved kB, whose values are 90 and 7, and expects the other
    // to stay. A stored 150 loads as 100 and -5 as 0.
    const struct {
        const char* key;
        const char* stored;
        int percent, extro;
    } cases[] = {
        {"NormalisePercent", "0", 1, 7},
        {"NormalisePercent", "150", 100, 7},
        {"ExtroThresholdPercent", "-5", 90, 0},
        {"ExtroThresholdPercent", "101 percent", 90, 100},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Settings(File(), kB).Save());
        ASSERT_TRUE(PrivateProfile::WriteString(kSection, QLatin1String(c.key),
                                                QLatin1String(c.stored), File()));
        CartrixSettings read;
        read.Load(File());
        EXPECT_EQ(read.NormalisePercent(), c.percent) << c.key << "=" << c.stored;
        EXPECT_EQ(read.ExtroThresholdPercent(), c.extro) << c.key << "=" << c.stored;
    }
}

// Keys of others in the file (the store's layout marker) stay.
TEST_F(CartrixSettingsTest, ASaveIsOneRewriteThatKeepsTheOtherKeys) {
    ASSERT_TRUE(PrivateProfile::WriteString(kSection, QStringLiteral("StoreCXExtendedMode"),
                                            QStringLiteral("1"), File()));
    // Measures how many events one single-key write raises, so the test need not assume a number.
    const int oneWrite = Writes(root_.path(), QStringLiteral("Cartrix.ini"), [&] {
        PrivateProfile::WriteString(kSection, QStringLiteral("Other"), QStringLiteral("x"), File());
    });
    // Also stops a failed watch: two results of -1 would otherwise compare as equal.
    ASSERT_GT(oneWrite, 0);
    const CartrixSettings settings = Settings(File(), kA);
    EXPECT_EQ(Writes(root_.path(), QStringLiteral("Cartrix.ini"), [&] { settings.Save(); }),
              oneWrite);
    EXPECT_TRUE(Holds(File(), kA));
    EXPECT_EQ(
        PrivateProfile::GetString(kSection, QStringLiteral("StoreCXExtendedMode"), {}, File()),
        QStringLiteral("1"));
}

// A program killed while saving leaves the last whole save or the one before it, never a mix.
TEST_F(CartrixSettingsTest, SavesKilledAtRandomLeaveOneWholeSave) {
    constexpr int kKills = 200;
    ASSERT_TRUE(Settings(File(), kA).Save());
    // The fixed seed repeats the same report counts and delays on each run, though the exact
    // moment of a kill still varies.
    std::mt19937 random(46);
    int mixed = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        const int reports = std::uniform_int_distribution(1, 3)(random);
        const std::chrono::microseconds delay(std::uniform_int_distribution(0, 1500)(random));
        // Odd steps save kA and even ones kB, so neighbouring saves never hold the same values.
        ASSERT_TRUE(KillTest::KillAfter(
            reports, delay, [&](int step) { return Settings(File(), step % 2 ? kA : kB).Save(); }));
        if (!Holds(File(), kA) && !Holds(File(), kB)) ++mixed;
    }
    EXPECT_EQ(mixed, 0) << "of " << kKills << " kills";
}

}  // namespace
