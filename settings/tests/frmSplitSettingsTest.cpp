// The split settings dialog on split 1 of the demo profile: what it shows, what OK stores in the
// split's settings file, and the entries it refuses.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <functional>

#include "ui/tests/DemoFixture.h"
#include "platform/controls/GraphicsRenderer.h"
#include "common/MessageService.h"
#include "testsupport/Screenshots.h"
#include "testsupport/WindowTest.h"
#include "engine/cSplit.h"
#include "settings/frmSplitSettings.h"

namespace {

struct Shown {
    QString text;
    int icon;
    int page;
};

class frmSplitSettingsTest : public DemoFixture {
protected:
    void SetUp() override {
        EnsureWidgetApplication();
        WriteDemo(36000, 3);
        Clock::SetTestTime(QDateTime(QDate(2026, 1, 15), QTime(9, 0), Qt::LocalTime));
        LoadSplits();
        split_ = splits_->Split(1);
        ASSERT_NE(split_, nullptr);
        frmSplitSettings::Install(nullptr, [this] { return &renderer_; });
        MessageService::SetPresenter([this](const MessageService::Message& m) {
            shown_.push_back({m.text, static_cast<int>(m.icon), dialog_ ? dialog_->tbsSettings->currentIndex() : -1});
            return answer_;
        });
    }
    void TearDown() override {
        frmSplitSettings::SetOpenedHook({});
        cSplit::SetSettingsWindow({});
        DemoFixture::TearDown();
    }

