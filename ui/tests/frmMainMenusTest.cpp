// The main window's menus walked entry by entry, its shortcut keys and its look at the smallest
// size, on the demo profile.
#include <QAction>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QSet>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTreeWidget>

#include "platform/audioengine/Players.h"
#include "platform/playout/CommandLibrary.h"
#include "platform/utility/DateTimeUtilities.h"
#include "ui/DemoProfile.h"
#include "ui/tests/DemoWindowFixture.h"
#include "platform/playout/PlaySysGeneral.h"
#include "common/cartgroups/cCartGroupSplit.h"
#include "common/cartgroups/cCartGroups.h"
#include "engine/ILinkManager.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "common/widgets/frmAbout.h"
#include "common/widgets/frmAudioBrowser.h"
#include "ui/frmCommandLibrary.h"
#include "settings/frmHardwareSettings3.h"
#include "ui/frmNetworkManagerView.h"
#include "ui/frmSplitDisplay.h"
#include "common/widgets/frmSupportFile.h"
#include "ui/uCGPlayer.h"
#include "platform/controls/uHoverButton.h"
#include "ui/uLogPlayer.h"
#include "platform/controls/uStatusBar.h"

namespace {

// "&File/E&xit" for every entry of the menu bar, separators left out.
void Walk(QMenu* menu, const QString& path, QMap<QString, QAction*>& entries) {
    // A submenu is descended into and does not get an entry of its own, so the map holds just the
    // leaves, keyed by the whole path. Two leaves with the same path would share one key, the
    // later replacing the earlier.
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        const QString name = path + QLatin1Char('/') + action->text();
        if (action->menu())
            Walk(action->menu(), name, entries);
        else
            entries.insert(name, action);
    }
}

// Goes through the application's top-level widgets and gives the first visible one that is a T, or
// null. Hidden windows do not count, so one that was closed but still exists reads as not open.
template <typename T>
T* TopLevel() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<T*>(widget); found && found->isVisible()) return found;
    return nullptr;
}

}  // namespace

// Adds the menu walk to the demo window fixture. The tests call Start() first, or build window_
// themselves, because Entries() reads the live menu bar.
class frmMainMenusTest : public DemoWindowFixture {
protected:
    // The map is built anew on each call and holds the menus' own actions, not copies. The paths
    // are those of the moment: an entry renamed afterwards stays under its old key until Entries()
    // is called again.
    QMap<QString, QAction*> Entries() {
        QMap<QString, QAction*> entries;
        for (QAction* top : window_->menuBar()->actions())
            if (top->menu()) Walk(top->menu(), top->text(), entries);
        return entries;
    }
};

