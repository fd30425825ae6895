// The program as a station runs it, with a serial I/O card: the card is simulated on a
// pseudo-terminal that the station's device map names as its COM1. An input of the card plays
// the current break, and the outputs follow the players as the card sees them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFile>
#include <algorithm>
#include <optional>

#include "testsupport/CardSimulator.h"
#include "hardware/HWActionTable.h"
#include "hardware/Hardware3_FN.h"
#include "testsupport/ProcessStateGuard.h"
#include "platform/registry/Registry.h"
#include "testsupport/StationProcess.h"
#include "testsupport/TempRoot.h"
#include "testsupport/WindowTest.h"

using namespace Hardware3_FN;

namespace {

// The card's lines: an input that plays the current break, and three outputs that follow the
// players ("Miscellaneous" with "Audio Running", "Heartbeat pulse" and "Audio Run Ended").
constexpr quint8 kPlayInput = 1 << 0;     // line 1
constexpr quint8 kAudioRunning = 1 << 4;  // line 5
constexpr quint8 kHeartbeat = 1 << 5;     // line 6
constexpr quint8 kRunEnded = 1 << 6;      // line 7

class HardwareProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(station_.Valid());
        station_.Environment().insert(QStringLiteral("ORVANE_AUDIO_OUTPUT"), QStringLiteral("null"));
    }

    // Runs the test's event loop (the simulated card answers in it) until `done` holds.
    static bool Pump(const std::function<bool()>& done, int timeoutMs) {
        QDeadlineTimer deadline(timeoutMs);
        while (!done()) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
        return true;
    }
    // Waits for `count` more polls of the card (each asks for the inputs).
    bool Polls(int count) {
        const qsizetype from = sim_.Received.size();
        return Pump([&] { return sim_.Received.mid(from).count("!R\r") >= count; }, 10000);
    }
    // The output masks the card was sent from message `from` on, with their message numbers.
    QList<std::pair<qsizetype, quint8>> Writes(qsizetype from) const {
        QList<std::pair<qsizetype, quint8>> writes;
        for (qsizetype i = from; i < sim_.Received.size(); ++i)
            if (sim_.Received[i].startsWith("!W"))
                writes.append({i, quint8(sim_.Received[i].mid(2).chopped(1).toInt())});
        return writes;
    }
    // The output mask the card was sent last.
    quint8 LastMask() const {
        const auto writes = Writes(0);
        return writes.isEmpty() ? 0 : writes.last().second;
    }
    int DebugLines(const QByteArray& text) const {
        int count = 0;
        for (QDirIterator files(station_.Root() + "/DebugFiles", QDir::Files); files.hasNext();) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly)) count += int(file.readAll().count(text));
        }
        return count;
    }

    // The station's hardware profile and serial device map, written into its own store.
    void WriteStationHardware() {
        struct StationRoot {
            const QByteArray old = qgetenv("ORVANE_ROOT");
            explicit StationRoot(const QString& root) { qputenv("ORVANE_ROOT", root.toLocal8Bit()); }
            ~StationRoot() { qputenv("ORVANE_ROOT", old); }
        } stationRoot(station_.Root());
        ASSERT_TRUE(Registry::WriteString(Registry::Hive::LocalMachine, "SOFTWARE\\Halvane\\Serial Ports",
                                          "DeviceMap", "COM1=" + sim_.Path()));
        HWCardInfo& card = HWCards[1];
        card.Type = HWCardSerial;
        card.Reference = 1;
        const struct {
            int line;
            qint32 type;
            qint32 action;
            qint32 value1;
            const char* description;
        } lines[] = {{1, HWLineInput, HWActionLogOther, 1, "Play break"},
                     {5, HWLineOutput, HWActionMiscOutput, 3, "Audio running"},
                     {6, HWLineOutput, HWActionMiscOutput, 1, "Heartbeat"},
                     {7, HWLineOutput, HWActionMiscOutput, 2, "Audio run ended"}};
        for (const auto& l : lines) {
            HWLineInfo& info = card.Lines[l.line];
            info.Type = l.type;
            info.Action = l.action;
            info.ActionData[1] = l.value1;
            info.Description = QString::fromLatin1(l.description);
        }
        ASSERT_TRUE(WriteHardwareSettings(QStringLiteral("SOFTWARE\\Halvane\\Hardware\\Profiles\\Demo")));
        HWCards = {};
    }

    // The demo profile made by a first run, with its automatic play switched off so that only
    // the card plays breaks.
    void MakeProfile() {
        ASSERT_TRUE(station_.Start());
        ASSERT_TRUE(station_.Stop());
        const QString path = station_.ProfileFolder() + "/Settings.ini";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray settings = file.readAll();
        file.close();
        ASSERT_TRUE(settings.contains("AutoPlayLogItems=1"));
        settings.replace("AutoPlayLogItems=1", "AutoPlayLogItems=0");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(settings), settings.size());
    }

    // Presses (or releases) the play input and returns the number of the first message the
    // card receives after it, so that everything from there on answers the new level.
    qsizetype SetInput(bool pressed) {
        sim_.InputLevels = pressed ? kPlayInput : 0;
        return sim_.Received.size();
    }

    TempRoot root_;
    ProcessStateGuard state_;
    // Before the simulator, whose notifier needs the event loop.
    bool app_ = App();
    CardSimulator sim_;
    TestSupport::StationProcess station_{QStringLiteral(ORVANENET4_PROGRAM)};

