// The splash window, offscreen: its logo search, subtitle, step icons, fade and unload.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMap>
#include <QTemporaryDir>
#include <QWindow>
#include <memory>

#include "platform/utility/Attendance.h"
#include "platform/utility/Clock.h"
#include "platform/utility/GeneralUtilities.h"
#include "platform/utility/ProgramIdentity.h"
#include "testsupport/ProcessStateGuard.h"
#include "testsupport/QStringPrinter.h"
#include "testsupport/WindowTest.h"
#include "common/widgets/frmSplash.h"

namespace {

// QImage equality also compares the format, so both sides of a comparison go through here first.
// Otherwise a picture that had passed through a QPixmap could differ from its source by format
// alone.
QImage Argb(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

// Converts at 15 twips to the pixel and rounds the position and the size separately. An icon at x
// 1075 with width 480 becomes x 72 (71.67 rounded) with width 32.
QRect Pixels(const QRect& twips) {
    return QRect(qRound(twips.x() / 15.0), qRound(twips.y() / 15.0), qRound(twips.width() / 15.0),
                 qRound(twips.height() / 15.0));
}

// The folder handed to the splash as its logo folder starts empty, so a window from NewSplash
// shows the built-in logo unless a test puts a file there first.
class SplashTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureWidgetApplication();
        ASSERT_TRUE(folder_.isValid());
    }

    std::unique_ptr<frmSplash> NewSplash(const QString& program = QStringLiteral("orvanenet4")) {
        return std::make_unique<frmSplash>(folder_.path(), program);
    }

    // Gives null for a name the window has no label for. Callers that use the result directly must
    // therefore ask for a label that exists.
    static QLabel* Child(const frmSplash& splash, const QString& name) {
        return splash.findChild<QLabel*>(name);
    }

    // The index counts from 1, as in the label names, and the icon must already have been created
    // by SetNumberIcons, because the label is used without a null check.
    static QImage Picture(const frmSplash& splash, int index) {
        return Argb(Child(splash, QStringLiteral("imgIcon%1").arg(index))->pixmap().toImage());
    }

    QTemporaryDir folder_;
    ProcessStateGuard state_;
};

