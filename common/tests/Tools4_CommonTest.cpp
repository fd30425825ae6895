#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include "platform/utility/FileSystemUtilities.h"
#include "common/LocalisationFN.h"
#include "testsupport/LogFixture.h"
#include "platform/registry/Registry.h"
#include "platform/utility/TextFile.h"
#include "common/Tools4_Common.h"

using namespace Tools4_Common;

namespace {

const QString kNoValue = "<none>";

QString LastProfile() {
    return RegistryAccess::ReadRegistryString(Registry::Hive::CurrentUser, kToolsKey,
                                              kLastProfileValue, kNoValue);
}

QString CommonAppData() { return FileSystemUtilities::SpecialFolder(35); }

// A person of the directory of users below the current root; its GUID.
QString AddContact(const QString& loginName) {
    HVDirectory directory;
    if (directory.OpenDirectory() != HVDirectory::drOk) return QString();
    HVDirectory::ContactDetails details;
    details.LoginName = loginName;
    details.Name = "Pat Presenter";
    const ContactPtr contact = directory.AddContact(details, "a long secret");
    return contact ? contact->Guid() : QString();
}

// The actions of the directory's history on the day of `date`, in order.
QStringList HistoryActions(const QDate& date) {
    HVDirectory directory;
    QStringList lines;
    TextFile::ReadLines(directory.History()->FileForDate(date), lines);
    QStringList actions;
    for (const QString& line : lines) actions << line.split('\t').value(8);
    return actions;
}

class RecordingSplash : public ISplash {
public:
    void SetNumberIcons(int count) override { calls << QString("NumberIcons %1").arg(count); }
    void SetIconInfo(int index, const QString& picture, const QString& caption) override {
        calls << QString("Icon %1 %2 %3").arg(index).arg(picture, caption);
    }
    void SetCurrentAction(const QString& text) override { calls << "Status " + text; }
    void Show() override { calls << "Show"; }
    // The splash closes last, when everything else is gone.
    void Close() override {
        const bool holding = CartStore || PlayoutInterface || GlobalAudioSettings || UserDirectory;
        calls << (holding ? "Close while holding" : "Close");
    }
    QStringList calls;
};

}  // namespace

// One program's start-up in this process, below a fresh root, on the test clock.
class StartupTest : public LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        GeneralUtilities::AppInfo app = GeneralUtilities::App();
        app.ProductName = "OrvaneNet4";
        GeneralUtilities::SetApp(app);
        GeneralUtilities::SetDebugMode(hvGeneral::dbmNormal);
        LocalisationFN::ResetLocalisation();
    }
    void TearDown() override { TerminateTool(); }

    static bool StartNetwork(const QString& commandLine, qint32 options = 4, qint32 groups = 65535,
                             const QString& forced = QString(), bool showSplash = true) {
        SetProgramCommandLine(commandLine);
        return InitialiseTool("Orvane Network", options, showSplash, forced, groups, NetworkCopy);
    }
    static bool StartCartTool(const QString& commandLine) {
        SetProgramCommandLine(commandLine);
        return InitialiseTool("Cartrix Processor", 7, true, QString(), 256, CartrixToolsCopy);
    }
    // Each start runs as a program of its own would: fresh globals and a fresh instance lock.
    void Restart() {
        TerminateTool();
        LocalisationFN::ResetLocalisation();
        ProfileName.clear();
        ProfileDataFolder.clear();
    }
    QString DebugText() const { return QString::fromUtf8(Read(LogFile())); }

    RecordingSplash splash_;
};

TEST_F(StartupTest, WithoutTheChoiceOptionTheProfileIsProfile1) {
    ASSERT_TRUE(StartNetwork("/Profile=Other", 0, 65535, "Forced"));

    EXPECT_EQ(ProfileName, "Profile1");
    EXPECT_EQ(ProfileDataFolder,
              CommonAppData() + "/Halvane/Orvane Network v4/Orvane Network/Profiles/Profile1");
    EXPECT_TRUE(QDir(ProfileDataFolder).exists());
    EXPECT_EQ(LastProfile(), kNoValue);
}

TEST_F(StartupTest, TheCommandLineNamesTheProfileBeforeTheProgram) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        // command line, forced profile, profile
        {"/NOPREVCHECK /Profile=\"My Studio\" /SILENT", "", "My Studio"},
        {"/NOPREVCHECK /profile=MixedCase", "", "MixedCase"},
        {"/NOPREVCHECK /Profile=My Studio", "", "My"},
        {"/NOPREVCHECK /XProfile=Not", "Forced", "Forced"},
        {"/NOPREVCHECK /Profile=Given", "Forced", "Given"},
    };
    for (const auto& [commandLine, forced, profile] : cases) {
        Restart();
        ASSERT_TRUE(StartNetwork(commandLine, 4, 65535, forced)) << commandLine;
        EXPECT_EQ(ProfileName, profile) << commandLine;
        EXPECT_TRUE(QDir(CommonAppData() + "/Halvane/Orvane v3/Profiles/" + profile).exists());
    }
    EXPECT_EQ(LastProfile(), kNoValue);
}

