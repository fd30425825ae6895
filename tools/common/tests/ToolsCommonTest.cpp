/*
 * Checks the shared parts of the cart tools against real files and programs: the audio editor, the
 * temporary cart files, the tool menus and the preview player's test for dragged text. The editor
 * tests make a tone with sox, change and save it, then measure the saved file with sox, soxi or
 * ffprobe, so these programs must be on the PATH. The menu tests need a widget application first,
 * and the File Locations test also sets the process-wide directory and profile name before it
 * builds its menus.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <cmath>
#include <csignal>
#include <functional>

#include "tools/common/AudioEditor2.h"
#include "tools/common/CartTempFile.h"
#include "tools/common/CartToolMenus.h"
#include "testsupport/ProcessStateGuard.h"
#include "testsupport/TempRoot.h"
#include "common/Tools4_Common.h"
#include "testsupport/WindowTest.h"
#include "tools/common/uMiniPlayer.h"

namespace {

// Starts the program directly, without a shell, so paths with spaces need no quoting. The channels
// are merged because sox writes its statistics to standard error. The exit code is not looked at:
// a program that cannot start or runs past 60 seconds shows only as missing or partial output.
QByteArray RunTool(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    p.waitForFinished(60000);
    return p.readAll();
}

// A value of `sox <file> -n stats` ("Pk lev dB", ...).
double SoxStat(const QString& file, const QByteArray& name) {
    for (const QByteArray& line : RunTool("sox", {file, "-n", "stats"}).split('\n'))
        if (line.startsWith(name)) return line.mid(name.size()).trimmed().split(' ').first().toDouble();
    // NAN lies within no tolerance of a number, so EXPECT_NEAR fails when sox printed no such
    // line.
    return NAN;
}

// The strongest frequency of a mono file, from sox's own frequency counter.
double SoxFrequency(const QString& file) {
    // The label is 18 characters long, its three inner spaces included, hence mid(18).
    for (const QByteArray& line : RunTool("sox", {file, "-n", "stat", "-freq"}).split('\n'))
        if (line.startsWith("Rough   frequency:")) return line.mid(18).trimmed().toDouble();
    return NAN;
}

class ToolsCommonTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root_.isValid()); }
    // Writes a 16-bit 440 Hz sine, lowered by 12 dB so that Normalise has room to raise it. The
    // outcome of sox is not checked here; a tone that was not made fails the OpenFile assertion of
    // the test that asked for it.
    QString Tone(const QString& name, int channels, double seconds) {
        const QString path = root_.path() + "/" + name;
        RunTool("sox", {"-n", "-r", "44100", "-c", QString::number(channels), "-b", "16", path, "synth",
                    QString::number(seconds), "sine", "440", "gain", "-12"});
        return path;
    }
    TempRoot root_;
    // Members are destroyed in reverse order, so this guard goes before root_ does.
    ProcessStateGuard state_;
};

}  // namespace

TEST_F(ToolsCommonTest, EditorStretchKeepsThePitchAndShortensByTheSpeed) {
    AudioEditor2 editor;
    ASSERT_TRUE(editor.OpenFile(Tone("a.wav", 1, 10.0)));
    ASSERT_TRUE(editor.TimeStretch(105.0f));
    // The speed is in percent: 105 turns 10 s into 10 / 1.05 = 9.524 s. PositionToTime counts in
    // milliseconds, hence the division by 1000.
    EXPECT_NEAR(editor.PositionToTime(editor.Length()) / 1000.0, 10.0 / 1.05, 0.001);
    const QString out = root_.path() + "/stretched.wav";
    editor.SetFormatOwn();
    ASSERT_TRUE(editor.SaveFile(out));
    // Resampling to the shorter length would have raised the tone to 440 * 1.05 = 462 Hz, well
    // outside the tolerance.
    EXPECT_NEAR(SoxFrequency(out), 440.0, 1.0);
}

TEST_F(ToolsCommonTest, EditorNormalisesToThePeakAndConvertsChannels) {
    AudioEditor2 editor;
    ASSERT_TRUE(editor.OpenFile(Tone("b.wav", 2, 2.0)));
    EXPECT_EQ(editor.Channels(), 2);
    ASSERT_TRUE(editor.ConvertFormat(editor.SampleRate(), 1));
    EXPECT_FALSE(editor.ConvertFormat(22050, 1)) << "only the channels change";
    ASSERT_TRUE(editor.Normalise(90.0f));
    const QString out = root_.path() + "/normalised.wav";
    editor.SetFormatOwn();
    ASSERT_TRUE(editor.SaveFile(out));
    // 90 percent of full scale is 20 * log10(0.9) = -0.92 dB. The file is mono by now, so the
    // first figure on the line of sox is the peak of its one channel.
    EXPECT_NEAR(SoxStat(out, "Pk lev dB"), 20 * std::log10(0.9), 0.02);
    EXPECT_EQ(RunTool("soxi", {"-c", out}).trimmed(), "1");
}

TEST_F(ToolsCommonTest, EditorSavesEveryWritableFormat) {
    AudioEditor2 editor;
    ASSERT_TRUE(editor.OpenFile(Tone("c.wav", 2, 3.0)));
    // Each case pairs the file name with the codec name ffprobe should report and the call that
    // selects the format. The calls act on the one editor, so format() has to run before SaveFile.
    const struct { const char* file; const char* codec; std::function<void()> format; } cases[] = {
        {"o.wav", "pcm_s16le", [&] { editor.SetFormatPCM(44100, 2, 16); }},
        {"o.mp3", "mp3", [&] { editor.SetFormatMP3Ex(128, 2, 44100); }},
        {"o.ogg", "vorbis", [&] { editor.SetFormatOggVorbis(44100, 2, 128); }},
        {"o.mp2", "mp2", [&] { editor.SetFormatMP2(44100, 192, 2); }},
    };
    for (const auto& c : cases) {
        c.format();
        const QString out = root_.path() + "/" + c.file;
        ASSERT_TRUE(editor.SaveFile(out)) << c.file << editor.LastError().toStdString();
        const QByteArray probe = RunTool("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name:format=duration",
                                                 "-of", "default=nw=1", out});
        EXPECT_TRUE(probe.contains(QByteArray("codec_name=") + c.codec)) << c.file << probe.toStdString();
        // ffprobe prints the stream's entries before those of the container, so the duration is
        // the last line and the rest of the output, trimmed, is the bare number.
        const double seconds = probe.mid(probe.indexOf("duration=") + 9).trimmed().toDouble();
        // The tolerance leaves room for the padding that lossy codecs add in whole frames.
        EXPECT_NEAR(seconds, 3.0, 0.1) << c.file;
    }
    // Back to a format that has just been saved successfully, so that the missing folder is what
    // makes this save fail.
    editor.SetFormatPCM(44100, 2, 16);
    EXPECT_FALSE(editor.SaveFile(root_.path() + "/missing/x.wav"));
}

TEST_F(ToolsCommonTest, SweepRemovesOnlyTheFilesOfMakersThatAreGone) {
    const QString folder = root_.path();
    CartTempFile alive;
    ASSERT_TRUE(alive.Create(folder, "mp3"));
    EXPECT_TRUE(alive.Path().endsWith(".mp3"));
    EXPECT_TRUE(QFileInfo(alive.Path()).fileName().startsWith(".cxtemp-"));
    // The child kills itself with SIGKILL right after making its file, so no destructor runs and
    // the file stays behind. If Create fails it leaves by _exit(1) instead, and the WIFSIGNALED
    // assertion below stops the test. _exit also keeps the child from running the exit handlers it
    // inherited from the test program.
    const pid_t child = fork();
    if (child == 0) {
        CartTempFile dying;
        _exit(dying.Create(folder, "wav") ? (raise(SIGKILL), 0) : 1);
    }
    int status = 0;
    // Waiting reaps the child, so its process is really gone when Sweep looks at the folder.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The names begin with a dot, so without QDir::Hidden the count would be 0.
    const auto count = [&] { return QDir(folder).entryList({".cxtemp-*"}, QDir::Files | QDir::Hidden).size(); };
    EXPECT_EQ(count(), 2);
    // Two files are there, one from this living process and one from the dead child; only the
    // latter may go.
    EXPECT_EQ(CartTempFile::Sweep(folder), 1);
    EXPECT_TRUE(QFile::exists(alive.Path()));
    EXPECT_FALSE(CartTempFile().Create(folder, "../x")) << "an extension never names a path";
    alive.Remove();
    EXPECT_EQ(count(), 0);
}

TEST_F(ToolsCommonTest, MenusOpenTheLogFolderAsOneArgumentAndGateTheSettings) {
    EnsureWidgetApplication();
    // The spaces and the semicolon would split the path in a shell; the expected command keeps it
    // whole as its second element.
    const QString folder = root_.path() + "/Logs/Cartrix Processor; rm -rf ~";
    ASSERT_TRUE(QDir().mkpath(folder));
    // The log file itself does not exist: an existing folder is enough to get a command, while a
    // missing folder or an empty path gives an empty list.
    EXPECT_EQ(CartToolMenus::OpenFolderCommand(folder + "/2026-12-17.log"), QStringList({"xdg-open", folder}));
    EXPECT_TRUE(CartToolMenus::OpenFolderCommand(root_.path() + "/none/x.log").isEmpty());
    EXPECT_TRUE(CartToolMenus::OpenFolderCommand(QString()).isEmpty());
    const QStringList updates = CartToolMenus::UpdateFileCandidates("/opt/orvane/bin");
    // The first candidate is left out of the comparison; the other two are checked in their order.
    EXPECT_EQ(updates.mid(1), QStringList({"/opt/orvane/Updates.rtf", "/opt/orvane/Common/Updates.rtf"}));

    // Nobody logged on: no settings right, so neither settings command is offered.
    QMainWindow window;
    CartToolMenus menus(&window, CartToolMenus::Options{});
    ASSERT_TRUE(menus.Action("mnuGlobalCartrixSettings"));
    EXPECT_FALSE(menus.Action("mnuGlobalCartrixSettings")->isEnabled());
    EXPECT_FALSE(menus.Action("mnuFileLocations")->isEnabled());
    EXPECT_TRUE(menus.Action("mnuViewHistory"));
    EXPECT_TRUE(menus.Action("mnuFileExit"));
}

// File Locations stores the cart store's folders only when the dialog reports a change, and
// then for the program's own profile.
TEST_F(ToolsCommonTest, FileLocationsStoresTheStoreFoldersOnlyAfterAConfirmedChange) {
    EnsureWidgetApplication();
    HVDirectory directory(root_.path() + "/ProgramData/Halvane/Directory");
    directory.SetAppKind(2);
    directory.SetProductName(QStringLiteral("CXProcessor4"));
    directory.SetProfileName(QStringLiteral("Profile1"));
    ASSERT_EQ(directory.OpenDirectory(true), HVDirectory::drOk);
    HVDirectory::ContactDetails ben;
    ben.LoginName = QStringLiteral("Ben");
    ben.CanEditSettings = true;
    ASSERT_TRUE(directory.AddContact(ben, QStringLiteral("a long enough secret")));
    ASSERT_EQ(directory.LogOnWithPassword(QStringLiteral("Ben"), QStringLiteral("a long enough secret")),
              HVDirectory::drOk);
    // A second object on the same folder, opened without creating it, has to log on for itself;
    // the log-on of the first does not carry over.
    UserDirectory = std::make_shared<HVDirectory>(directory.Folder());
    ASSERT_EQ(UserDirectory->OpenDirectory(false), HVDirectory::drOk);
    ASSERT_EQ(UserDirectory->LogOnWithPassword(QStringLiteral("Ben"), QStringLiteral("a long enough secret")),
              HVDirectory::drOk);
    ProfileName = QStringLiteral("Profile1");
    auto playout = std::make_shared<PlaySysGeneral>();
    ASSERT_TRUE(playout->Open(ProfileName, PlaySysGeneral::GroupAll));
    const QString moved = root_.path() + "/Elsewhere/1-1000";
    ASSERT_TRUE(QDir().mkpath(moved));

    int calls = 0, groupsAsked = 0;
    bool confirm = false;
    PlaySysGeneral::SetFileLocationsDialog([&](PlaySysGeneral& general, int groups, bool, bool) {
        ++calls;
        groupsAsked = groups;
        general.StoreFolders().SetFolder(1, moved);
        return confirm;
    });
    QMainWindow window;
    CartToolMenus menus(&window, CartToolMenus::Options{});
    menus.SetPlayout(playout);
    menus.SetDirectory(UserDirectory);
    QAction* locations = menus.Action("mnuFileLocations");
    // The user logged on before SetDirectory, so the command is enabled without a call to
    // RefreshRights.
    ASSERT_TRUE(locations && locations->isEnabled());
    // Opens a fresh object each time, to read what was stored and not what the menus' own playout
    // object holds in memory.
    const auto stored = [] {
        PlaySysGeneral general;
        return general.Open(ProfileName, PlaySysGeneral::GroupAll) ? general.StoreFolders().Folder(1) : QString();
    };
    const QString before = stored();
    locations->trigger();
    EXPECT_EQ(stored(), before) << "a dialog without change stores nothing";
    confirm = true;
    locations->trigger();
    // The dialog function refers to locals of this test, so it is taken out before they go.
    PlaySysGeneral::SetFileLocationsDialog({});
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(groupsAsked, PlaySysGeneral::GroupCartStore);
    EXPECT_EQ(QDir::cleanPath(stored()), QDir::cleanPath(moved));
}

TEST_F(ToolsCommonTest, MiniPlayerTakesOnlyCartDragText) {
    // The marker is case-sensitive, and it counts only together with a reference other than 0.
    const struct { const char* text; bool accepted; } cases[] = {
        {"!HVHardDiskItem Reference=12", true},
        {"!hvharddiskitem Reference=12", false},
        {"!HVHardDiskItem Reference=0", false},
        {"!HVHardDiskItem", false},
        {"Reference=12", false},
    };
    for (const auto& c : cases) EXPECT_EQ(uMiniPlayer::AcceptsText(c.text), c.accepted) << c.text;
}
