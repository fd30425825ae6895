// A fresh install as the station engineer meets it: cxprocessor4 started on a display on an
// empty root, as the README says. It offers the profile, asks for the directory's first user,
// logs that user on with the settings right, so that Settings opens the cart store's global
// settings, and its cart browser brings a FLAC file in as a cart. The program runs on a desktop
// of its own (Xvfb and openbox), attended; the test types and presses keys through xdotool.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QThread>

#include "testsupport/DesktopSession.h"
#include "platform/directory/HVDirectory.h"
#include "platform/playout/PlaySysGeneral.h"
#include "testsupport/ProcessStateGuard.h"
#include "testsupport/Screenshots.h"
#include "testsupport/StationProcess.h"
#include "testsupport/TempRoot.h"
#include "testsupport/WindowTest.h"

namespace {

using TestSupport::WaitUntil;

class FirstStartDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        EnsureWidgetApplication();
        // The desktop is the program's: this process stays offscreen and unattended.
        const char* kept[] = {"QT_QPA_PLATFORM", "ORVANE_UNATTENDED", "DISPLAY"};
        QList<QByteArray> values;
        for (const char* name : kept) values << (qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
        const bool started = desktop_.Start(QSize(1000, 650));
        for (int i = 0; i < 3; ++i) values[i].isNull() ? qunsetenv(kept[i]) : qputenv(kept[i], values[i]);
        ASSERT_TRUE(started) << desktop_.Error().toStdString();
    }
    QString Xdotool(const QStringList& arguments) const { return desktop_.Output("xdotool", arguments); }
    QString Window(const QString& pattern) const {
        return Xdotool({"search", "--onlyvisible", "--name", pattern}).section('\n', 0, 0);
    }
    // Waits for the window and gives it the keyboard.
    QString Focus(const QString& pattern, const QProcess& program) const {
        QString window;
        if (!WaitUntil([&] { return !(window = Window(pattern)).isEmpty(); }, 60000, &program)) return QString();
        for (int attempt = 0; attempt < 5; ++attempt) {
            Xdotool({"windowactivate", "--sync", window});
            QThread::msleep(600);
            if (Xdotool({"getactivewindow"}) == window) break;
        }
        return window;
    }
    void Keys(const QStringList& keys) const {
        for (const QString& key : keys) {
            Xdotool({"key", key});
            QThread::msleep(300);
        }
    }
    void Type(const QString& text) const {
        Xdotool({"type", "--delay", "60", text});
        QThread::msleep(300);
    }
    std::string Shot(const QString& step) const {
        return TestSupport::ScreenNote(desktop_, TestSupport::ShotPath(QStringLiteral("first-start-%1.png").arg(step)));
    }

    TempRoot root_;
    ProcessStateGuard state_;
    DesktopSession desktop_;
};

TEST_F(FirstStartDesktopTest, TheFirstUserIsMadeLoggedOnAndMayChangeTheSettingsAndBringAudioIn) {
    const QString flac = root_.path() + "/Station Ident.flac";
    ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                           "aevalsrc=0.3*sin(2*PI*440*t):s=44100:d=3", flac}),
              0);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", desktop_.Display());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("ORVANE_AUDIO_OUTPUT", "null");
    environment.remove("ORVANE_UNATTENDED");
    program.setProcessEnvironment(environment);
    program.start(CXPROCESSOR4_PROGRAM, {});
    ASSERT_TRUE(program.waitForStarted(60000));

    // The profile the first start offers.
    ASSERT_FALSE(Focus("^Choose Profile", program).isEmpty()) << Shot("profile");
    Shot("1-profile");
    Keys({"Return"});

    // The directory is empty: its first user.
    ASSERT_FALSE(Focus("First User$", program).isEmpty()) << Shot("first-user");
    Type("engineer");
    Keys({"Tab"});
    Type("Station Engineer");
    Keys({"Tab"});
    Type("a long secret");
    Keys({"Tab"});
    Type("a long secret");
    Shot("2-first-user");
    Keys({"Return"});

    const QString main = Focus("^Halvane Cartrix Processor v4$", program);
    ASSERT_FALSE(main.isEmpty()) << Shot("main-window");
    Shot("3-main-window");

    // Settings, Audio Setup, Cartrix Settings (Global): enabled for the first user.
    QString settings;
    for (int attempt = 0; attempt < 3 && settings.isEmpty(); ++attempt) {
        Xdotool({"windowactivate", "--sync", main});
        QThread::msleep(500);
        Keys({"alt+g", "a", "s"});
        WaitUntil([&] { return !(settings = Window("^Cartrix Settings \\(Global\\)$")).isEmpty(); }, 5000);
    }
    ASSERT_FALSE(settings.isEmpty()) << Shot("settings");
    Shot("4-settings");
    Xdotool({"windowactivate", "--sync", settings});
    QThread::msleep(500);
    Keys({"Escape"});
    ASSERT_TRUE(WaitUntil([&] { return Window("^Cartrix Settings \\(Global\\)$").isEmpty(); }, 10000))
        << Shot("settings-closed");

    // File, Cart Browser; Ctrl+I brings the FLAC file in as the user's first empty cart.
    Xdotool({"windowactivate", "--sync", main});
    QThread::msleep(500);
    Keys({"ctrl+F1"});
    ASSERT_FALSE(Focus("^Audio Browser$", program).isEmpty()) << Shot("browser");
    Keys({"ctrl+i"});
    ASSERT_FALSE(Focus("^Import Audio Files into New Carts$", program).isEmpty()) << Shot("file-dialog");
    QThread::msleep(500);
    Type(flac);
    Shot("5-file-dialog");
    Keys({"Return"});
    PlaySysGeneral general;
    ASSERT_TRUE(general.Open("Profile1", PlaySysGeneral::GroupAll));
    ASSERT_TRUE(general.LoadSettings(PlaySysGeneral::GroupCartStore));
    HDItemPtr imported;
    EXPECT_TRUE(WaitUntil([&] { return bool(imported = general.PlaySysAudio()->ReadItem("1", 3)); }, 60000))
        << Shot("imported");
    // The operator is told where the file went.
    QThread::msleep(1000);
    Shot("6-imported");
    if (imported) {
        EXPECT_EQ(imported->Title(), "Station Ident");
        EXPECT_NEAR(imported->Length(), 3.0, 0.1);
    }
    Keys({"Return"});

    // Closed as the operator closes it: the program ends.
    desktop_.Run("wmctrl", {"-c", "Audio Browser"});
    QThread::msleep(500);
    desktop_.Run("wmctrl", {"-c", "Halvane Cartrix Processor v4"});
    ASSERT_TRUE(program.waitForFinished(60000)) << Shot("close");
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

    HVDirectory directory;
    ASSERT_EQ(directory.OpenDirectory(), HVDirectory::drOk);
    const ContactPtr user = directory.ContactByLoginName("engineer");
    ASSERT_TRUE(user);
    EXPECT_EQ(user->Name(), "Station Engineer");
    EXPECT_TRUE(user->SettingsRights().CanEditSettings());
    EXPECT_TRUE(user->CartRights().CanEditCart(12345));
    EXPECT_EQ(directory.LogOnWithPassword("engineer", "a long secret"), HVDirectory::drOk);
}

}  // namespace