TEST_F(StartupTest, TheChosenProfileIsStoredAsLastProfile) {
    Registry::WriteString(Registry::Hive::CurrentUser, kToolsKey, kLastProfileValue, "Studio B");
    QString suggested;
    SetProfileChooser([&](const QStringList&, const QString& suggestion, QWidget*) {
        suggested = suggestion;
        return QString("Studio C");
    });

    ASSERT_TRUE(StartNetwork(""));

    EXPECT_EQ(suggested, "Studio B");
    EXPECT_EQ(ProfileName, "Studio C");
    EXPECT_EQ(LastProfile(), "Studio C");
    EXPECT_TRUE(DebugText().contains("Getting Profile Name (Suggesting 'Studio B')"));
    EXPECT_TRUE(DebugText().contains("Profile Chosen: 'Studio C'"));
}

TEST_F(StartupTest, ACancelledChoiceEndsTheStartUp) {
    SetProfileChooser([](const QStringList&, const QString&, QWidget*) { return QString(); });

    EXPECT_FALSE(StartNetwork(""));

    EXPECT_EQ(LastProfile(), kNoValue);
    EXPECT_EQ(GlobalAudioSettings, nullptr);
}

TEST_F(StartupTest, AProfileNameThatNamesAnotherFolderIsRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"/Profile=..", ""},
        {"/Profile=../../Escape", ""},
        {"/Profile=Studio/Escape", ""},
        {"/Profile=Studio\\Escape", ""},
        {"", "..\\Escape"},
    };
    for (const auto& [commandLine, forced] : cases) {
        Restart();
        EXPECT_FALSE(StartNetwork(commandLine, 4, 65535, forced)) << commandLine << forced;
        EXPECT_EQ(GlobalAudioSettings, nullptr);
    }
    EXPECT_TRUE(DebugText().contains("Exit as Invalid Profile Name"));
    QStringList made;
    for (const QString& folder : {CommonAppData() + "/Halvane/Orvane v3",
                                  CommonAppData() + "/Halvane/Orvane Network v4/Orvane Network"})
        made += QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(made, QStringList());
}

TEST_F(StartupTest, PlayersOverridesTheProfilesPlayerCount) {
    // A profile never saved has 12 players.
    const std::pair<const char*, int> cases[] = {
        {"/PLAYERS=2.5", 2},   {"/PLAYERS=3.5", 4},
        {"/players=5", 5},     {"/PLAYERS=0", 12},
        {"/PLAYERS=-3", 12},   {"/PLAYERS=12", 12},
        {"/PLAYERS=many", 12}, {"/PLAYERS=70000", 12},
        {"/XPLAYERS=5", 12},   {"", 12},
    };
    for (const auto& [commandLine, players] : cases) {
        Restart();
        ASSERT_TRUE(StartNetwork(QString("/NOPREVCHECK ") + commandLine)) << commandLine;
        EXPECT_EQ(GlobalAudioSettings->NumberPlayers(), players) << commandLine;
    }
    const QString debug = DebugText();
    EXPECT_EQ(debug.count("Overriding NumberPlayers to "), 3);
    EXPECT_TRUE(debug.contains("Overriding NumberPlayers to 4\r\n"));
}

TEST_F(StartupTest, WithoutPlayoutGroupsThereIsNoPlayoutInterfaceNorCartStore) {
    ASSERT_TRUE(StartNetwork("", 4, 0));

    EXPECT_EQ(PlayoutInterface, nullptr);
    EXPECT_EQ(CartStore, nullptr);
    ASSERT_NE(GlobalAudioSettings, nullptr);
    EXPECT_EQ(GlobalAudioSettings->ProfileName(), "Profile1");

    Restart();
    ASSERT_TRUE(StartNetwork("/NOPREVCHECK", 4, 65535));
    ASSERT_NE(PlayoutInterface, nullptr);
    EXPECT_EQ(CartStore, PlayoutInterface->PlaySysAudio());
    EXPECT_EQ(CartStore->AudioSettings(), GlobalAudioSettings);
}

