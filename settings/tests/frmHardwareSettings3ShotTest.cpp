// Pictures of the hardware settings dialog with a serial controller and a joystick, their
// grids filled, left in the build folder for a person to look at.
#include <QDir>

#include "settings/tests/HardwareSettingsFixture.h"
#include "testsupport/Screenshots.h"

namespace {

// Stores a serial card with eight lines and a joystick card with six, has the profile read and the
// dialog opened, then goes through the two tabs in turn. For each tab it checks that the lines
// have a description and an assigned action, and saves a picture of the dialog. How the grids look
// is left to whoever opens the pictures.
class HardwareSettingsShotTest : public HardwareSettingsFixture {};

TEST_F(HardwareSettingsShotTest, ASerialAndAJoystickCardWithTheirGridsFilled) {
    StoreCard(1, HWCardSerial, 3);
    StoreLine(1, 1, HWActionNetPlayGroup, 1);
    StoreLine(1, 2, HWActionNetPlayGroup, 2, 0, "Jingle button");
    StoreLine(1, 3, HWActionPlayerControl, 1, 240);
    StoreLine(1, 4, HWActionNetSelMaster, 0, 0, QString(), "Studio B");
    StoreLine(1, 5, HWActionSetTime, -30, 1);
    StoreLineLong(1, 6, "Type", HWLineOutput);
    StoreLine(1, 6, HWActionNetGroupActive, 12);
    StoreLineLong(1, 7, "Type", HWLineOutput);
    StoreLine(1, 7, HWActionMiscOutput, 3);
    StoreLineLong(1, 8, "Type", HWLineOutput);
    StoreLine(1, 8, HWActionPlayerDisplay, 12, 5);
    for (int line = 1; line <= 5; ++line) StoreLineLong(1, line, "Type", HWLineInput);
    StoreLineLong(1, 2, "ActiveLow", 1);
    StoreCard(2, HWCardJoystick, 0);
    StoreLine(2, 1, HWActionNetKillAll);
    StoreLine(2, 2, HWActionCartControl, 2, 1234);
    StoreLine(2, 3, HWActionAccessibility, 2, 0);
    StoreLine(2, 4, HWActionMiscInput, 3);
    StoreLine(2, 5, HWActionNetSelMasterBCD);
    StoreLine(2, 6, HWActionCommand, 0, 0, QString(), "Top of Hour");
    ReadProfile();
    Open();

    const struct {
        int card;
        const char* file;
        int lines;
    } shots[] = {{1, "hardware-settings-serial.png", 8}, {2, "hardware-settings-joystick.png", 6}};
    for (const auto& shot : shots) {
        ShowTab(shot.card);
        // A wrong count ends the test here, before the loop below asks for cells of lines the grid
        // does not have.
        ASSERT_EQ(Lines(shot.card), shot.lines);
        for (int line = 1; line <= shot.lines; ++line) {
            EXPECT_FALSE(Cell(shot.card, line, Col::colDescription).isEmpty()) << line;
            EXPECT_NE(Cell(shot.card, line, Col::colAction), "(Not assigned)") << line;
        }
        const QString path = TestSupport::ShotPath(QString::fromLatin1(shot.file));
        // Without this, a picture left by an earlier run could satisfy the size check below.
        QFile::remove(path);
        EXPECT_TRUE(Dialog().grab().save(path));
        EXPECT_GT(QFileInfo(path).size(), 0);
    }
}

}  // namespace