private:
    static bool App() {
        // Kept to the end of the process, as the window tests keep theirs.
        EnsureWidgetApplication();
        return true;
    }
};

TEST_F(HardwareProcessTest, AnInputEdgePlaysTheBreakOnceWithinAPollAndTheOutputsFollowThePlayers) {
    MakeProfile();
    WriteStationHardware();
    ASSERT_TRUE(station_.Start({QStringLiteral("/Profile=Demo"), QStringLiteral("/DEBUG=NORMAL")}));
    // Told its one input when the station opened it; then ready once the main window is up.
    ASSERT_TRUE(Pump([&] { return sim_.Received.contains("!C1\r"); }, 60000));
    ASSERT_TRUE(Pump([&] { return DebugLines("Pre-Display main window") == 1; }, 60000));
    ASSERT_TRUE(Polls(2));
    EXPECT_EQ(DebugLines("Start BreakPlay"), 0);

    // The heartbeat output flashes: its bit goes on and off with the flash phase.
    qsizetype from = sim_.Received.size();
    ASSERT_TRUE(Polls(15));
    int heartbeatChanges = 0;
    std::optional<bool> last;
    for (const auto& [at, mask] : Writes(from)) {
        const bool on = mask & kHeartbeat;
        if (last && *last != on) ++heartbeatChanges;
        last = on;
        EXPECT_FALSE(mask & (kAudioRunning | kRunEnded)) << "nothing plays yet";
    }
    EXPECT_GE(heartbeatChanges, 4);

    // The press: the first poll that reads it plays the break, and the next poll already drives
    // "Audio Running" on.
    from = SetInput(true);
    ASSERT_TRUE(Pump([&] { return sim_.Received.mid(from).count("!R\r") >= 2; }, 10000));
    const qsizetype firstRead = sim_.Received.indexOf("!R\r", from);
    const qsizetype nextRead = sim_.Received.indexOf("!R\r", firstRead + 1);
    bool runningInNextPoll = false;
    for (const auto& [at, mask] : Writes(firstRead))
        if (at < nextRead && (mask & kAudioRunning)) runningInNextPoll = true;
    EXPECT_TRUE(runningInNextPoll) << QByteArray(sim_.Received.mid(from).join(' ')).toStdString();
    // Held down, it plays nothing more.
    ASSERT_TRUE(Polls(5));
    EXPECT_EQ(DebugLines("Start BreakPlay"), 1);
    for (const auto& [at, mask] : Writes(nextRead)) EXPECT_TRUE(mask & kAudioRunning) << "steady while the break plays";

    // Released: nothing plays.
    SetInput(false);
    ASSERT_TRUE(Polls(3));
    EXPECT_EQ(DebugLines("Start BreakPlay"), 1);

    // Pressed again while the break plays: that break is dumped, which pulses "Audio Run Ended"
    // for a second.
    from = SetInput(true);
    const auto runEnded = [&](qsizetype since) {
        const auto writes = Writes(since);
        return std::any_of(writes.begin(), writes.end(), [](const auto& w) { return w.second & kRunEnded; });
    };
    ASSERT_TRUE(Pump([&] { return runEnded(from); }, 10000));
    EXPECT_EQ(DebugLines("Start BreakPlay"), 2);
    SetInput(false);
    ASSERT_TRUE(Pump([&] { return !(LastMask() & kRunEnded); }, 10000)) << "the pulse ends";
    ASSERT_TRUE(Polls(3));
    EXPECT_EQ(DebugLines("Start BreakPlay"), 2);

    // Once nothing plays, a press plays the break that is cued now.
    ASSERT_TRUE(Pump([&] { return !(LastMask() & kAudioRunning); }, 10000));
    from = SetInput(true);
    ASSERT_TRUE(Pump([&] { return sim_.Received.size() > from && (LastMask() & kAudioRunning); }, 10000));
    SetInput(false);
    ASSERT_TRUE(Polls(3));
    EXPECT_EQ(DebugLines("Start BreakPlay"), 3);

    EXPECT_TRUE(station_.Stop());
    if (HasFailure()) {
        for (QDirIterator files(station_.Root() + "/DebugFiles", QDir::Files); files.hasNext();) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly)) fprintf(stderr, "%s\n", file.readAll().data());
        }
    }
}

}  // namespace