// Goes from the list of captions to the windows behind them and then to the status bar and
// shortcut keys. The order matters, since the last part uses the audio browser that the window
// loop opened.
TEST_F(frmMainMenusTest, EveryEntryIsThereAndDoesItsJobOrIsGreyedUntilItsDialogLands) {
    Start();
    const QMap<QString, QAction*> entries = Entries();
    // What the operator finds, in order of the menus; hidden ones are there but not shown.
    const QStringList expected = {
        "&File/&Jump To Date/Time",
        "&File/E&xit",
        "&View/&Audio Browser",
        "&View/&View Log/&1 : North",
        "&View/&View Log/&2 : South",
        "&View/Update Future Log Warning",
        "&View/Display Cart &Groups",
        "&View/View Network &Manager Status",
        "&View/View &Hardware Manager",
        "Settin&gs/Cartrix Se&ttings (Global)",
        "Settin&gs/&Cart Groups",
        "Settin&gs/&Orvane Settings",
        "Settin&gs/Orvane &File Locations",
        "Settin&gs/&Edit Commands",
        "Settin&gs/&Hardware Card Settings",
        "Settin&gs/&Orvane (Network) Settings",
        "Settin&gs/&Split Settings/&1 : North",
        "Settin&gs/&Split Settings/&2 : South",
        "Settin&gs/Halvane D&irectory Settings",
        "&Help/&Contents",
        "&Help/&Search For Help On...",
        "&Help/Create &Halvane Support File",
        "&Help/&Update Information",
        "&Help/Halvane On the Web/Online Technical &Support ",
        "&Help/Halvane On the Web/Halvane &Home Page",
        "&Help/&About Orvane Network...",
    };
    // Paths are compared to the letter, ampersands and trailing blanks included, so moving an
    // access key in a caption means changing it here too.
    for (const QString& name : expected) EXPECT_TRUE(entries.contains(name)) << name.toStdString();
    // Together with the loop above, equal counts rule out entries beyond the expected ones. On
    // failure the paths actually found are printed, one to a line.
    EXPECT_EQ(entries.size(), expected.size()) << QStringList(entries.keys()).join('\n').toStdString();
    // Looking up an unknown path in this const map gives a null action, so the literals used from
    // here on must match the list above exactly.
    EXPECT_FALSE(entries["Settin&gs/&Orvane Settings"]->isVisible());
    EXPECT_FALSE(entries["Settin&gs/Halvane D&irectory Settings"]->isVisible());
    for (const char* split : {"Settin&gs/&Split Settings/&1 : North", "Settin&gs/&Split Settings/&2 : South",
                              "&View/&View Log/&1 : North", "&View/&View Log/&2 : South"})
        EXPECT_TRUE(entries[split]->isEnabled()) << split;
    // The manual is installed beside the program, so help is there.
    ASSERT_FALSE(frmMain::HelpFile(QStringLiteral("index.html")).isEmpty());
    for (const char* help : {"&Help/&Contents", "&Help/&Search For Help On..."})
        EXPECT_TRUE(entries[help]->isEnabled()) << help;

    // The windows the entries open (unattended, the modal ones as windows of their own).
    const struct {
        const char* entry;
        // Looks the window up at the time of the call, so the same function serves before and
        // after the trigger.
        std::function<QWidget*()> opened;
    } windows[] = {
        {"&View/&Audio Browser", [] { return TopLevel<frmAudioBrowser>(); }},
        {"&View/View Network &Manager Status", [] { return TopLevel<frmNetworkManagerView>(); }},
        {"Settin&gs/&Edit Commands", [] { return TopLevel<frmCommandLibrary>(); }},
        {"Settin&gs/&Hardware Card Settings", [] { return TopLevel<frmHardwareSettings3>(); }},
        {"&Help/Create &Halvane Support File", [] { return TopLevel<frmSupportFile>(); }},
        {"&Help/&About Orvane Network...", [] { return TopLevel<frmAbout>(); }},
    };
    for (const auto& w : windows) {
        ASSERT_TRUE(entries[w.entry]->isEnabled()) << w.entry;
        // Nothing of this type may be open beforehand, otherwise the window found after the
        // trigger could be an older one and prove nothing about the entry.
        EXPECT_EQ(w.opened(), nullptr) << w.entry;
        entries[w.entry]->trigger();
        QWidget* opened = w.opened();
        ASSERT_NE(opened, nullptr) << w.entry;
        opened->close();
        // Lets events posted by the closing be handled before the next entry is tried.
        QCoreApplication::processEvents();
    }
    // The loop has closed the browser by now, yet the main window still holds it; the shortcut
    // check further down relies on that.
    ASSERT_NE(window_->AudioBrowserWindow(), nullptr);

    // Cart groups off and on again.
    QAction* groups = entries["&View/Display Cart &Groups"];
    // Each trigger flips the checked state, so the entry must start checked for the first one to
    // hide the groups and the second to show them again.
    ASSERT_TRUE(groups->isChecked());
    groups->trigger();
    EXPECT_FALSE(window_->findChild<QWidget*>("picCartGroups")->isVisible());
    groups->trigger();
    EXPECT_TRUE(window_->findChild<QWidget*>("picCartGroups")->isVisible());

    // No slave is linked: a click on the slaves panel says so; the master panel says nothing.
    auto* status = window_->findChild<uStatusBar*>("statusMain");
    ASSERT_NE(status, nullptr);
    // Emptied so that what is collected next can come only from the two clicks. The silent master
    // panel goes first, which lets the slaves panel be checked against an exact list.
    messages_.clear();
    QTest::mouseClick(status, Qt::LeftButton, {}, status->PanelRect("netmaster").center());
    EXPECT_TRUE(messages_.isEmpty());
    QTest::mouseClick(status, Qt::LeftButton, {}, status->PanelRect("netslaves").center());
    EXPECT_EQ(messages_, QStringList{"There are no Slaves currently connected."});

    // The audio browser offers its keys to the program: Ctrl+Alt+2 pages the cart groups.
    frmAudioBrowser* browser = window_->AudioBrowserWindow();
    // The cast turns the window into the interface pointer that Host() gives, so both sides are
    // compared as the same type.
    EXPECT_EQ(browser->Host(), static_cast<IAudioBrowserHost*>(window_.get()));
    // A result of 0 means the key was used up; a key that is not taken comes back as itself.
    EXPECT_EQ(browser->Host()->ProcessShortcutKey(Qt::Key_2, Qt::ControlModifier | Qt::AltModifier,
                                                  QString()),
              0);
    // A page spans 20 groups and the base counts from 0, so key 2 gives (2 - 1) * 20 = 20.
    EXPECT_EQ(window_->DisplayCartGroupRangeBase(), 20);
}