TEST_F(StartupTest, TheSplashFollowsTheStartUpUnlessSilent) {
    const std::tuple<const char*, bool, bool> cases[] = {
        // command line, show splash, shown
        {"", true, true},         {"", false, false},         {"/SILENT", true, false},
        {"/silent", true, false}, {"/SILENTLY", true, false},
    };
    for (const auto& [commandLine, showSplash, shown] : cases) {
        Restart();
        splash_.calls.clear();
        SetSplash(&splash_);
        const qint64 before = Clock::NowMs();
        ASSERT_TRUE(
            StartNetwork(QString("/NOPREVCHECK ") + commandLine, 4, 65535, QString(), showSplash));
        EXPECT_EQ(SilentStart, QString(commandLine).toUpper().contains("/SILENT"));
        if (!shown) {
            EXPECT_EQ(splash_.calls, QStringList()) << commandLine;
            EXPECT_EQ(Clock::NowMs(), before) << commandLine;
        } else {
            EXPECT_EQ(
                splash_.calls,
                QStringList(
                    {"NumberIcons 2", "Icon 1 local Local Settings", "Icon 2 playout Audio Systems",
                     "Status Initialising Tool", "Show", "Status Creating Profile Library",
                     "Icon 1 localon Local Settings", "Status Creating Audio Settings Interface",
                     "Status Loading Audio Settings Profile",
                     "Status Creating Playout Interface (General)",
                     "Status Creating Playout Interface (Audio)", "Icon 2 playouton Audio Systems",
                     "Status Finished Initialising Tool"}));
            EXPECT_EQ(Clock::NowMs() - before, 300);
        }
    }
}

TEST_F(StartupTest, ACartToolLogsTheUserOnByGuidAndKeepsTheGuidOutOfTheLog) {
    const QString guid = AddContact("presenter");
    ASSERT_FALSE(guid.isEmpty());
    SetSplash(&splash_);

    ASSERT_TRUE(StartCartTool("/UserGuid=" + guid));

    ASSERT_NE(UserDirectory, nullptr);
    ASSERT_NE(UserDirectory->CurrentContact(), nullptr);
    EXPECT_EQ(UserDirectory->CurrentContact()->LoginName(), "presenter");
    EXPECT_EQ(UserDirectory->AppKind(), 2);
    EXPECT_TRUE(splash_.calls.contains("NumberIcons 3"));
    EXPECT_TRUE(splash_.calls.contains("Icon 3 securityon User Security"));
    const QString debug = DebugText();
    EXPECT_TRUE(debug.contains("Read StartupOptions /USERGUID=******** \r\n"));
    EXPECT_FALSE(debug.contains(guid, Qt::CaseInsensitive));
    QString bareGuid = guid;
    bareGuid.remove('{').remove('}');
    EXPECT_FALSE(debug.contains(bareGuid.left(8), Qt::CaseInsensitive));
}

TEST_F(StartupTest, AnUnknownGuidFallsBackToTheLogOnDialog) {
    ASSERT_FALSE(AddContact("presenter").isEmpty());

    // Unattended the directory's own log-on cannot ask anybody, so the start-up ends.
    EXPECT_FALSE(StartCartTool("/UserGuid={00000000-0000-0000-0000-000000000000}"));

    ASSERT_NE(UserDirectory, nullptr);
    EXPECT_EQ(UserDirectory->CurrentContact(), nullptr);
}

TEST_F(StartupTest, ARefusedLogOnSaysWhyAndWhatToDo) {
    // Nobody in the directory yet, and nobody to ask for a first user.
    EXPECT_FALSE(StartCartTool(""));
    EXPECT_TRUE(StartupRefusal().startsWith("Nobody can log on: the directory of users ("));
    EXPECT_TRUE(StartupRefusal().contains(HVDirectory::DefaultFolder()));
    EXPECT_TRUE(StartupRefusal().contains("cxusers4 /ADD="));
    Restart();

    const QString guid = AddContact("presenter");
    EXPECT_FALSE(StartCartTool(""));
    EXPECT_TRUE(StartupRefusal().startsWith("No user is logged on: the command line has no "
                                            "/UserGuid and nobody can answer the log-on dialog"));
    EXPECT_TRUE(StartupRefusal().contains("cxusers4 /GUID=<login name>"));
    Restart();

    const QString unknown = "{12345678-0000-0000-0000-000000000000}";
    EXPECT_FALSE(StartCartTool("/UserGuid=" + unknown));
    EXPECT_TRUE(StartupRefusal().startsWith("The /UserGuid switch names no user of the directory"));
    EXPECT_FALSE(StartupRefusal().contains("12345678"));
    Restart();

    ASSERT_TRUE(StartCartTool("/UserGuid=" + guid));
    EXPECT_EQ(StartupRefusal(), "");
}