// The table fixes what is ignored in a program name: upper and lower case, the folder before it
// and an .exe ending. The 4 at the end does count, so "orvanenet" has no subtitle, and an unknown
// or empty name gives an empty text.
TEST(frmSplashSubtitle, FollowsTheProgramWhateverTheCaseOrPath) {
    const struct {
        QString program;
        QString subtitle;
    } cases[] = {
        {"orvanenet4", "Network"},
        {"OrvaneNet4", "Network"},
        {"CXPROCESSOR4", "Audio Processor"},
        {"cxpodcastcreator4", "Podcast Creator"},
        {"/opt/orvane/bin/cxmigration4", "Audio Migration"},
        {"OrvaneNetCGEditor4.exe", "Cart Group Editor"},
        {"orvanenet", ""},
        {"frmSplashTest", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frmSplash::SubtitleOfProgram(c.program), c.subtitle) << c.program.toStdString();
}

TEST_F(SplashTest, ShowsTheSubtitleOfItsProgram) {
    for (const QString program : {"cxpodcastcreator4", "orvanenetcgeditor4"}) {
        const auto splash = NewSplash(program);
        EXPECT_EQ(Child(*splash, "lblProductName")->text(), frmSplash::SubtitleOfProgram(program));
    }
    // A subtitle set by hand replaces the one derived from the program name.
    const auto splash = NewSplash();
    splash->SetSubtitle(QStringLiteral("Audio Migration"));
    EXPECT_EQ(Child(*splash, "lblProductName")->text(), QStringLiteral("Audio Migration"));
}

TEST_F(SplashTest, TakesTheFirstLogoFileThatExists) {
    // The built-in size is measured from a window with an empty logo folder, so the expectations
    // below follow the built-in picture if it changes. The temporary window is gone after this
    // line, but the size is a copy.
    const QSize builtIn = NewSplash()->findChild<QLabel*>("imgLogo")->size();
    // The search goes by existence, not by readability. In the last case cxprocessor4.bmp is still
    // the chosen name although it can't be loaded. The window then shows the built-in logo and
    // does not move on to tools.bmp.
    const struct {
        const char* name;
        QStringList pictures;
        QString unreadable;  // a file that is no picture
        QString chosen;      // LogoFilename's file name, empty for none
        QSize shown;         // empty: the built-in logo
    } cases[] = {
        {"no file", {}, "", "", QSize()},
        {"logo only", {"logo.bmp"}, "", "logo.bmp", QSize(120, 40)},
        {"tools beats logo", {"logo.bmp", "tools.bmp"}, "", "tools.bmp", QSize(150, 60)},
        {"program beats both",
         {"logo.bmp", "tools.bmp", "cxprocessor4.bmp"},
         "",
         "cxprocessor4.bmp",
         QSize(200, 50)},
        {"other program's file", {"orvanenet4.bmp"}, "", "", QSize()},
        {"unreadable first one", {"tools.bmp"}, "cxprocessor4.bmp", "cxprocessor4.bmp", QSize()},
    };
    // The sizes all differ, so the size of the label alone tells which picture was loaded.
    const QMap<QString, QSize> sizes{{"logo.bmp", {120, 40}},
                                     {"tools.bmp", {150, 60}},
                                     {"cxprocessor4.bmp", {200, 50}},
                                     {"orvanenet4.bmp", {90, 30}}};
    for (const auto& c : cases) {
        // A new folder for each case keeps the files of earlier cases out of the search.
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        for (const QString& file : c.pictures) {
            QImage image(sizes[file], QImage::Format_RGB32);
            image.fill(Qt::darkBlue);
            ASSERT_TRUE(image.save(folder.filePath(file), "BMP"));
        }
        if (!c.unreadable.isEmpty()) {
            QFile out(folder.filePath(c.unreadable));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write("not a picture at all");
        }
        // The files have to be in place before this line, as the checks read the logo straight
        // after construction.
        const frmSplash splash(folder.path(), QStringLiteral("cxprocessor4"));
        EXPECT_EQ(QFileInfo(splash.LogoFilename()).fileName(), c.chosen) << c.name;
        const QLabel* logo = Child(splash, "imgLogo");
        // A default QSize counts as empty, which marks the cases that fall back to the built-in
        // logo. For the position below, a logo 120 wide takes 1800 twips and leaves 5850. Two
        // thirds of that are 3900 twips, so x is 260.
        const QSize shown = c.shown.isEmpty() ? builtIn : c.shown;
        EXPECT_EQ(logo->size(), shown) << c.name;
        // Two thirds of the room left beside the logo lie to its left.
        EXPECT_EQ(logo->x(), qRound((7650 - shown.width() * 15) * 2 / 3 / 15.0)) << c.name;
    }
}

TEST_F(SplashTest, ThreeIconsShareTheWidthInEqualCells) {
    // Cell (7650 - 120) / 3 = 2510 twips; captions 60 narrower, centred under their icons.
    const QList<frmSplash::IconPlace> places = frmSplash::IconLayout(3, 7650, 4960);
    ASSERT_EQ(places.size(), 3);
    // The cells start 60 twips in, half of the 120 left over. The first centre is 60 + 1255 =
    // 1315, and an icon 480 wide begins 240 before it, at 1075. The next ones follow at steps of
    // 2510.
    const int iconLefts[] = {1075, 3585, 6095};
    for (int i = 0; i < 3; ++i) {
        // The heights are counted up from the bottom edge: a margin of 90, the caption of 435,
        // then the icon of 480. That puts the icon's top at 3955 and the caption's at 4435, with
        // no gap between them.
        EXPECT_EQ(places[i].icon, QRect(iconLefts[i], 4960 - 90 - 480 - 435, 480, 480)) << i;
        EXPECT_EQ(places[i].caption, QRect(iconLefts[i] - 985, 4960 - 90 - 435, 2450, 435)) << i;
    }
    // No icons is a valid request and gives an empty list, so the division by the count must not
    // be reached with zero.
    EXPECT_TRUE(frmSplash::IconLayout(0, 7650, 4960).isEmpty());

    const auto splash = NewSplash();
    const QLabel* logo = Child(*splash, "imgLogo");
    // The label's height is in pixels and is turned back into twips, because IconLayout takes the
    // window height in twips.
    const int logoBottomTwips = 1440 + logo->height() * 15;
    splash->SetNumberIcons(3);
    EXPECT_EQ(splash->NumberIcons(), 3);
    EXPECT_EQ(splash->height(), qRound((logoBottomTwips + 1720) / 15.0));
    const QList<frmSplash::IconPlace> shown =
        frmSplash::IconLayout(3, 7650, logoBottomTwips + 1720);
    // Label names count from 1 and the layout list from 0, hence the i - 1.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(Child(*splash, QStringLiteral("imgIcon%1").arg(i))->geometry(),
                  Pixels(shown[i - 1].icon));
        EXPECT_EQ(Child(*splash, QStringLiteral("lblIconDescription%1").arg(i))->geometry(),
                  Pixels(shown[i - 1].caption));
    }
}