TEST_F(frmMainMenusTest, AStoredCommandRunsFromTheCommandsWindow) {
    Start();
    const QString folder = PlayoutInterface->CommandFolder();
    const QString marker = root_.path() + "/ran.txt";
    CommandRecord record;
    record.CommandType = 1;
    record.Description = "Mark the run";
    record.CommandText = "DEBUG LOUD";
    // Written before the window opens, as nothing below asks the list to refresh.
    ASSERT_TRUE(CommandLibrary::Write(folder, "Mark", record));
    window_->mnuEditCommands_Click();
    auto* commands = TopLevel<frmCommandLibrary>();
    ASSERT_NE(commands, nullptr);
    ASSERT_EQ(commands->List()->count(), 1);
    EXPECT_EQ(commands->List()->item(0)->text(), "Mark");
    EXPECT_EQ(commands->RunSelected(), -1);
    commands->close();
}

TEST_F(frmMainMenusTest, JumpCuesTheFirstBreakFromThatTimeAndRefusesWhileABreakPlays) {
    Start();
    const SDate current = Splits->GetCurrentBreakDate();
    // Ten minutes on, within the same day. The check that follows compares seconds alone, so it
    // holds only while the jump does not cross midnight.
    window_->JumpTo(SDate{current.Day, current.Seconds + 600});
    // At least, not equal: the break cued is the first from that time on and need not start
    // exactly then.
    EXPECT_GE(Splits->GetCurrentBreakDate().Seconds, current.Seconds + 600);
    // Sets the running state directly, so the refusal can be tested without any audio playing. It
    // is set back at the end of the test.
    Splits->SetLogRunning(true);
    window_->mnuJump_Click();
    // With an empty list, value() gives a default string where indexing would fail, so a missing
    // message shows up as an ordinary mismatch.
    EXPECT_EQ(messages_.value(messages_.size() - 1), "You cannot Jump while a Break is playing");
    Splits->SetLogRunning(false);
}

TEST_F(frmMainMenusTest, ShortcutKeysNeedCtrlAndFireGroupsRangesAndBreaks) {
    Start();
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        // What ProcessShortcutKey gives back: 0 for a key it used, the key itself for one it
        // passes on.
        int result;
        // The range base after the key, not the change it makes. The rows run in order on one
        // window, so a row that pages nothing must show what the row before it left.
        qint16 rangeBase;
    } cases[] = {
        {Qt::Key_Q, Qt::NoModifier, Qt::Key_Q, 0},
        {Qt::Key_3, Qt::NoModifier, Qt::Key_3, 0},
        {Qt::Key_3, Qt::ControlModifier | Qt::AltModifier, 0, 40},
        {Qt::Key_1, Qt::ControlModifier | Qt::AltModifier, 0, 0},
        {Qt::Key_Backspace, Qt::ControlModifier | Qt::AltModifier, 0, 0},
        {Qt::Key_Escape, Qt::ControlModifier, Qt::Key_Escape, 0},
        {Qt::Key_Up, Qt::ControlModifier, Qt::Key_Up, 0},
        {Qt::Key_X, Qt::ControlModifier, Qt::Key_X, 0},
    };
    // Ctrl+Alt+3 moves the base to (3 - 1) * 20 = 40 and the row after it, Ctrl+Alt+1, brings it
    // back to 0. Reordering the rows would change the values expected of the later ones.
    for (const auto& c : cases) {
        EXPECT_EQ(window_->ProcessShortcutKey(c.key, c.modifiers), c.result) << c.key;
        EXPECT_EQ(window_->DisplayCartGroupRangeBase(), c.rangeBase) << c.key;
    }
    // Ctrl+1 plays group 1 on both splits; Ctrl+Space the current break.
    EXPECT_EQ(window_->ProcessShortcutKey(Qt::Key_1, Qt::ControlModifier), 0);
    // Runs the event loop until the condition holds and gives up after 5 seconds, so a start that
    // needs events to be processed is not missed.
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return Splits->Split(1)->IsCartGroupActiveInPlayer(1) > 0; }, 5000));
    EXPECT_EQ(window_->ProcessShortcutKey(Qt::Key_Space, Qt::ControlModifier), 0);
    EXPECT_TRUE(QTest::qWaitFor([] { return Splits->LogRunning(); }, 5000));
    // Ctrl+Alt+Esc kills everything and lets the key go on.
    EXPECT_EQ(window_->ProcessShortcutKey(Qt::Key_Escape, Qt::ControlModifier | Qt::AltModifier),
              Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([] { return !Splits->LogRunning(); }, 5000));

    // The same through a key pressed in a split display.
    frmSplitDisplay* display = window_->SplitDisplays()[0];
    display->setFocus();
    // The rows above left the base at 0, so the 20 expected next can come only from this key.
    QTest::keyClick(display, Qt::Key_2, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(window_->DisplayCartGroupRangeBase(), 20);
}

