/*
 * Runs the podcast window and its settings dialog as real widgets, without a user. A creator with
 * settings read in SetUp fills a dialog through Fill, the tests set the boxes and call Confirm or
 * click, and WriteBack carries the result back to the creator, where it is checked. The remaining
 * tests save screenshots and try the command line switch that names a cart.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "testsupport/LogFixture.h"
#include "testsupport/Screenshots.h"
#include "testsupport/WindowTest.h"
#include "tools/podcast/cPodcastCreator.h"
#include "tools/common/frmFormatChooser.h"
#include "tools/podcast/frmMain.h"
#include "tools/podcast/frmSettings.h"

using namespace podcast;

namespace {

class PodcastWindowTest : public LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        // Qt needs its application object before any widget is built, so this comes ahead of the
        // dialogs made in the tests.
        EnsureWidgetApplication();
        // Nothing in this fixture writes that file: reading the settings must succeed without it
        // and leave the creator usable.
        ASSERT_TRUE(creator_.ReadSettingsFromIni(Root() + "/none.ini"));
    }
    static void Shot(QWidget& window, const QString& name) {
        window.resize(1000, 650);
        window.show();
        // Lets the pending layout and paint events run, so that the picture shows the window laid
        // out.
        QApplication::processEvents();
        EXPECT_TRUE(window.grab().save(TestSupport::ShotPath(name + ".png")));
        // Qt does not let a window shrink below its minimum size, so a layout that needs more than
        // 1000 by 650 shows up here as a larger window.
        EXPECT_EQ(window.size(), QSize(1000, 650));
    }
    cPodcastCreator creator_;
};

TEST_F(PodcastWindowTest, ScreenshotsOfTheWindowAndTheSettingsDialog) {
    frmSettings dialog;
    dialog.Fill(&creator_);
    Shot(dialog, "podcast-settings-1000x650");
    frmMain window;
    window.txtPodcastTitle->setText(creator_.PodcastTitle);
    window.txtItemTitle->setText("Morning Show - Guest");
    window.txtPodcastFilename->setText("podcast.xml");
    window.txtItemFilename->setText("podcast.mp3");
    Shot(window, "podcast-window-1000x650");
}

// What OK accepts, and the form it leaves the boxes in.
TEST_F(PodcastWindowTest, OkChecksTheDestination) {
    // Type 1 rows are uploads to a server and type 2 rows are plain folders, which need neither
    // user nor port. Accepted destinations come back with forward slashes and a closing slash; the
    // refused rows expect the text exactly as typed.
    const struct {
        const char* name;
        int type;
        const char *destination, *user, *port;
        bool accepted;
        const char* shown;
        // Needed where toInt on the box's text gives 0, as for "21a", of which 21 is taken, and "
        // 21.5", of which 22 is taken. Zero can stand for "not given" because port 0 is refused.
        int written = 0;  // the port taken, when not the box's text
    } cases[] = {
        {"ftp with backslashes", 1, "server\\podcasts", "radio", "21", true, "server/podcasts/"},
        {"port followed by letters", 1, "server/", "radio", "21a", true, "server/", 21},
        {"port with a blank and a fraction", 1, "server/", "radio", " 21.5", true, "server/", 22},
        {"port without a number", 1, "server/", "radio", "a21", false, "server/"},
        {"protocol given", 1, "ftp://server/", "radio", "21", false, "ftp://server/"},
        {"no user", 1, "server/", "", "21", false, "server/"},
        {"port 0", 1, "server/", "radio", "0", false, "server/"},
        {"port above 32767", 1, "server/", "radio", "40000", true, "server/"},
        {"folder above the log-in folder", 1, "server/../etc", "radio", "21", false, "server/../etc"},
        {"wildcard in the folder", 1, "server/pod*", "radio", "21", false, "server/pod*"},
        {"folder with forward slashes", 2, "/srv/pod\\casts", "", "", true, "/srv/pod/casts/"},
        {"empty folder", 2, "", "", "", false, ""},
    };
    for (const auto& c : cases) {
        frmSettings dialog;
        // The creator is shared by all rows, so Fill may bring in values written back by an
        // earlier one; the boxes under test are therefore all set again below.
        dialog.Fill(&creator_);
        dialog.comboUploadType->setCurrentIndex(dialog.comboUploadType->findData(c.type));
        dialog.txtDestination->setText(c.destination);
        dialog.txtUsername->setText(c.user);
        dialog.txtPortNumber->setText(c.port);
        EXPECT_EQ(dialog.Confirm(), c.accepted) << c.name;
        EXPECT_EQ(dialog.txtDestination->text(), c.shown) << c.name;
        if (c.accepted) {
            // Only an accepted form is written back, and the port is compared for uploads alone.
            dialog.WriteBack(&creator_);
            if (c.type == 1) {
                EXPECT_EQ(creator_.FilePublisher()->PortNumber,
                          c.written ? c.written : QString(c.port).toInt())
                    << c.name;
            }
        }
    }
}

// "Choose" opens the cart tools' format chooser with the kinds a podcast can be published in;
// what is chosen there is the podcast's format.
TEST_F(PodcastWindowTest, TheFormatIsChosenWithTheSharedFormatChooser) {
    frmSettings dialog;
    dialog.Fill(&creator_);
    dialog.show();
    QStringList kinds;
    bool chose = false;
    QTimer poll;
    poll.setInterval(20);
    // The chooser is modal, so the click below does not return until it closes. This timer runs
    // inside the chooser's own event loop and plays the user's part there.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* chooser = qobject_cast<frmFormatChooser*>(QApplication::activeModalWidget());
        if (!chooser) return;
        // Stopped before anything is chosen, so that another tick cannot collect the kinds twice.
        poll.stop();
        for (int i = 0; i < chooser->cboKind->count(); ++i) kinds << chooser->cboKind->itemText(i);
        chooser->cboKind->setCurrentIndex(chooser->cboKind->findText("MP2"));
        // The entries are looked up by value. One that is not offered gives -1, which leaves the
        // box with nothing chosen.
        chooser->cboRate->setCurrentIndex(chooser->cboRate->findData(48000));
        chooser->cboChannels->setCurrentIndex(chooser->cboChannels->findData(1));
        chooser->cboBitrate->setCurrentIndex(chooser->cboBitrate->findData(256));
        chose = true;
        chooser->accept();
    });
    poll.start();
    dialog.cmdChooseAudioFormat->click();
    ASSERT_TRUE(chose) << "no format chooser was shown";
    QStringList offered = {"WAV PCM", "WAV IMA ADPCM", "MP3", "Ogg Vorbis", "MP2"};
    // Bit 16 stands for WMA, which is offered on some systems only. Index 4 puts it between Ogg
    // Vorbis and MP2, and the comparison below checks the order too.
    if (cPodcastCreator::OfferedTypeMask() & 16) offered.insert(4, "WMA");
    EXPECT_EQ(kinds, offered);
    // The choice reaches the creator through WriteBack, so its format is read after this call.
    dialog.WriteBack(&creator_);
    const ::AudioFormat& format = creator_.AudioFormat();
    EXPECT_EQ(format.TypeCode(), 32);
    EXPECT_EQ(format.SampleRate(), 48000);
    EXPECT_EQ(format.Channels(), 1);
    EXPECT_EQ(format.Bitrate(), 256);
    EXPECT_EQ(dialog.lblAudioFormat->text().trimmed(), frmSettings::FormatDescription(format));
}

// The switch is matched in any case, at the start of the line or after a blank, and needs its
// equals sign. The value runs to the next blank unless it is quoted, so "12 34" in quotes comes
// back whole and without the quotes.
TEST_F(PodcastWindowTest, TheHDReferenceSwitchIsFound) {
    const struct {
        const char *line, *cart;
    } cases[] = {{"/HDReference=1234", "1234"},
                 {"/PUBLISH /hdreference=77 /SILENT", "77"},
                 {"/HDReference=\"12 34\" x", "12 34"},
                 {"/HDReference 1234", ""},
                 {"x/HDReference=5", ""},
                 {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(frmMain::HDReferenceSwitch(c.line), c.cart) << c.line;
}

}  // namespace