TEST_F(SplashTest, FewerIconsHideTheRestAndNoneShrinksTheWindow) {
    const auto splash = NewSplash();
    // A child of a hidden window reports itself as not visible. Without this the checks for hidden
    // icons would pass for the wrong reason, and the check on the second icon would fail.
    splash->show();
    splash->SetNumberIcons(3);
    // The third icon gets a picture first, so that the null pixmap found later shows it was
    // cleared and not just left unset.
    splash->SetIconInfo(3, QStringLiteral("security"), QStringLiteral("User Security"));
    splash->SetNumberIcons(2);
    const QLabel* third = Child(*splash, "imgIcon3");
    EXPECT_FALSE(third->isVisible());
    EXPECT_TRUE(third->pixmap().isNull());
    EXPECT_FALSE(Child(*splash, "lblIconDescription3")->isVisible());
    EXPECT_TRUE(Child(*splash, "imgIcon2")->isVisible());

    const int withIcons = splash->height();
    // With no icons the whole icon row goes and the window gets lower, while the step from three
    // icons to two hides single labels.
    splash->SetNumberIcons(0);
    EXPECT_EQ(splash->NumberIcons(), 0);
    EXPECT_EQ(withIcons - splash->height(), 48);  // 720 twips
    EXPECT_TRUE(Child(*splash, "lblIconDescription1")->text().isEmpty());
    EXPECT_FALSE(Child(*splash, "imgIcon1")->isVisible());

    splash->SetNumberIcons(-4);  // not a count: as none
    EXPECT_EQ(splash->NumberIcons(), 0);
}

TEST_F(SplashTest, SetIconInfoTouchesOnlyIconsThatAreThere) {
    const auto splash = NewSplash();
    splash->SetNumberIcons(2);
    splash->SetIconInfo(1, QStringLiteral("local"), QStringLiteral("Local Settings"));
    splash->SetIconInfo(2, QStringLiteral("playout"), QStringLiteral("Audio Systems"));
    // Icon 1 is changed again after icon 2, which shows that the last changed index is the most
    // recent one and not the highest.
    splash->SetIconInfo(1, QStringLiteral("localon"), QStringLiteral("Local Settings"));
    ASSERT_EQ(splash->LastIconChangedIndex(), 1);
    EXPECT_EQ(Picture(*splash, 1), Argb(frmSplash::IconPicture("localon")));

    // With two icons the valid range is 1 to 2. The values 0 and 3 lie just outside it, and the
    // other two far outside. A rejected call must leave the index, the pictures and the captions
    // as they were.
    for (const int index : {0, 3, -1, 32767}) {
        splash->SetIconInfo(index, QStringLiteral("securityon"), QStringLiteral("User Security"));
        EXPECT_EQ(splash->LastIconChangedIndex(), 1) << index;
    }
    EXPECT_EQ(Picture(*splash, 1), Argb(frmSplash::IconPicture("localon")));
    EXPECT_EQ(Picture(*splash, 2), Argb(frmSplash::IconPicture("playout")));
    EXPECT_EQ(Child(*splash, "lblIconDescription2")->text(), QStringLiteral("Audio Systems"));
    // The label for a third icon is not created until the count reaches three, unlike a label left
    // hidden after the count has gone down.
    EXPECT_EQ(splash->findChild<QLabel*>("imgIcon3"), nullptr);

    // An unknown key keeps the picture; the caption still changes.
    splash->SetIconInfo(2, QStringLiteral("PlayoutOn"), QStringLiteral("Audio"));
    // The change counts as the last one even though the key was unknown and just the caption was
    // replaced. Keys are case sensitive, so "PlayoutOn" does not match "playouton".
    EXPECT_EQ(splash->LastIconChangedIndex(), 2);
    EXPECT_EQ(Picture(*splash, 2), Argb(frmSplash::IconPicture("playout")));
    EXPECT_EQ(Child(*splash, "lblIconDescription2")->text(), QStringLiteral("Audio"));
}

TEST(frmSplashPictures, EveryKeyHasItsOwnPicture) {
    EnsureWidgetApplication();
    const QStringList keys{"playouton", "validateon",   "security",       "securityon", "local",
                           "localon",   "opendatabase", "opendatabaseon", "playout",    "validate",
                           "lt"};
    // Holds the pictures already met, so a key that shares its image with an earlier key is
    // reported by name.
    QList<QImage> seen;
    for (const QString& key : keys) {
        const QImage picture = frmSplash::IconPicture(key);
        ASSERT_FALSE(picture.isNull()) << key.toStdString();
        EXPECT_FALSE(seen.contains(picture)) << key.toStdString();
        seen << picture;
    }
    EXPECT_TRUE(frmSplash::IconPicture("unknown").isNull());
    EXPECT_TRUE(frmSplash::IconPicture("LOCAL").isNull());
}