TEST_F(frmMainMenusTest, AtTheSmallestSizeTheBreakRowsAndCaptionedGroupButtonsShow) {
    Start();
    // A first start opens maximised; the operator then makes it as small as it goes.
    window_->showNormal();
    // Leaving the maximised state has to be worked off first, or it could still set a size after
    // the resize below.
    QCoreApplication::processEvents();
    window_->resize(frmMain::kMinWidth, frmMain::kMinHeight);
    QCoreApplication::processEvents();
    // A widget does not shrink below its minimum size, so an exact match shows that the window
    // really can be made this small. The checks below mean nothing at another size, hence the
    // assertion.
    ASSERT_EQ(window_->size(), QSize(frmMain::kMinWidth, frmMain::kMinHeight));
    for (frmSplitDisplay* display : window_->SplitDisplays()) {
        uLogPlayer* players = display->findChild<uLogPlayer*>();
        ASSERT_NE(players, nullptr);
        EXPECT_TRUE(players->isVisible());
        // The current break's rows: every one of them whole inside the list.
        QTreeWidget* rows = players->CurrentItems();
        // Without a row the loop below would pass having checked nothing.
        ASSERT_GE(rows->topLevelItemCount(), 1);
        for (int i = 0; i < rows->topLevelItemCount(); ++i) {
            const QRect row = rows->visualItemRect(rows->topLevelItem(i));
            // Both rectangles are in viewport coordinates and the row must lie wholly inside. In a
            // viewport 100 high, a row at 90 with a height of 20 would end at 110 and fail.
            EXPECT_TRUE(rows->viewport()->rect().contains(row))
                << "row " << i << " at " << row.y() << "+" << row.height() << " of "
                << rows->viewport()->height();
        }
    }
    int captioned = 0;
    // A button counts when it is shown, enabled and has a caption at the same time; blank buttons
    // do not help to reach the four.
    for (uHoverButton* button : window_->findChild<QWidget*>("picCartGroups")->findChildren<uHoverButton*>())
        if (button->isVisible() && button->isEnabled() && !button->Caption().isEmpty()) ++captioned;
    EXPECT_GE(captioned, 4);

    const QString shot = root_.path() + QStringLiteral("/orvanenet4-min.png");
    EXPECT_TRUE(window_->grab().save(shot));
    // With the variable unset or empty the folder goes away with the fixture, picture included.
    // Any other value keeps it, and the path is then printed.
    root_.setAutoRemove(qEnvironmentVariableIsEmpty("ORVANE_KEEP_SCREENSHOT"));
    if (!root_.autoRemove()) qInfo("screenshot: %s", qPrintable(shot));
}

namespace {

// A link manager that reports each message as sent and keeps it, in order, so a test can read what
// would have gone to the master.
class MasterMessages : public ILinkManager {
public:
    bool SendMessageToMaster(const QString& message) override {
        sent << message;
        return true;
    }
    QStringList sent;
};

}  // namespace

TEST_F(frmMainMenusTest, TheSettingsEntriesActOnWhatTheirDialogsConfirm) {
    Start();
    MasterMessages links;
    // The manager lives on this test's stack, so it has to be taken out again before the test
    // returns. The checks in between do not end the test early, so the reset on the last line is
    // reached.
    SetLinkManager(&links);
    // Confirmed with one split: the settings load drops the second display.
    cSettings::SetDialog([](cSettings& settings) {
        // The handler takes the place of the dialog: it changes the settings and answers true for
        // a confirmed one.
        settings.SetNumberSplits(1);
        return true;
    });
    window_->mnuOrvaneSettings_Click();
    // The handler is held outside the fixture, so it is removed at once to keep it from answering
    // in a later test.
    cSettings::SetDialog({});
    EXPECT_EQ(window_->SplitDisplays().size(), 1);

    // Split 1 renamed: both its entries follow.
    cSplit::SetSettingsWindow([](cSplit& split) {
        split.SplitName = "East";
        return true;
    });
    window_->mnuSplitSettings_Click(1);
    cSplit::SetSettingsWindow({});
    QStringList captions;
    // Split 1 has an entry under View Log and another under Split Settings, so two captions are
    // expected. As both read the same, the order in which they are found does not matter.
    for (QAction* action : window_->findChildren<QAction*>())
        if (action->text().startsWith("&1 : ")) captions << action->text();
    EXPECT_EQ(captions, QStringList({"&1 : East", "&1 : East"}));

    window_->CartGroupsEdited();
    // An exact list: the two messages come in this order, and neither the settings change nor the
    // renaming before them sent anything.
    EXPECT_EQ(links.sent, QStringList({"CG EDITED", "CGR EDITED"}));
    SetLinkManager(nullptr);
}

