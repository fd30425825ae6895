// Settings, Edit Commands as the operator meets it: the command library's window makes a
// command, changes its type and text, renames it and deletes it, each stored as the command
// processor reads it.
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "platform/playout/CommandLibrary.h"
#include "ui/tests/desktop/DesktopOperatorFixture.h"
#include "platform/playout/PlaySysGeneral.h"
#include "common/Tools4_Common.h"
#include "ui/frmCommandLibrary.h"
#include "common/widgets/frmGoodInputBox.h"

namespace {

// Drives the command library window with clicks and keys and, after each edit, reads the command
// back from its folder, so both the window and the stored record are checked. The window's steps
// run inside a handler that is registered before the menu action is triggered; each editor is
// filled in by a second handler nested in it. The steps build on one another: the same command is
// made, edited, renamed and deleted, so their order matters. The flags they set are checked once
// the menu action has returned.
class CommandEditorTest : public DesktopOperatorFixture {
protected:
    // Opens the editor with `button` and fills it in there with `fill`; true when it came.
    bool Edit(QWidget* button, std::function<void(frmCommandEdit*)> fill) {
        bool acted = false;
        // Registered before the click that brings up the editor. The handler writes to `acted` by
        // reference, so the wait below also keeps that local alive while the handler is still due.
        WhenModal([](QWidget* w) { return qobject_cast<frmCommandEdit*>(w) != nullptr; },
                  [&](QWidget* w) {
                      auto* editor = static_cast<frmCommandEdit*>(w);
                      fill(editor);
                      Click(editor->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
                  },
                  acted);
        Click(button);
        (void)QTest::qWaitFor(
            [&] {
                // Having acted is not enough: OK must also have closed the editor, because callers
                // read the stored command as soon as this returns. The library window may be the
                // active modal again by then, hence the test on the class name.
                const QWidget* modal = QApplication::activeModalWidget();
                return acted && !(modal && modal->inherits("frmCommandEdit"));
            },
            30000);
        return acted;
    }
};

TEST_F(CommandEditorTest, MakesChangesRenamesAndDeletesAStoredCommand) {
    Start();
    // A fatal assertion inside Start() only leaves Start(), so the test has to stop itself here.
    ASSERT_FALSE(HasFatalFailure());
    const QString folder = PlayoutInterface->CommandFolder();
    answer_ = MessageService::Yes;  // the delete's question
    bool opened = false;
    CommandRecord read;
    bool made = false, changed = false, renamed = false;
    WhenModal([](QWidget* w) { return qobject_cast<frmCommandLibrary*>(w) != nullptr; },
              [&](QWidget* w) {
                  auto* library = static_cast<frmCommandLibrary*>(w);
                  made = Edit(library->findChild<QPushButton*>(QStringLiteral("cmdNew")), [&](frmCommandEdit* editor) {
                      Click(editor->NameBox());
                      Type(QStringLiteral("Jingle Start"));
                      Key(QStringLiteral("Tab"));   // the type
                      Key(QStringLiteral("Down"));  // Serial
                      Key(QStringLiteral("Down"));  // TCP
                      Click(editor->DescriptionBox());
                      Type(QStringLiteral("Starts the jingle"));
                      Click(editor->TextBox());
                      Type(QStringLiteral("PLAY JINGLE"));
                      QTest::qWait(200);
                      Shot(QStringLiteral("command-editor.png"));
                  });
                  // A step that went wrong closes the window, so that the test ends.
                  if (!made || !CommandLibrary::Read(folder, QStringLiteral("Jingle Start"), read))
                      return Key(QStringLiteral("Escape"));
                  // Two Downs from the new command's first type lead to 3; the single Down in the
                  // next edit leads from there to 4.
                  EXPECT_EQ(read.CommandType, 3);
                  EXPECT_EQ(read.Description, QStringLiteral("Starts the jingle"));
                  EXPECT_EQ(read.CommandText, QStringLiteral("PLAY JINGLE"));

                  changed = Edit(library->findChild<QPushButton*>(QStringLiteral("cmdEdit")), [&](frmCommandEdit* editor) {
                      // Puts the focus in the name box so that one Tab reaches the type; the name
                      // itself stays, and the command is read back under it.
                      Click(editor->NameBox());
                      Key(QStringLiteral("Tab"));   // the type
                      Key(QStringLiteral("Down"));  // Program
                      Click(editor->TextBox());
                      // Selects the old text so that typing replaces it; otherwise PLAY JINGLE
                      // would remain in the command.
                      Key(QStringLiteral("ctrl+a"));
                      Type(QStringLiteral("/usr/bin/true"));
                  });
                  if (!changed || !CommandLibrary::Read(folder, QStringLiteral("Jingle Start"), read))
                      return Key(QStringLiteral("Escape"));
                  EXPECT_EQ(read.CommandType, 4);
                  EXPECT_EQ(read.CommandText, QStringLiteral("/usr/bin/true"));
                  // The second edit never touched the description, so it must survive the save.
                  EXPECT_EQ(read.Description, QStringLiteral("Starts the jingle"));

                  WhenModal([](QWidget* box) { return qobject_cast<frmGoodInputBox*>(box) != nullptr; },
                            [&](QWidget*) {
                                Key(QStringLiteral("ctrl+a"));
                                Type(QStringLiteral("Jingle Begin"));
                                Key(QStringLiteral("Return"));
                            },
                            renamed);
                  Click(library->findChild<QPushButton*>(QStringLiteral("cmdRename")));
                  (void)QTest::qWaitFor([&] { return library->List()->currentItem() &&
                                               library->List()->currentItem()->text() == QStringLiteral("Jingle Begin"); },
                                  20000);
                  // Exactly one name: the rename must not leave the old command behind.
                  EXPECT_EQ(CommandLibrary::List(folder), QStringList{QStringLiteral("Jingle Begin")});

                  Click(library->findChild<QPushButton*>(QStringLiteral("cmdDelete")));
                  (void)QTest::qWaitFor([&] { return library->List()->count() == 0; }, 10000);
                  opened = true;
                  Key(QStringLiteral("Escape"));
              },
              opened);
    QAction* entry = nullptr;
    // Matched by its text including the ampersand, so a changed label or shortcut letter ends the
    // test at the assertion below.
    for (QAction* action : window_->findChildren<QAction*>())
        if (action->text() == QStringLiteral("&Edit Commands")) entry = action;
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    EXPECT_TRUE(made);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(renamed);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(CommandLibrary::List(folder).isEmpty());
    // Comparing the whole list also shows that no other message came up, and that the question
    // used the new name.
    EXPECT_EQ(messages_, QStringList{QStringLiteral("Are you sure you want to delete the Command 'Jingle Begin'?")});
}

}  // namespace