TEST_F(StartupTest, TerminateToolReleasesEverythingThenLogsOutThenClosesTheSplash) {
    const QString guid = AddContact("presenter");
    ASSERT_TRUE(StartCartTool("/UserGuid=" + guid));
    SetSplash(&splash_);
    const std::weak_ptr<PlaySysAudio> store = CartStore;
    const std::weak_ptr<PlaySysGeneral> playout = PlayoutInterface;
    const std::weak_ptr<AudioSettings> audio = GlobalAudioSettings;
    const std::weak_ptr<HVDirectory> directory = UserDirectory;
    const qint64 before = Clock::NowMs();

    TerminateTool();

    EXPECT_TRUE(store.expired());
    EXPECT_TRUE(playout.expired());
    EXPECT_TRUE(audio.expired());
    EXPECT_TRUE(directory.expired());
    EXPECT_EQ(Clock::NowMs() - before, 300);
    EXPECT_EQ(splash_.calls, QStringList({"Close"}));
    EXPECT_EQ(HistoryActions(QDate(2024, 3, 7)),
              QStringList({"Contact Added", "Application Started", "Logged In", "Logged Out",
                           "Application Ended"}));
    EXPECT_TRUE(DebugText().endsWith("Start TerminateTool \r\n14:05:09.67 Finished OK\r\n"));
}

TEST_F(StartupTest, WithoutADirectoryShutDownDoesNotWait) {
    ASSERT_TRUE(StartNetwork(""));
    const qint64 before = Clock::NowMs();

    TerminateTool();

    EXPECT_EQ(Clock::NowMs(), before);
    EXPECT_EQ(PlayoutInterface, nullptr);
    EXPECT_EQ(GlobalAudioSettings, nullptr);
}

TEST_F(StartupTest, ArgumentsBecomeTheCommandLineAProgramReceives) {
    const std::pair<QStringList, const char*> cases[] = {
        {{"/Profile=My Studio", "/SILENT"}, "/Profile=\"My Studio\" /SILENT"},
        {{"two words"}, "\"two words\""},
        {{"/Profile=\"Quoted Already\""}, "/Profile=\"Quoted Already\""},
        {{""}, "\"\""},
        {{}, ""},
    };
    for (const auto& [arguments, commandLine] : cases)
        EXPECT_EQ(CommandLineFromArguments(arguments), commandLine);
}

TEST_F(StartupTest, MaskedCommandLineHidesEveryGuid) {
    const std::pair<const char*, const char*> cases[] = {
        {"/USERGUID={A-B} /SILENT ", "/USERGUID=******** /SILENT "},
        {"/userguid=\"{A B}\" /X", "/userguid=******** /X"},
        {"/USERGUID=1 /USERGUID=2", "/USERGUID=******** /USERGUID=********"},
        {"/USERGUID= /X", "/USERGUID=******** /X"},
        {"/USERGUID /X", "/USERGUID /X"},
    };
    for (const auto& [line, masked] : cases) EXPECT_EQ(MaskedCommandLine(line), masked);
}

// The programs themselves, each a process of its own below a fresh root.
class ProgramsTest : public LogFixture {
protected:
    struct Run {
        int exitCode = -1;
        QString output;
        QString Value(const QString& name) const {
            for (const QString& line : output.split('\n'))
                if (line.startsWith(name + "=")) return line.mid(name.size() + 1);
            return kNoValue;
        }
    };

    static Run Start(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(TOOLS4_TESTPROGRAM, QStringList{program} + arguments);
        Run run;
        if (!process.waitForFinished(120000)) return run;
        run.exitCode = process.exitCode();
        run.output = QString::fromUtf8(process.readAllStandardOutput());
        return run;
    }

    // A program that stays up, holding its instance, until its input ends.
    static std::unique_ptr<QProcess> Hold(const QString& program, const QStringList& arguments) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TOOLS4_HOLD", "1");
        process->setProcessEnvironment(environment);
        process->start(TOOLS4_TESTPROGRAM, QStringList{program} + arguments);
        QByteArray output;
        while (!output.contains("Ready\n") && process->waitForReadyRead(120000))
            output += process->readAllStandardOutput();
        return process;
    }

    QString DebugText(const QString& program) const {
        QString text;
        const QDir folder(Root() + "/DebugFiles");
        for (const QString& file : folder.entryList({program + ".*.log"}, QDir::Files))
            text += QString::fromUtf8(Read(folder.filePath(file)));
        return text;
    }
};