TEST_F(frmMainMenusTest, TheCartStoreAndFileLocationEntriesPutWhatTheirDialogsConfirmInForce) {
    Start();
    const QMap<QString, QAction*> entries = Entries();
    QAction* cartrix = entries["Settin&gs/Cartrix Se&ttings (Global)"];
    QAction* locations = entries["Settin&gs/Orvane &File Locations"];
    ASSERT_TRUE(cartrix && locations);
    EXPECT_TRUE(cartrix->isEnabled());
    EXPECT_TRUE(locations->isEnabled());
    ASSERT_TRUE(::CartStore && ::PlayoutInterface);
    PlaySysAudio& store = *::CartStore;
    ASSERT_NE(store.Settings(), nullptr);

    // The audio settings that take the store's format follow a confirmed change; the store
    // reads its settings file again.
    auto audio = std::make_shared<AudioSettings>();
    // The test keeps its own share of the object it hands to the store, so it can see there
    // whether the format arrives.
    audio->SetUseStoreFormat(true);
    store.SetAudioSettings(audio);
    const QString mp3 = QStringLiteral("Type=4;Tag=85;Rate=48000;Channels=2;Bits=0;Kbps=256");
    // The handler below captures this by reference, so changing it later changes the dialog's
    // answer without a new registration.
    bool confirm = false;
    CartrixSettings::SetSettingsDialog([&](CartrixSettings& settings) {
        // As the dialog does: the change saved and held by the store's settings.
        ::AudioFormat format;
        format.SetFormatString(mp3);
        settings.SetDefaultFormat(format);
        // Saved on both passes, even when the answer is false. The answer is therefore what
        // decides whether the audio settings follow, not the contents of the file.
        EXPECT_TRUE(settings.Save());
        return confirm;
    });
    cartrix->trigger();
    EXPECT_NE(audio->AudioFormat().FormatString(), mp3) << "nothing follows a dialog without change";
    // Reads back what the first pass saved, so that the second differs from it in the answer
    // given.
    store.Settings()->Load(store.Settings()->IniPath());
    confirm = true;
    cartrix->trigger();
    EXPECT_EQ(audio->AudioFormat().FormatString(), mp3);
    ASSERT_NE(store.Settings(), nullptr);
    EXPECT_EQ(store.Settings()->DefaultFormat().FormatString(), mp3);
    // The handler refers to locals of this test and must be gone before they are.
    CartrixSettings::SetSettingsDialog({});

    // Every group, stored for the running profile and opened again.
    const QString logs = QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/orvane-menu-logs");
    struct Call {
        // The defaults differ from the values expected below, so a dialog that was never called
        // shows as a mismatch.
        int groups = 0;
        bool option = false, coloured = false;
    } call;
    PlaySysGeneral::SetFileLocationsDialog(
        [&](PlaySysGeneral& general, int groups, bool option, bool coloured) {
            call = {groups, option, coloured};
            general.SetFolder(4, logs);
            return true;
        });
    locations->trigger();
    PlaySysGeneral::SetFileLocationsDialog({});
    EXPECT_EQ(call.groups, 0xFFFF);
    EXPECT_TRUE(call.option);
    EXPECT_TRUE(call.coloured);
    PlaySysGeneral stored;
    // A fresh object reads the profile's stored values, which proves the folder was saved. The
    // check on the running interface further down proves that it was also put in force.
    ASSERT_TRUE(stored.Open(::ProfileName, PlaySysGeneral::GroupAll));
    EXPECT_EQ(stored.Folder(4), logs);
    EXPECT_EQ(::PlayoutInterface->Folder(4), logs);
    EXPECT_TRUE(::CartStore->IsOpen());
}

