/*
 * Runs the ControlUtilities helpers for text boxes, list lookups and window placement on real Qt
 * widgets. One QApplication serves the whole suite, while each test starts with an empty in-memory
 * map as its placement store. SetUp hands ControlUtilities a reader and a writer over that map, so
 * a placement saved by a test can be checked as text, or replaced by hand through Stored(), before
 * it is restored.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSpinBox>
#include <QWidget>
#include <memory>

#include "platform/controls/ControlUtilities.h"
#include "testsupport/ProcessStateGuard.h"

namespace {

// The store callbacks capture `this`, so they are valid only while the fixture of the running test
// exists.
class Controls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt reads the platform name when QApplication is constructed, so this must come first. A
        // value already in the environment is kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps references to argc and argv for its whole life, so they are static
        // rather than locals of this function.
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
    }
    void SetUp() override {
        ControlUtilities::SetPlacementStore(
            [this](const QString& key, const QString& value, QString& text) {
                const auto it = store_.find(key + QLatin1Char('\\') + value);
                // A missing entry is reported by false and leaves `text` untouched, which differs
                // from an entry that holds an empty string.
                if (it == store_.end()) return false;
                text = *it;
                return true;
            },
            [this](const QString& key, const QString& value, const QString& text) {
                store_[key + QLatin1Char('\\') + value] = text;
                return true;
            });
    }

    const QString key = QStringLiteral("Software\\Halvane\\Orvane Network v4");
    // Builds the same joined key as the callbacks. Because operator[] inserts, merely calling this
    // creates an empty entry.
    QString& Stored() { return store_[key + QStringLiteral("\\WindowPlacement")]; }

private:
    static QApplication* app_;
    QMap<QString, QString> store_;
    ProcessStateGuard state_;
};

QApplication* Controls::app_ = nullptr;

}  // namespace

TEST_F(Controls, EnableTextBoxGreysTheBackgroundOfADisabledBox) {
    QLineEdit box;
    // Taken before the first call, so the later comparisons are against the application's colours
    // and not against a palette the helper has changed.
    const QPalette standard = QApplication::palette(&box);
    ControlUtilities::EnableTextBox(&box, false);
    EXPECT_FALSE(box.isEnabled());
    EXPECT_EQ(box.palette().color(QPalette::Disabled, QPalette::Base),
              standard.color(QPalette::Button));
    ControlUtilities::EnableTextBox(&box, true);
    EXPECT_TRUE(box.isEnabled());
    EXPECT_EQ(box.palette().color(QPalette::Active, QPalette::Base),
              standard.color(QPalette::Base));
    ControlUtilities::EnableTextBox(nullptr, true);
}

TEST_F(Controls, SelectAllTextSelectsTheWholeTextOfEachKindOfBox) {
    QLineEdit line("10:00");
    QPlainTextEdit plain("two\nlines");
    QSpinBox spin;
    spin.setValue(42);
    QComboBox combo;
    combo.setEditable(true);
    combo.setEditText("Split 1");
    QWidget none;
    ControlUtilities::SelectAllText(&line);
    ControlUtilities::SelectAllText(&plain);
    ControlUtilities::SelectAllText(&spin);
    ControlUtilities::SelectAllText(&combo);
    // A widget without text and a null pointer must both be accepted; the calls just have to
    // return.
    ControlUtilities::SelectAllText(&none);
    ControlUtilities::SelectAllText(nullptr);
    EXPECT_EQ(line.selectedText(), "10:00");
    // QTextCursor::selectedText gives a paragraph separator, U+2029, where the text had a line
    // feed.
    EXPECT_EQ(plain.textCursor().selectedText(), QStringLiteral("two") + QChar(0x2029) + "lines");
    // QSpinBox keeps its line edit protected, so it is reached as a child object.
    EXPECT_EQ(spin.findChild<QLineEdit*>()->selectedText(), "42");
    EXPECT_EQ(combo.lineEdit()->selectedText(), "Split 1");
}

TEST_F(Controls, ListIndexOfItemDataFindsTheFirstEqualEntry) {
    QComboBox combo;
    // An entry without data converts to 0, so the lookup for 0 below passes only if missing data
    // is told apart from a stored 0.
    combo.addItem("none");
    combo.addItem("ten", 10);
    combo.addItem("text", "20");
    combo.addItem("twenty", 20);
    combo.addItem("twenty again", 20);
    QListWidget list;
    for (const int value : {7, 8, 8}) {
        auto* item = new QListWidgetItem(QString::number(value), &list);
        item->setData(Qt::UserRole, value);
    }
    EXPECT_EQ(ControlUtilities::ListIndexOfItemData(&combo, 10), 1);
    EXPECT_EQ(ControlUtilities::ListIndexOfItemData(&combo, 20), 2);  // "20" reads as 20
    EXPECT_EQ(ControlUtilities::ListIndexOfItemData(&combo, 0), -1);  // no data is not 0
    EXPECT_EQ(ControlUtilities::ListIndexOfItemData(&list, 8), 1);
    EXPECT_EQ(ControlUtilities::ListIndexOfItemData(&list, 9), -1);
    // The cast picks the combo box overload; a bare nullptr would fit the list overload as well.
    EXPECT_EQ(ControlUtilities::ListIndexOfItemData(static_cast<QComboBox*>(nullptr), 1), -1);
}

TEST_F(Controls, WindowPlacementRoundTripsThroughTheStore) {
    QWidget saved;
    saved.setGeometry(100, 120, 400, 300);
    ASSERT_TRUE(ControlUtilities::SaveWindowPlacement(&saved, key));
    // The fields are state, left, top, width and height; state 0 is normal, 1 minimised and 2
    // maximised.
    EXPECT_EQ(Stored(), "0,100,120,400,300");
    QWidget restored;
    restored.setWindowState(Qt::WindowMaximized);
    ASSERT_TRUE(ControlUtilities::RestoreWindowPlacement(&restored, key));
    EXPECT_EQ(restored.geometry(), QRect(100, 120, 400, 300));
    EXPECT_FALSE(restored.isMaximized());

    saved.setWindowState(Qt::WindowMaximized);
    ASSERT_TRUE(ControlUtilities::SaveWindowPlacement(&saved, key));
    // The normal geometry is stored even while maximised, so the window can later go back to 400
    // by 300.
    EXPECT_TRUE(Stored().startsWith("2,100,120,400,300")) << Stored().toStdString();
    QWidget maximised;
    ASSERT_TRUE(ControlUtilities::RestoreWindowPlacement(&maximised, key));
    EXPECT_TRUE(maximised.isMaximized());

    Stored() = "1,10,20,300,200";  // minimised comes back normal
    ASSERT_TRUE(ControlUtilities::RestoreWindowPlacement(&maximised, key));
    EXPECT_FALSE(maximised.isMaximized());
    EXPECT_FALSE(maximised.isMinimized());
    EXPECT_EQ(maximised.geometry(), QRect(10, 20, 300, 200));
}

TEST_F(Controls, UnusableStoredPlacementsLeaveTheWindowAlone) {
    QWidget window;
    // Must run before the first Stored() call, which would turn the absent entry into an empty
    // one.
    EXPECT_FALSE(ControlUtilities::RestoreWindowPlacement(&window, key));  // nothing stored
    window.setGeometry(5, 6, 200, 100);
    const char* bad[] = {"",
                         "1,2,3",
                         "0,a,0,10,10",
                         "3,0,0,10,10",
                         "0,0,0,0,10",
                         "0,0,0,10,99999",
                         "0,99999,0,10,10",
                         "0,0,0,10,10,0",
                         "-1,0,0,10,10"};
    for (const char* text : bad) {
        Stored() = QString::fromLatin1(text);
        EXPECT_FALSE(ControlUtilities::RestoreWindowPlacement(&window, key)) << text;
        EXPECT_EQ(window.geometry(), QRect(5, 6, 200, 100)) << text;
    }
    // One overlong run of digits, without separators, is refused too.
    Stored() = QString(200, QLatin1Char('1'));
    EXPECT_FALSE(ControlUtilities::RestoreWindowPlacement(&window, key));
    EXPECT_FALSE(ControlUtilities::RestoreWindowPlacement(nullptr, key));

    // With empty callbacks, saving and restoring both report false instead of calling an empty
    // function.
    ControlUtilities::SetPlacementStore({}, {});
    EXPECT_FALSE(ControlUtilities::SaveWindowPlacement(&window, key));
    EXPECT_FALSE(ControlUtilities::RestoreWindowPlacement(&window, key));
}

TEST_F(Controls, APlacementOffEveryScreenMovesOntoThePrimaryScreen) {
    const QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_NE(primary, nullptr);
    // 30000 is an accepted coordinate, unlike 99999 above, so the placement is used: its size is
    // kept and only its position is replaced.
    Stored() = "0,30000,30000,300,200";
    QWidget window;
    ASSERT_TRUE(ControlUtilities::RestoreWindowPlacement(&window, key));
    EXPECT_EQ(window.geometry(), QRect(primary->availableGeometry().topLeft(), QSize(300, 200)));
}