TEST_F(ProgramsTest, EachProgramStartsAndStopsBelowATemporaryRoot) {
    struct Case {
        const char* program;
        const char* profileFolder;  // below the common application data folder
        bool cartTool;
        const char* players;
        int numberPlayers;
    };
    const Case cases[] = {
        {"OrvaneNet4", "/Halvane/Orvane Network v4/Orvane Network", false, "2.5", 2},
        {"OrvaneNetCGEditor4", "/Halvane/Orvane Network v4/Orvane Network Cart Group Editor", false,
         "3.5", 4},
        {"CXProcessor4", "/Halvane/Cartrix v3/Tools/Cartrix Processor", true, "2.5", 2},
        {"CXPodcastCreator4", "/Halvane/Cartrix v3/Tools/Podcast Creator", true, "3.5", 4},
        {"CXMigration4", "/Halvane/Cartrix v3/Tools/Cartrix Migration", true, "7", 7},
    };
    const QString guid = AddContact("presenter");
    ASSERT_FALSE(guid.isEmpty());
    for (const Case& c : cases) {
        QStringList arguments = {"/DEBUG=NORMAL", QString("/PLAYERS=") + c.players};
        if (c.cartTool) arguments << "/UserGuid=" + guid;

        const Run run = Start(c.program, arguments);

        ASSERT_EQ(run.exitCode, 0) << c.program << run.output.toStdString();
        const QString folder = CommonAppData() + c.profileFolder + "/Profiles/Profile1";
        EXPECT_EQ(run.Value("ProfileName"), "Profile1");
        EXPECT_EQ(run.Value("ProfileDataFolder"), folder);
        EXPECT_TRUE(QDir(folder).exists()) << c.program;
        EXPECT_TRUE(QDir(CommonAppData() + "/Halvane/Orvane v3/Profiles/Profile1").exists());
        EXPECT_EQ(run.Value("NumberPlayers"), QString::number(c.numberPlayers)) << c.program;
        EXPECT_EQ(run.Value("CartStore"), "yes");
        EXPECT_EQ(run.Value("UserDirectory"), c.cartTool ? "yes" : "no");
        EXPECT_EQ(run.Value("CurrentUser"), c.cartTool ? "presenter" : "");
        const QString appLog = run.Value("AppLogFileName");
        if (QString(c.program) == "OrvaneNetCGEditor4")
            EXPECT_EQ(appLog, "");
        else
            EXPECT_EQ(Read(appLog), "TestProgram:Started\r\n") << c.program;
        EXPECT_TRUE(
            run.output.contains("Terminated CartStore=no PlayoutInterface=no "
                                "GlobalAudioSettings=no UserDirectory=no"));
        const QString debug = DebugText(c.program);
        EXPECT_TRUE(debug.contains("Start TerminateTool \r\n")) << c.program;
        EXPECT_FALSE(debug.contains(guid, Qt::CaseInsensitive)) << c.program;
    }
    EXPECT_EQ(LastProfile(), "Profile1");
}

TEST_F(ProgramsTest, ASecondInstanceEndsSilentlyUnlessNoPrevCheck) {
    const QStringList arguments = {"/DEBUG=NORMAL", "/Profile=My Studio"};
    const std::unique_ptr<QProcess> first = Hold("OrvaneNet4", arguments);
    const QString firstOutput = QString::fromUtf8(first->readAllStandardOutput());

    const Run second = Start("OrvaneNet4", arguments);
    const Run unchecked = Start("OrvaneNet4", arguments + QStringList{"/NOPREVCHECK"});
    const Run otherProfile = Start("OrvaneNet4", {"/Profile=Other Studio"});
    const Run otherProgram = Start("OrvaneNetCGEditor4", arguments);
    first->closeWriteChannel();
    ASSERT_TRUE(first->waitForFinished(120000));

    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.Value("Result"), "false");
    EXPECT_EQ(second.Value("Refusal"),
              "OrvaneNet4 is already running with the profile 'My Studio'; only one runs per "
              "profile.");
    EXPECT_EQ(unchecked.exitCode, 0);
    EXPECT_EQ(unchecked.Value("ProfileName"), "My Studio");
    EXPECT_EQ(otherProfile.exitCode, 0);
    EXPECT_EQ(otherProgram.exitCode, 0);
    const QString debug = DebugText("OrvaneNet4");
    EXPECT_EQ(debug.count("Exit as App already running"), 1);
    EXPECT_FALSE(debug.contains("Message box not shown"));
    EXPECT_TRUE(
        QDir(CommonAppData() + "/Halvane/Orvane Network v4/Orvane Network/Profiles/My Studio")
            .exists());
}