// The access key of a caption ("Settin&gs" -> 'G'); none without one.
QChar AccessKey(const QString& caption) {
    // A doubled ampersand is a literal one, so the search skips both characters: "Save && E&xit"
    // passes over the pair and gives 'X'. An ampersand at the very end has nothing after it and
    // gives no key.
    for (qsizetype i = caption.indexOf(QLatin1Char('&')); i >= 0 && i + 1 < caption.size();
         i = caption.indexOf(QLatin1Char('&'), i + 2))
        if (caption[i + 1] != QLatin1Char('&')) return caption[i + 1].toUpper();
    return {};
}

// Access keys need to differ within one menu only, so every call starts with an empty map and a
// submenu may reuse the letters of its parent. Keys arrive in upper case, which makes "&a" and
// "&A" clash.
void ExpectUniqueAccessKeys(QWidget* menu, const QString& path) {
    QMap<QChar, QString> taken;
    for (QAction* action : menu->actions()) {
        // Hidden entries cannot be reached by key, so they may share one with a shown entry.
        if (action->isSeparator() || !action->isVisible()) continue;
        const QChar key = AccessKey(action->text());
        if (!key.isNull()) {
            EXPECT_FALSE(taken.contains(key))
                << path.toStdString() << ": " << action->text().toStdString() << " and "
                << taken.value(key).toStdString();
            taken.insert(key, action->text());
        }
        if (action->menu()) ExpectUniqueAccessKeys(action->menu(), path + '/' + action->text());
    }
}

TEST_F(frmMainMenusTest, EveryMenuGivesEachEntryAnAccessKeyOfItsOwnWithTwelveSplits) {
    // The command line must be in place before the window is built and started. The window is
    // created here rather than by Start() because this test needs twelve splits.
    Tools4_Common::SetProgramCommandLine(QStringLiteral("/Profile=Demo /DEMO=12 "));
    window_ = std::make_unique<frmMain>();
    ASSERT_TRUE(window_->Startup());
    ASSERT_EQ(window_->SplitDisplays().size(), 12);
    ExpectUniqueAccessKeys(window_->menuBar(), QStringLiteral("menu bar"));
    const QMap<QString, QAction*> entries = Entries();
    // Twelve splits are more than the ten digits can serve: the tenth takes 0 and the twelfth the
    // letter B.
    EXPECT_TRUE(entries.contains("Settin&gs/&Split Settings/1&0 : Lakes"));
    EXPECT_TRUE(entries.contains("&View/&View Log/&B  12 : Forest"));
}

TEST_F(frmMainMenusTest, CtrlDigitIsReadByTheKeysPlaceWhateverTheLayoutMakesOfIt) {
    Start();
    // The groups that the rows below expect to fire: 1 for the plain digit 1, 11 and 12 for Shift
    // with 1 and 2. Both splits get a cart for them, so that a press has something to play.
    for (qint16 group : {1, 11, 12}) {
        Splits->CartGroups()->CartGroup(group)->GroupName = QStringLiteral("Group %1").arg(group);
        for (qint16 split = 1; split <= 2; ++split)
            Splits->Split(split)->CartGroupSplit(group)->HDReferences = {QStringLiteral("901")};
    }
    // The groups were changed directly in the data, so the window has to be told to show them.
    window_->UpdateCartGroupDisplay();
    // X key codes: 10 to 19 are the digit row's 1 to 9 and 0, 61 the key right of the full stop.
    const struct {
        const char* layout;
        int key;
        // The key's place on the keyboard, with 0 for an event that carries none. Code 11 is the
        // digit 2, and Shift adds ten, hence group 12 although the layout reports a quotation
        // mark.
        quint32 scanCode;
        Qt::KeyboardModifiers modifiers;
        // The group expected to be active in split 1, or 0 where the key must not count as a
        // digit.
        qint16 fired;
    } cases[] = {
        {"German Shift+2", Qt::Key_QuoteDbl, 11, Qt::ControlModifier | Qt::ShiftModifier, 12},
        {"French 1 unshifted", Qt::Key_Ampersand, 10, Qt::ControlModifier, 1},
        {"French ! is no digit", Qt::Key_Exclam, 61, Qt::ControlModifier, 0},
        {"US Shift+1", Qt::Key_Exclam, 10, Qt::ControlModifier | Qt::ShiftModifier, 11},
        {"no key code: the US symbols", Qt::Key_Exclam, 0, Qt::ControlModifier | Qt::ShiftModifier, 11},
    };
    frmSplitDisplay* display = window_->SplitDisplays()[0];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        // Clears the group the previous row fired; otherwise the row expecting 0 would still find
        // group 1, and the second row for group 11 would pass on the first one's playing.
        Splits->KillAllOutput(0);
        // Moves past the time in which a second press counts as the same one.
        Clock::Advance(5000);
        // Built by hand because the native key code has to be given along with the Qt key.
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, c.scanCode, 0, 0);
        QApplication::sendEvent(display, &press);
        EXPECT_EQ(Splits->Split(1)->CGActive(1), c.fired);
    }
}

