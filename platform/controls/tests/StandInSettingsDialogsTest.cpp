/*
 * Drives the three settings dialogs as an operator would, setting fields and pressing OK or
 * Cancel, and then checks both the object the dialog was given and what a freshly loaded object
 * reads back from storage. Questions and warnings go to the fixture's Operator, which records them
 * and gives a preset answer, so no test waits for a person. Most tests follow one path: prepare
 * the settings, build the dialog on them, press a button, ask Changed(), then reload. The last
 * test only saves pictures of the dialogs.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include "platform/audioengine/AudioSettings.h"
#include "platform/playout/CartrixSettings.h"
#include "platform/controls/PlatformDialogs.h"
#include "platform/registry/Registry.h"
#include "testsupport/Screenshots.h"
#include "platform/controls/StandInSettingsDialogs.h"
#include "testsupport/StoreFixture.h"
#include "testsupport/TestFiles.h"
#include "testsupport/WindowTest.h"

namespace {

// What the dialogs asked and warned, and the answer they get.
struct Operator {
    // Read when a question is asked, not when Prompts() is called, so a test may still set it
    // after the dialog has been built.
    bool answer = false;
    QStringList asked, warned;
    // Both callbacks hold a pointer to this Operator, so it has to outlive each dialog that uses
    // them. Assigning a new Operator over it keeps the address and therefore keeps the callbacks
    // working.
    StandInPrompts Prompts() {
        return {[this](const QString& q) { return asked.append(q), answer; },
                [this](const QString& w) { warned.append(w); }};
    }
};

// Events still queued after the click are handled here, so the checks that follow see the dialog
// in its settled state.
void Press(QPushButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::processEvents();
}

// The picture of a dialog at the size the operator's screen gives it.
void Shoot(QDialog& dialog, const char* name) {
    dialog.resize(1000, 650);
    dialog.show();
    QCoreApplication::processEvents();
    // An image that cannot be written fails the test, but the remaining dialogs are still
    // pictured.
    EXPECT_TRUE(dialog.grab().save(TestSupport::ShotPath(QLatin1String(name))));
}

// Picks an entry by its data, so the order and wording of the list may change. ASSERT_GE leaves
// only this helper: with the entry missing, the test is marked failed but runs on with the box
// unchanged.
void SelectData(QComboBox* box, int data) {
    const int index = box->findData(data);
    ASSERT_GE(index, 0) << data;
    box->setCurrentIndex(index);
}

class StandInSettingsDialogsTest : public StoreFixture {
protected:
    void SetUp() override {
        EnsureWidgetApplication();
        StoreFixture::SetUp();
    }
    // The store's own settings object, not a copy: what a dialog changes here is seen by later
    // calls in the same test.
    CartrixSettings& Cartrix() { return *store_->Settings(); }
    Operator operator_;
};

}  // namespace

// ---- The cart store's global settings ---------------------------------------------------------

TEST_F(StandInSettingsDialogsTest, CartrixSettingsOkWritesTheChangeCancelAndNoChangeWriteNothing) {
    const QString ini = Cartrix().IniPath();
    // Saving first gives a file in the form Save() writes, whose exact bytes are the baseline for
    // the cases that must write nothing.
    ASSERT_TRUE(Cartrix().Save());
    const QByteArray before = ReadTestFile(ini);
    struct Case {
        const char* name;
        bool cancel;
        bool change;
    } cases[] = {{"OK after a change", false, true},
                 {"Cancel after a change", true, true},
                 {"OK without a change", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The object is shared by all cases, so it is reloaded to drop values that the previous
        // case left in memory.
        Cartrix().Load(ini);
        CartrixSettingsDialog dialog(Cartrix(), operator_.Prompts());
        dialog.show();
        if (c.change) {
            // The entry with data 4085 has to come back below as Type=4;Tag=85 in the format
            // string.
            SelectData(dialog.cboFileType, 4085);
            dialog.txtSampleRate->setValue(48000);
            SelectData(dialog.cboChannels, 1);
            dialog.txtBitrate->setValue(192);
            dialog.cboNormaliseMode->setCurrentIndex(1);
            dialog.txtNormalisePercent->setValue(80);
            dialog.txtExtroThreshold->setValue(12);
        }
        Press(c.cancel ? dialog.cmdCancel : dialog.cmdOK);
        EXPECT_FALSE(dialog.isVisible());
        // True for the first case alone: a change together with Cancel, or OK with no change, must
        // both give false.
        EXPECT_EQ(dialog.Changed(), c.change && !c.cancel);
        if (!dialog.Changed()) {
            // Compares bytes rather than loaded values, so a rewrite that merely altered the
            // layout of the file would show as well.
            EXPECT_EQ(ReadTestFile(ini), before);
            continue;
        }
        // A new object can only know what the file holds, which proves the change was written and
        // not just kept in memory.
        CartrixSettings read;
        read.Load(ini);
        EXPECT_EQ(read.DefaultFormat().FormatString(),
                  QStringLiteral("Type=4;Tag=85;Rate=48000;Channels=1;Bits=0;Kbps=192"));
        EXPECT_EQ(read.NormaliseMode(), 1);
        EXPECT_EQ(read.NormalisePercent(), 80);
        EXPECT_EQ(read.ExtroThresholdPercent(), 12);
        // The object the dialog was given holds what was saved.
        EXPECT_EQ(Cartrix().DefaultFormat(), read.DefaultFormat());
        // Puts the baseline back, so that the next case starts from the same file and its byte
        // comparison holds.
        ASSERT_TRUE(WriteTestFile(ini, before));
    }
    // The Operator is not reset between the cases, so this covers all three of them.
    EXPECT_TRUE(operator_.warned.isEmpty());
}

TEST_F(StandInSettingsDialogsTest, CartrixSettingsNumbersStopAtTheirRangeAndAnUnknownKindIsKept) {
    ::AudioFormat adpcm;
    ASSERT_TRUE(adpcm.SetFormatString("Type=2;Tag=17;Rate=22050;Channels=1;Bits=4;Kbps=0"));
    Cartrix().SetDefaultFormat(adpcm);
    // Set before the dialog is built, as is the format above, so the dialog opens on values its
    // lists do not offer and OK must hand them back unaltered.
    Cartrix().SetNormaliseMode(7);
    CartrixSettingsDialog dialog(Cartrix(), operator_.Prompts());
    dialog.show();
    struct Typed {
        QSpinBox* box;
        const char* text;
        int value;
    } typed[] = {{dialog.txtNormalisePercent, "250", 100},
                 {dialog.txtExtroThreshold, "999", 100},
                 {dialog.txtSampleRate, "99999999", 192000}};
    // A QSpinBox refuses a keystroke that would take the number above its maximum, so typing 250
    // where the maximum is 100 ends as 25. That is why the check is for at most the limit and not
    // for the limit itself. Selecting everything first makes the first key replace the old number.
    for (const Typed& t : typed) {
        t.box->selectAll();
        QTest::keyClicks(t.box, QString::fromLatin1(t.text));
        t.box->interpretText();
        EXPECT_LE(t.box->value(), t.value) << t.text;
        EXPECT_GE(t.box->value(), t.box->minimum()) << t.text;
    }
    // The typing above left another rate in the box; without putting the stored one back, the
    // saved format could not equal adpcm.
    dialog.txtSampleRate->setValue(adpcm.SampleRate());
    dialog.txtExtroThreshold->setValue(9);
    Press(dialog.cmdOK);
    ASSERT_TRUE(dialog.Changed());
    CartrixSettings read;
    read.Load(Cartrix().IniPath());
    EXPECT_EQ(read.DefaultFormat(), adpcm) << "a kind the list does not offer stays as stored";
    EXPECT_EQ(read.NormaliseMode(), 7) << "'None' keeps the stored number that means none";
    EXPECT_EQ(read.ExtroThresholdPercent(), 9);
}

// ---- The file locations -----------------------------------------------------------------------

TEST_F(StandInSettingsDialogsTest, FileLocationsTakeCheckedFoldersAndSaveThemForTheProfile) {
    PlaySysGeneral general;
    ASSERT_TRUE(general.Open("Test", PlaySysGeneral::GroupAll));
    const QString logs = root_.filePath("station-logs");
    ASSERT_TRUE(QDir().mkpath(logs));
    // Not created beforehand, unlike the log folder, so it is the one that must raise a question.
    const QString upper = root_.filePath("upper/carts");
    operator_.answer = true;
    FileLocationsDialog dialog(general, PlaySysGeneral::GroupAll, operator_.Prompts());
    dialog.show();
    // The trailing slash has to be gone when the folder is read back, since it is compared with
    // the plain path.
    dialog.txtLogFolder->setText(logs + "/");
    dialog.chkSeparateFolders->setChecked(true);
    // Rows count from 0 and blocks from 1, so row 11 is block 12, read back below as Folder(12).
    dialog.grdStoreFolders->item(11, 1)->setText(upper);
    Press(dialog.cmdOK);
    ASSERT_TRUE(dialog.Changed()) << dialog.lblProblem->text().toStdString();
    // Exactly one question: the log folder exists and must pass without one.
    EXPECT_EQ(operator_.asked,
              QStringList{QStringLiteral("The folder '%1' cannot be found\n\nDo you want it to be "
                                         "created for you?")
                              .arg(upper)});
    EXPECT_TRUE(QFileInfo(upper).isDir());
    ASSERT_TRUE(general.SaveSettings("Test", PlaySysGeneral::GroupAll));

    PlaySysGeneral read;
    ASSERT_TRUE(read.Open("Test", PlaySysGeneral::GroupAll));
    EXPECT_EQ(read.Folder(4), logs);
    // Folders the test did not touch must survive the save unchanged.
    EXPECT_EQ(read.DataFolder(), general.DataFolder());
    EXPECT_TRUE(read.StoreFolders().ExtendedMode());
    EXPECT_EQ(read.StoreFolders().Folder(12), upper);
    EXPECT_EQ(read.StoreFolders().Folder(1), general.StoreFolders().Folder(1));
}

TEST_F(StandInSettingsDialogsTest,
       FileLocationsRefuseWhatNamesNoUsableFolderAndCancelChangesNothing) {
    const QString file = root_.filePath("a-file");
    ASSERT_TRUE(WriteTestFile(file, "x"));
    const QString missing = root_.filePath("not/there");
    // A null QString means that the field is left as the dialog filled it, while the two spaces of
    // the store folder case are really typed. Cancel gets a valid folder in both fields, so
    // nothing but the button can be what prevents the change.
    struct Case {
        const char* name;
        QString log;     // typed as the log folder
        QString block1;  // typed as block 1's folder
        bool answer;     // to "create it?"
        bool cancel;
    } cases[] = {
        {"a relative folder", "Logs", {}, true, false},
        {"a control character", root_.path() + "/a\tb", {}, true, false},
        {"a file", file, {}, true, false},
        {"a missing folder not to be created", missing, {}, false, false},
        {"an empty store folder", {}, "  ", true, false},
        {"Cancel", root_.path(), root_.path(), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaySysGeneral general;
        ASSERT_TRUE(general.Open("Test", PlaySysGeneral::GroupAll));
        // Taken before the dialog exists, as the values that every refusal and the Cancel must
        // leave in place.
        const QString log = general.Folder(4);
        const ::StoreFolders folders = general.StoreFolders();
        // Starts each case with empty lists, so the warning check below sees this case's warnings
        // only.
        operator_ = Operator();
        operator_.answer = c.answer;
        FileLocationsDialog dialog(general, PlaySysGeneral::GroupAll, operator_.Prompts());
        dialog.show();
        if (!c.log.isNull()) dialog.txtLogFolder->setText(c.log);
        if (!c.block1.isNull()) dialog.grdStoreFolders->item(0, 1)->setText(c.block1);
        Press(c.cancel ? dialog.cmdCancel : dialog.cmdOK);
        EXPECT_FALSE(dialog.Changed());
        EXPECT_EQ(general.Folder(4), log);
        EXPECT_EQ(general.StoreFolders(), folders);
        // Declining to create the folder must not leave it, or a part of its path, behind as an
        // existing folder.
        EXPECT_FALSE(QFileInfo::exists(missing));
        if (c.cancel) {
            EXPECT_FALSE(dialog.isVisible());
            continue;
        }
        EXPECT_TRUE(dialog.isVisible()) << "a refusal keeps the dialog open";
        EXPECT_FALSE(dialog.lblProblem->text().isEmpty());
        // The same text appears in the dialog and as a single warning, so the refusal is neither
        // silent nor repeated.
        EXPECT_EQ(operator_.warned, QStringList{dialog.lblProblem->text()});
        // The refused dialog is still open and has to be closed before the next case opens its
        // own.
        dialog.reject();
    }
    // Checked after all the cases: none of them may have left a key for the profile.
    EXPECT_FALSE(
        Registry::KeyExists(Registry::Hive::LocalMachine, PlaySysGeneral::ProfileKey("Test")));
}

TEST_F(StandInSettingsDialogsTest, FileLocationsOfTheCartStoreAloneShowOnlyItsTable) {
    PlaySysGeneral general;
    ASSERT_TRUE(general.Open("Test", PlaySysGeneral::GroupAll));
    FileLocationsDialog dialog(general, PlaySysGeneral::GroupCartStore, operator_.Prompts());
    // A field outside the chosen group is a null pointer, so code that handles this dialog must
    // test for null before using it.
    EXPECT_EQ(dialog.txtLogFolder, nullptr);
    ASSERT_NE(dialog.grdStoreFolders, nullptr);
    // Each row covers 1,000 carts: row r starts at r * 1000 + 1, so row 99 runs from 99001 to
    // 100000.
    EXPECT_EQ(dialog.grdStoreFolders->rowCount(), 100);
    EXPECT_EQ(dialog.grdStoreFolders->item(99, 0)->text(), "99001-100000");
    // In one folder for the carts above 10,000, blocks 12 to 100 follow block 11.
    dialog.chkSeparateFolders->setChecked(false);
    // Row 11 is block 12, carts 11001 to 12000, and is locked. Row 10 is block 11, the first above
    // 10,000, and stays editable because its folder then serves the blocks after it.
    EXPECT_FALSE(dialog.grdStoreFolders->item(11, 1)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(dialog.grdStoreFolders->item(10, 1)->flags() & Qt::ItemIsEditable);
    dialog.chkSeparateFolders->setChecked(true);
    EXPECT_TRUE(dialog.grdStoreFolders->item(11, 1)->flags() & Qt::ItemIsEditable);
}

// ---- The audio settings -----------------------------------------------------------------------

TEST_F(StandInSettingsDialogsTest, AudioSettingsSaveOutputsAndVolumesOfEachPlayer) {
    const QStringList devices = {"HDA Intel PCH: ALC892 Analog", "USB Audio CODEC"};
    // Outputs count from 1, so output 2 is devices[1]. Output 0 and numbers past the list, such as
    // 5, fall back to the first device.
    const auto deviceFor = [&](int output) {
        return output >= 1 && output <= 2 ? devices[output - 1] : devices[0];
    };
    AudioSettings settings;
    ASSERT_TRUE(settings.LoadProfile("Test", 0, 12));
    const QString players = AudioSettings::PlayersKey("Test");
    {
        AudioSettingsDialog cancelled(settings, devices, deviceFor, operator_.Prompts());
        cancelled.show();
        cancelled.txtNumberPlayers->setValue(6);
        Press(cancelled.cmdCancel);
        EXPECT_FALSE(cancelled.Changed());
        // Cancel must not even create the key, and the count of 6 must not reach the settings: the
        // next dialog still has 12 rows.
        EXPECT_FALSE(Registry::KeyExists(Registry::Hive::LocalMachine, players));
    }
    AudioSettingsDialog dialog(settings, devices, deviceFor, operator_.Prompts());
    dialog.show();
    ASSERT_EQ(dialog.grdPlayers->rowCount(), 12);
    SelectData(dialog.OutputBox(1), 0);
    SelectData(dialog.OutputBox(3), 2);
    dialog.VolumeBox(3)->setValue(80);
    dialog.txtBufferMs->selectAll();
    QTest::keyClicks(dialog.txtBufferMs, "99999");
    dialog.txtBufferMs->interpretText();
    EXPECT_LE(dialog.txtBufferMs->value(), AudioSettings::MaxBufferMs) << "no wrapping";
    dialog.txtBufferMs->setValue(1500);
    // Shrinking to 2 players hides player 3; growing to 6 again must bring back the output chosen
    // for it above.
    dialog.txtNumberPlayers->setValue(2);
    dialog.txtNumberPlayers->setValue(6);
    EXPECT_EQ(dialog.OutputBox(3)->currentData().toInt(), 2) << "rows come back as they were";
    // Player 5 plays to output 5, past the devices there are now: kept, marked as not present.
    EXPECT_EQ(dialog.OutputBox(5)->currentText(), "5: not present (the default device)");
    // Every output's name shows whole in its box.
    QApplication::processEvents();
    for (int n = 1; n <= 6; ++n) {
        const QComboBox* box = dialog.OutputBox(n);
        EXPECT_GE(box->width(), box->sizeHint().width()) << n << " " << box->currentText().toStdString();
    }
    Press(dialog.cmdOK);
    ASSERT_TRUE(dialog.Changed()) << dialog.lblProblem->text().toStdString();

    AudioSettings read;
    // The load asks for 12 again, as the first one did, but the saved count of 6 has to win.
    ASSERT_TRUE(read.LoadProfile("Test", 0, 12));
    ASSERT_EQ(read.NumberPlayers(), 6);
    EXPECT_EQ(read.PlayerOutput(1), 0);
    EXPECT_EQ(read.PlayerOutputName(1), "Output 0");
    EXPECT_EQ(read.PlayerOutput(3), 2);
    EXPECT_EQ(read.PlayerOutputName(3), "USB Audio CODEC");
    EXPECT_EQ(read.PlayerVolume(3), 80);
    // Nobody chose an output for player 5 in the dialog, so OK must store the absent output 5 as
    // it was and not swap it for a present one.
    EXPECT_EQ(read.PlayerOutput(5), 5);
    EXPECT_EQ(read.PlayerVolume(6), 100);
    EXPECT_EQ(read.BufferMs(), 1500);
}

TEST_F(StandInSettingsDialogsTest, AudioSettingsTellWhatTheEnvironmentChooses) {
    const QStringList devices = {"HDA Intel PCH", "USB Audio CODEC"};
    // "usb" finds 'USB Audio CODEC', so part of a name is enough and case does not matter. The
    // last case sets both variables and expects only the output's text, which means that the
    // output setting outranks the device.
    struct Case {
        const char* name;
        const char* output;
        const char* device;
        const char* shown;
    } cases[] = {
        {"nothing set", "", "", ""},
        {"a device named", "", "usb",
         "ORVANE_AUDIO_DEVICE=usb: every player plays to 'USB Audio CODEC', whatever its output."},
        {"a name that matches none", "", "jack",
         "ORVANE_AUDIO_DEVICE=jack names no device: each player plays to its output."},
        {"silent", "null", "usb",
         "ORVANE_AUDIO_OUTPUT=null: every player is silent, whatever its output."},
    };
    AudioSettings settings;
    ASSERT_TRUE(settings.LoadProfile("Test", 0, 5));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the dialog is built, because its label is read straight after construction.
        qputenv("ORVANE_AUDIO_OUTPUT", c.output);
        qputenv("ORVANE_AUDIO_DEVICE", c.device);
        AudioSettingsDialog dialog(
            settings, devices, [&](int) { return devices[1]; }, operator_.Prompts());
        EXPECT_EQ(dialog.lblEnvironment->text(), QString::fromLatin1(c.shown));
    }
    // The environment belongs to the whole process, so values left here would reach the tests that
    // run afterwards.
    qunsetenv("ORVANE_AUDIO_OUTPUT");
    qunsetenv("ORVANE_AUDIO_DEVICE");
}

// ---- Installed ---------------------------------------------------------------------------------

TEST_F(StandInSettingsDialogsTest, InstalledDialogsAnswerNoChangeWhileNobodyCanAnswer) {
    PlatformDialogs::Install(operator_.Prompts());
    AudioSettings audio;
    ASSERT_TRUE(audio.LoadProfile("Test"));
    PlaySysGeneral general;
    ASSERT_TRUE(general.Open("Test", PlaySysGeneral::GroupAll));
    // These calls go through the settings objects rather than the dialog classes. Each must return
    // false without asking; a dialog left waiting for input would hang the run.
    EXPECT_FALSE(Cartrix().EditSettings());
    EXPECT_FALSE(general.EditFileLocations(PlaySysGeneral::GroupAll, true, true));
    EXPECT_FALSE(audio.ShowSettingsDialog(15));
    EXPECT_TRUE(operator_.asked.isEmpty());
}

// Only the saving of each image is checked; how the dialogs look is left to whoever opens the
// pictures.
TEST_F(StandInSettingsDialogsTest, PicturesOfTheDialogs) {
    CartrixSettingsDialog cartrix(Cartrix(), operator_.Prompts());
    Shoot(cartrix, "cartrix-settings.png");
    PlaySysGeneral general;
    ASSERT_TRUE(general.Open("Test", PlaySysGeneral::GroupAll));
    FileLocationsDialog locations(general, PlaySysGeneral::GroupAll, operator_.Prompts());
    Shoot(locations, "file-locations.png");
    AudioSettings audio;
    ASSERT_TRUE(audio.LoadProfile("Test", 0, 12));
    AudioSettingsDialog settings(
        audio, {"HDA Intel PCH: ALC892 Analog", "USB Audio CODEC"}, [](int) { return QString(); },
        operator_.Prompts());
    Shoot(settings, "audio-settings.png");
}