TEST(frmSplashText, ServicePackEndsAtItsTerminatorAndFirstComma) {
    // The terminator is added as a QChar because a plain literal converted to QString would end at
    // it. The text stops at the terminator or the comma, whichever comes first, and is empty when
    // either stands at the start.
    const QChar nul(0);
    const struct {
        QString record;
        QString shown;
    } cases[] = {
        {"Service Pack 3, v.3311", "Service Pack 3"},
        {QString("Service Pack 3, v.3311") + nul + nul + "rest", "Service Pack 3"},
        {QString("Service Pack 2") + nul + "old, text", "Service Pack 2"},
        {QString(nul) + "Service Pack 1", ""},
        {",v.100", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frmSplash::ServicePackText(c.record), c.shown) << c.record.toStdString();
}

TEST(frmSplashText, WindowsNamesFollowTheVersionRecord) {
    // From 6.0 on, product type 1 gives the desktop name, and the types 2 and 3 tried here give
    // the server name. A combination that is not known, such as 6.3 or platform 0, gives an empty
    // name and not the nearest match.
    const struct {
        int platform, major, minor, productType;
        QString name;
    } cases[] = {
        {1, 4, 0, 1, "Windows 95"},
        {1, 4, 10, 1, "Windows 98"},
        {1, 4, 90, 1, ""},
        {2, 3, 51, 1, "Windows NT v3.51"},
        {2, 4, 0, 1, "Windows NT v4"},
        {2, 5, 0, 3, "Windows 2000"},
        {2, 5, 2, 1, "Windows XP/2003"},
        {2, 6, 0, 1, "Windows Vista"},
        {2, 6, 0, 3, "Windows Server 2008"},
        {2, 6, 1, 1, "Windows 7"},
        {2, 6, 1, 2, "Windows Server 2008 R2"},
        {2, 6, 2, 1, "Windows 8"},
        {2, 6, 2, 3, "Windows Server 8"},
        {2, 6, 3, 1, ""},
        {2, 10, 0, 1, ""},
        {0, 6, 1, 1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frmSplash::WindowsPlatformName(c.platform, c.major, c.minor, c.productType),
                  c.name)
            << c.platform << " " << c.major << "." << c.minor << " " << c.productType;
}

TEST_F(SplashTest, NamesTheRunningSystemNotAWindowsVersion) {
    const auto splash = NewSplash();
    const QString platform = Child(*splash, "lblPlatform")->text();
    EXPECT_FALSE(platform.startsWith(QLatin1String("Windows"))) << platform.toStdString();
    EXPECT_NE(platform, QStringLiteral("Platform"));
}

// A tool shows its splash before its start-up has read the program's identity.
TEST_F(SplashTest, ShowsTheBuildsVersionBeforeTheProgramIsKnown) {
    // The identity has to be emptied before the window is built, since the label is read right
    // after construction.
    GeneralUtilities::SetApp(GeneralUtilities::AppInfo());
    const auto splash = NewSplash(QStringLiteral("cxprocessor4"));
    EXPECT_EQ(Child(*splash, "lblVersion")->text(), QStringLiteral("Version ") + ProgramIdentity::BuildVersion());
    // Makes sure the comparison above was made with a real build version and not with an all-zero
    // one.
    EXPECT_NE(ProgramIdentity::BuildVersion(), QStringLiteral("0.0.0"));
}

TEST(frmSplashText, VersionHasThreeNumbersWithoutLeadingZeros) {
    // Missing parts count as zero, a fourth part is dropped, and an empty version becomes 4.0.0.
    // Parts are read as numbers, so "02" turns into 2.
    const struct {
        QString version;
        QString text;
    } cases[] = {
        {"", "Version 4.0.0"},
        {"4.02.007", "Version 4.2.7"},
        {"5.1", "Version 5.1.0"},
        {"4.3.12.99", "Version 4.3.12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frmSplash::VersionText(c.version), c.text) << c.version.toStdString();
}

TEST(frmSplashFade, EachRoundLowersComponentsAboveTheTargetByFive) {
    // The target is 0x2B in each component, with blue in the highest byte. A step stops at the
    // target: 0x2D is 45, and 45 - 5 would fall below 43, so the result is 0x2B.
    const struct {
        int colour, next;
    } cases[] = {
        {0xFFFFFF, 0xFAFAFA}, {0x2D2D2D, 0x2B2B2B}, {0x2B2B2B, 0x2B2B2B},
        {0x000000, 0x000000}, {0x10FF30, 0x10FA2B},  // blue below the target stays
    };
    for (const auto& c : cases) EXPECT_EQ(frmSplash::FadeStep(c.colour), c.next) << c.colour;
}

TEST_F(SplashTest, FadeRunsOnceFromWhiteInFortyThreeRounds) {
    // With a test time set, the waits of the fade move the clock by exact amounts, which is what
    // allows the elapsed time to be compared for equality. White is 255 and the target 43, so 212
    // in steps of 5 takes 43 rounds, the last one shortened.
    Clock::SetTestTime(QDateTime(QDate(2024, 3, 7), QTime(9, 0), Qt::LocalTime));
    const auto splash = NewSplash();
    ASSERT_EQ(splash->SubtitleColour(), 0xFFFFFF);
    const qint64 start = Clock::MonotonicMs();
    splash->FadeSubtitle();
    EXPECT_EQ(splash->SubtitleColour(), 0x2B2B2B);
    EXPECT_EQ(Child(*splash, "lblProductName")->palette().color(QPalette::WindowText),
              QColor(0x2B, 0x2B, 0x2B));
    EXPECT_TRUE(splash->SplashFaded());
    EXPECT_EQ(Clock::MonotonicMs() - start, 430);  // 43 waits of 0.01 s

    // The window remembers that it has faded, so a second call returns without any wait.
    splash->FadeSubtitle();
    EXPECT_EQ(Clock::MonotonicMs() - start, 430);
}

TEST_F(SplashTest, UnattendedShowDoesNotFade) {
    // The test depends on this state, so it stops here if the run counts as attended.
    ASSERT_FALSE(Attendance::Attended());
    Clock::SetTestTime(QDateTime(QDate(2024, 3, 7), QTime(9, 0), Qt::LocalTime));
    const auto splash = NewSplash();
    const qint64 start = Clock::MonotonicMs();
    splash->Show();
    splash->activateWindow();
    // Two passes deliver the activation and whatever the first pass posts in turn, so a fade
    // started from an event would have had its chance to run.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(splash->isVisible());
    EXPECT_FALSE(splash->SplashFaded());
    EXPECT_EQ(splash->SubtitleColour(), 0xFFFFFF);
    EXPECT_EQ(Clock::MonotonicMs(), start);
}

TEST_F(SplashTest, StatusLineShowsTheAction) {
    const auto splash = NewSplash();
    EXPECT_EQ(Child(*splash, "lblStatus")->text(), QStringLiteral("Loading"));
    splash->Show();
    splash->SetCurrentAction(QStringLiteral("Creating Command Processor"));
    EXPECT_EQ(Child(*splash, "lblStatus")->text(), QStringLiteral("Creating Command Processor"));
}

TEST_F(SplashTest, FloatingChangesOnlyTheStackingOrder) {
    const auto splash = NewSplash();
    splash->Show();
    QCoreApplication::processEvents();
    // Taken after the events are handled, so that the placing of the window on show is over before
    // its position is compared.
    const QRect placed = splash->geometry();
    // Changing window flags in Qt hides a widget, so SetFloating has to leave it visible again at
    // the same place. Switching on first makes the switch back off a real change.
    for (const bool floating : {true, false}) {
        splash->SetFloating(floating);
        EXPECT_EQ(splash->Floating(), floating);
        EXPECT_EQ(splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint), floating);
        ASSERT_NE(splash->windowHandle(), nullptr);
        // The native window keeps flags of its own, so it is checked besides the widget.
        EXPECT_EQ(splash->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint), floating);
        EXPECT_TRUE(splash->isVisible());
        EXPECT_EQ(splash->geometry(), placed);
    }
}

TEST_F(SplashTest, ClosingForgetsTheIcons) {
    const auto splash = NewSplash();
    splash->SetNumberIcons(3);
    splash->Show();
    // Gives the last changed index a value other than zero, so that the zero after Close shows a
    // reset.
    splash->SetIconInfo(2, QStringLiteral("playouton"), QStringLiteral("Audio Systems"));
    splash->Close();
    EXPECT_FALSE(splash->isVisible());
    EXPECT_EQ(splash->NumberIcons(), 0);
    EXPECT_EQ(splash->LastIconChangedIndex(), 0);
    splash->Close();  // already closed: nothing
    EXPECT_EQ(splash->NumberIcons(), 0);
}

}  // namespace