TEST_F(frmMainMenusTest, TheKeyboardReachesTheButtonsAndTabsAndOpensTheBreakMenu) {
    Start();
    for (const char* name : {"cmdPlayBreak", "cmdReCueBreak", "cmdDumpBreak", "cmdDumpGroups",
                             "hovCartGroup1", "tbsCartGroups"}) {
        auto* widget = window_->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(widget, nullptr) << name;
        // Tests the single Tab bit, so a widget that also takes focus by click passes too.
        EXPECT_TRUE(widget->focusPolicy() & Qt::TabFocus) << name;
    }
    // Tab from the first split's list visits every enabled one of them.
    QSet<QString> reached;
    // The application has a focus widget only while one of its windows is active, so the Tab walk
    // has to wait for that.
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    frmSplitDisplay* display = window_->SplitDisplays()[0];
    display->LogArea()->setFocus();
    // A fixed bound rather than a stop at the starting point. If the focus got stuck in one
    // widget, the loop would still end and the names not reached would fail below.
    for (int i = 0; i < 80; ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        reached << focus->objectName();
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    for (const char* name : {"cmdPlayBreak", "cmdReCueBreak", "cmdDumpBreak", "cmdDumpGroups",
                             "hovCartGroup1", "tbsCartGroups"})
        EXPECT_TRUE(reached.contains(QString::fromLatin1(name))) << name;
    // The shortcuts are told where the operator looks for them.
    for (const auto& [name, keys] : {std::pair{"cmdPlayBreak", "Ctrl+Space"},
                                     {"cmdReCueBreak", "Ctrl+Backspace"},
                                     {"cmdDumpBreak", "Ctrl+Pause"},
                                     {"hovCartGroup1", "Ctrl+1"},
                                     {"hovCartGroup12", "Ctrl+Shift+2"}})
        EXPECT_TRUE(window_->findChild<QWidget*>(QString::fromLatin1(name))->toolTip().contains(
            QString::fromLatin1(keys)))
            << name;

    // The Menu key and Shift+F10 on the focused list open the break menu for the current break.
    const float current = Splits->GetCurrentBreakDate().Seconds;
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Menu, Qt::NoModifier},
                                         {Qt::Key_F10, Qt::ShiftModifier}}) {
        // Cleared before each key, so the second cannot pass on the time that the first one left
        // in the menu.
        window_->EditLogMenu()->setProperty("Tag", QString());
        display->LogArea()->setFocus();
        QTest::keyClick(display->LogArea(), key, modifiers);
        EXPECT_EQ(window_->EditLogMenu()->property("Tag").toString().toFloat(), current) << key;
    }
}

namespace {

// The split's players 2 to 5 that play.
int PlayingGroupPlayers(qint16 split) {
    int playing = 0;
    // Each comparison adds 0 or 1, so the result runs from 0 to 4.
    for (int player = 2; player <= 5; ++player)
        playing += Splits->Split(split)->Players()->Item(player)->Status() == Player::StatusPlaying;
    return playing;
}

// Lines in split 1's reconcile file of the demo's day.
int ReconcileLines() {
    QFile file(DemoProfile::SourceFolder(ProfileDataFolder, 1) + QStringLiteral("/260115.rec"));
    // A file that cannot be opened counts as no lines, which the tests read as nothing reconciled
    // yet.
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return static_cast<int>(file.readAll().count("\r\n"));
}

}  // namespace