    // Opens the dialog for split 1; `act` runs once it is shown and presses its buttons.
    bool Run(std::function<void(frmSplitSettings&)> act) {
        frmSplitSettings::SetOpenedHook([this, act](frmSplitSettings& dialog) {
            dialog_ = &dialog;
            QTimer::singleShot(0, &dialog, [this, act, &dialog] {
                act(dialog);
                // Whatever the case left open ends with Cancel.
                if (dialog.isVisible()) QTest::mouseClick(dialog.cmdCancel, Qt::LeftButton);
                dialog_ = nullptr;
            });
        });
        return split_->DisplaySettings();
    }
    static void Type(QLineEdit* box, const QString& text) {
        box->clear();
        QTest::keyClicks(box, text);
    }
    QString SettingsFile() const {
        QFile file(ProfileDataFolder + "/Split1.ini");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    GraphicsRenderer renderer_{0xC0E0FF};
    cSplit* split_ = nullptr;
    frmSplitSettings* dialog_ = nullptr;
    std::vector<Shown> shown_;
    MessageService::Answer answer_ = MessageService::No;
};

TEST_F(frmSplitSettingsTest, ShowsTheSplitAndStoresEveryFieldOnOK) {
    split_->ZPRServerName.clear();
    const QString in = root_.path() + "/In";
    const QString work = root_.path() + "/Work";
    ASSERT_TRUE(QDir().mkpath(in) && QDir().mkpath(work));
    const bool confirmed = Run([&](frmSplitSettings& d) {
        EXPECT_EQ(d.windowTitle(), "Split Settings : Split 1");
        EXPECT_EQ(d.palette().color(QPalette::Window), WinColour(0xC0E0FF));
        EXPECT_EQ(d.tbsSettings->currentIndex(), 0);
        EXPECT_EQ(d.txtSplitName->text(), "North");
        EXPECT_EQ(d.txtLogTXChainCode->text(), "NTH");
        EXPECT_FALSE(d.chkUseZPR->isChecked());
        EXPECT_EQ(d.txtZPRServer->text(), "localhost");
        EXPECT_FALSE(d.txtZPRServer->isEnabled());
        EXPECT_EQ(d.comboZPRPort->currentIndex(), 0);
        EXPECT_EQ(d.comboZPRPort->count(), 20);
        EXPECT_FALSE(d.txtHDOffset->isEnabled());
        EXPECT_TRUE(d.lblPlayers->text().startsWith("Log Player: "));
        EXPECT_EQ(d.lblSampleFilename->text(), "260115.log");

        Type(d.txtSplitName, "  Coast  ");
        Type(d.txtLogTXChainCode, "CST");
        Type(d.txtSourceDirectory, in);
        Type(d.txtDestinationDirectory, work);
        Type(d.txtPrefix, "ADS");
        Type(d.txtSuffix, "X");
        Type(d.txtFormat, "yyyymmdd");
        Type(d.txtFileExtension, "txt");
        Type(d.txtReconcileFileExtension, "rcn");
        EXPECT_EQ(d.lblSampleFilename->text(), "ADS20260115X.txt");
        QTest::mouseClick(d.chkHDRefOffset, Qt::LeftButton);
        EXPECT_TRUE(d.txtHDOffset->isEnabled());
        Type(d.txtHDOffset, "a-2x5");  // the letters are not taken
        EXPECT_EQ(d.txtHDOffset->text(), "-25");
        d.tbsSettings->setCurrentIndex(2);
        QTest::mouseClick(d.chkUseZPR, Qt::LeftButton);
        Type(d.txtZPRServer, "on air");  // no blanks in a host name
        d.comboZPRPort->setCurrentIndex(6);

        // A picture of the dialog for the record.
        d.tbsSettings->setCurrentIndex(0);
        d.grab().save(TestSupport::ShotPath("frmSplitSettings.png"));
        QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    });
    ASSERT_TRUE(confirmed);
    EXPECT_TRUE(shown_.empty()) << shown_.front().text.toStdString();
    const QString file = SettingsFile();
    for (const char* key :
         {"SplitName=Coast", "TXChainCode=CST", "Prefix=ADS", "Suffix=X", "DateFormat=yyyymmdd",
          "Extension=txt", "ReconcileExtension=rcn", "HDOffset=-25", "ServerName=onair",
          "ControlPort=7"})
        EXPECT_TRUE(file.contains(key)) << key << "\n" << file.toStdString();
    EXPECT_TRUE(file.contains("SourceDirectory=" + in));
    EXPECT_TRUE(file.contains("DestinationDirectory=" + work));

    // Opened again it shows what was stored; clearing the ZPR box stores no server, port 1.
    ASSERT_TRUE(Run([&](frmSplitSettings& d) {
        EXPECT_EQ(d.txtHDOffset->text(), "-25");
        EXPECT_TRUE(d.chkHDRefOffset->isChecked());
        EXPECT_TRUE(d.chkUseZPR->isChecked());
        EXPECT_EQ(d.txtZPRServer->text(), "onair");
        EXPECT_EQ(d.comboZPRPort->currentIndex(), 6);
        QTest::mouseClick(d.chkUseZPR, Qt::LeftButton);
        // Leaving the offset box writes its sign.
        Type(d.txtHDOffset, "12");
        QFocusEvent leave(QEvent::FocusOut);
        QApplication::sendEvent(d.txtHDOffset, &leave);
        EXPECT_EQ(d.txtHDOffset->text(), "+12");
        QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    }));
    EXPECT_EQ(split_->ZPRServerName, "");
    EXPECT_EQ(split_->ZPRControlPort, 1);
    EXPECT_EQ(split_->AudioHDOffset, 12);

    // Cancel leaves the split as it was.
    EXPECT_FALSE(Run([&](frmSplitSettings& d) { Type(d.txtSplitName, "Other"); }));
    EXPECT_EQ(split_->SplitName, "Coast");
}

// The offset box is a number box as those of the general settings are: a pasted text is read
// by the number it starts with (no exponent), made whole with halves to the even number.
TEST_F(frmSplitSettingsTest, APastedOffsetIsReadByTheNumberItStartsWith) {
    const struct {
        const char* pasted;
        const char* shown;
    } cases[] = {{"2.5", "+2"}, {"3.5", "+4"}, {" -7 carts", "-7"}, {"1e3", "+1"}, {"x12", ""}};
    Run([&](frmSplitSettings& d) {
        QTest::mouseClick(d.chkHDRefOffset, Qt::LeftButton);
        for (const auto& c : cases) {
            d.txtHDOffset->setText(QString::fromLatin1(c.pasted));
            QFocusEvent leave(QEvent::FocusOut);
            QApplication::sendEvent(d.txtHDOffset, &leave);
            EXPECT_EQ(d.txtHDOffset->text(), QString::fromLatin1(c.shown)) << c.pasted;
        }
    });
}

TEST_F(frmSplitSettingsTest, RefusesEntriesWithTheirMessageOnTheirPage) {
    const QString in = root_.path() + "/In";
    ASSERT_TRUE(QDir().mkpath(in));
    qputenv("ORVANE_TEST_LOGS", in.toUtf8());
    struct Case {
        const char* name;
        std::function<void(frmSplitSettings&)> enter;
        const char* message;
        int page;
    };
    const QString info = QString::number(int(MessageService::Icon::Information));
    const std::vector<Case> cases{
        {"no name", [](frmSplitSettings& d) { Type(d.txtSplitName, "  "); },
         "You must give this split a name", 0},
        {"no incoming folder", [](frmSplitSettings& d) { Type(d.txtSourceDirectory, " "); },
         "You must enter an Incoming Log Directory", 0},
        {"no working folder", [](frmSplitSettings& d) { Type(d.txtDestinationDirectory, ""); },
         "You must enter an Directory for Orvane Network to copy Logs into and work from", 0},
        {"same folder by case",
         [in](frmSplitSettings& d) {
             Type(d.txtSourceDirectory, in);
             Type(d.txtDestinationDirectory, in.toUpper());
         },
         "You cannot set Orvane Network to work from the the same directory you are checking "
         "for new Log files in",
         0},
        {"same folder once expanded",
         [in](frmSplitSettings& d) {
             Type(d.txtSourceDirectory, in);
             Type(d.txtDestinationDirectory, "%ORVANE_TEST_LOGS%");
         },
         "You cannot set Orvane Network to work from the the same directory you are checking "
         "for new Log files in",
         0},
        {"zero offset",
         [](frmSplitSettings& d) {
             QTest::mouseClick(d.chkHDRefOffset, Qt::LeftButton);
             Type(d.txtHDOffset, "0");
         },
         "You must enter an amount to add or subtract from the cart number", 0},
        {"no ZPR server",
         [](frmSplitSettings& d) {
             d.chkUseZPR->setChecked(true);
             d.txtZPRServer->clear();
         },
         "You must enter the name of the computer running ZPR or Tidewell", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shown_.clear();
        split_->AudioHDOffset = 0;
        EXPECT_FALSE(Run([&](frmSplitSettings& d) {
            c.enter(d);
            QTest::mouseClick(d.cmdOK, Qt::LeftButton);
            EXPECT_TRUE(d.isVisible());
        }));
        ASSERT_EQ(shown_.size(), 1u);
        EXPECT_EQ(shown_[0].text, c.message);
        EXPECT_EQ(shown_[0].page, c.page);
    }
    EXPECT_EQ(split_->SplitName, "North");
}

TEST_F(frmSplitSettingsTest, AsksBeforeMakingAMissingFolderAndStopsOnCancel) {
    const QString missing = root_.path() + "/New/Logs";
    for (MessageService::Answer answer : {MessageService::Cancel, MessageService::No, MessageService::Yes}) {
        shown_.clear();
        answer_ = answer;
        bool stayedOpen = false;
        const bool confirmed = Run([&](frmSplitSettings& d) {
            Type(d.txtSourceDirectory, missing);
            QTest::mouseClick(d.cmdOK, Qt::LeftButton);
            stayedOpen = d.isVisible();
        });
        ASSERT_FALSE(shown_.empty());
        EXPECT_EQ(shown_[0].text,
                  "Do you want to have the Source directory '" + missing + "' created for you?");
        EXPECT_EQ(stayedOpen, answer == MessageService::Cancel);
        EXPECT_EQ(confirmed, answer != MessageService::Cancel);
        EXPECT_EQ(QDir(missing).exists(), answer == MessageService::Yes);
    }
}

TEST_F(frmSplitSettingsTest, ASplitWithFewerThanFivePlayersCannotBeConfirmed) {
    split_->Players()->AudioSettings()->SetNumberPlayers(4);
    EXPECT_FALSE(Run([&](frmSplitSettings& d) { QTest::mouseClick(d.cmdOK, Qt::LeftButton); }));
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].text, "You must allocate at least 5 Players for a Orvane Network Split");
    EXPECT_EQ(shown_[0].page, 1);
}

}  // namespace