TEST_F(frmMainMenusTest, AHeldKeyIsOnePressWhateverTheKeyboardsRepeatRate) {
    Start();
    frmSplitDisplay* display = window_->SplitDisplays()[0];
    // Held down: the press, and from 600 ms on the keyboard's repeats, 30 a second, past the
    // time in which a second press counts as the same. X gives each repeat as a release and a
    // press of the same moment, marked a repeat by the toolkit only where it read them
    // together, which a busy program does not always do (here every third one).
    quint64 time = 1000;
    // Plays one key held down, moving the program's clock and the event timestamps together.
    // Thirty repeats take 600 + 30 * 33 = 1590 ms. The half second added at the end goes to the
    // timestamps alone.
    const auto hold = [display, &time](Qt::Key key, int repeats) {
        const auto send = [&](QEvent::Type type, bool marked) {
            QKeyEvent event(type, key, Qt::ControlModifier, QString(), marked);
            event.setTimestamp(time);
            QApplication::sendEvent(display, &event);
        };
        send(QEvent::KeyPress, false);
        Clock::Advance(600);
        time += 600;
        for (int i = 0; i < repeats; ++i) {
            // Repeats 2, 5, 8 and so on, counted from 0, go out unmarked. What still tells them
            // from new presses is that release and press carry the same timestamp.
            send(QEvent::KeyRelease, i % 3 != 2);
            send(QEvent::KeyPress, i % 3 != 2);
            Clock::Advance(33);
            time += 33;
        }
        // No press shares this moment, so it is the true release, and the next hold begins with a
        // press of its own.
        send(QEvent::KeyRelease, false);
        time += 500;
    };
    const SDate cued = Splits->GetCurrentBreakDate();
    hold(Qt::Key_Space, 30);
    EXPECT_TRUE(Splits->LogRunning());
    // A repeat taken for a second press would dump the break and move the cue on, so the cued time
    // must not have changed.
    EXPECT_TRUE(DateTimeUtilities::StampsEqual(Splits->GetCurrentBreakDate(), cued));
    EXPECT_EQ(Splits->Split(1)->LogStatus(), Player::StatusPlaying);
    // Dumped, the first cart would have its line.
    EXPECT_EQ(ReconcileLines(), 0);

    hold(Qt::Key_1, 30);
    // One player in each split: the repeats must not have started the group again.
    for (qint16 split = 1; split <= 2; ++split) EXPECT_EQ(PlayingGroupPlayers(split), 1) << split;

    // The scroll keys go on scrolling, a break for the press and each repeat.
    for (frmSplitDisplay* shown : window_->SplitDisplays()) shown->DisplayBreak(cued.Seconds);
    // All displays were just set to the cued break, so the count starts from a known place. One
    // press and three repeats, the last of them unmarked, make four steps of kSpacing.
    hold(Qt::Key_Down, 3);
    EXPECT_EQ(display->DisplayBreakTime, cued.Seconds + 4 * DemoProfile::kSpacing);

    // Play pressed again, seconds into the break, is a press: the break is dumped, its first
    // cart reconciled.
    ASSERT_EQ(Splits->Split(1)->LogStatus(), Player::StatusPlaying);
    // The clock and the event timestamps move on together, so the next press is late by both
    // measures.
    Clock::Advance(4000);
    time += 4000;
    // No repeats: a press, 600 ms and a release.
    hold(Qt::Key_Space, 0);
    EXPECT_EQ(ReconcileLines(), 1);
}

TEST_F(frmMainMenusTest, CtrlPauseAsTheXKeymapGivesItDumpsTheBreakAndWithAltEjectsTheGroups) {
    Start();
    frmSplitDisplay* display = window_->SplitDisplays()[0];
    const SDate cued = Splits->GetCurrentBreakDate();
    ASSERT_EQ(window_->ProcessShortcutKey(Qt::Key_Space, Qt::ControlModifier), 0);
    ASSERT_EQ(window_->ProcessShortcutKey(Qt::Key_1, Qt::ControlModifier), 0);
    ASSERT_TRUE(Splits->LogRunning());
    ASSERT_EQ(PlayingGroupPlayers(1), 1);
    Clock::Advance(2000);

    // With Ctrl held the Pause key is Break (X key code 127), which has no Qt key code.
    constexpr quint32 kPauseKey = 127, kBreakSymbol = 0xff6b;
    // The Qt key is 0, so the press can be known only by its native code and symbol.
    QKeyEvent dump(QEvent::KeyPress, 0, Qt::ControlModifier, kPauseKey, kBreakSymbol, 0x4);
    QApplication::sendEvent(display, &dump);
    EXPECT_FALSE(Splits->LogRunning());
    // The dump cues the next break, one spacing after the one that was playing.
    EXPECT_EQ(Splits->GetCurrentBreakDate().Seconds, cued.Seconds + DemoProfile::kSpacing);
    EXPECT_EQ(ReconcileLines(), 1);
    // Dumping the break leaves the cart group playing, which also gives the eject below something
    // to stop.
    EXPECT_EQ(PlayingGroupPlayers(1), 1);

    QKeyEvent eject(QEvent::KeyPress, 0, Qt::ControlModifier | Qt::AltModifier, kPauseKey, kBreakSymbol, 0xc);
    QApplication::sendEvent(display, &eject);
    for (qint16 split = 1; split <= 2; ++split) EXPECT_EQ(PlayingGroupPlayers(split), 0) << split;
}
