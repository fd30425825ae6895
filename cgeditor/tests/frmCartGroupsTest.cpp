// The cart group dialog on the editor's splits of a two-split settings folder, offscreen:
// edits, OK against golden files, Cancel, a write that fails, and changes another program
// saved while the dialog was open.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <map>
#include <QDir>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QFileInfo>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "cgeditor/EditorSplits.h"
#include "common/MessageService.h"
#include "platform/playout/PlaySysGeneral.h"
#include "testsupport/ProcessStateGuard.h"
#include "testsupport/Screenshots.h"
#include "testsupport/TempRoot.h"
#include "common/Tools4_Common.h"
#include "testsupport/WindowTest.h"
#include "common/cartgroups/CartGroupSaveSet.h"
#include "common/cartgroups/cCartGroups.h"
#include "common/widgets/frmCartGroups.h"

namespace {

QByteArray Read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().replace("\r\n", "\n");
}

void Write(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

class CartGroupsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Offscreen, the dialog is on the smallest screen stations use.
        EnsureWidgetApplication("orvane_cgeditor_test", QSize(1000, 650));
        folder_ = root_.path() + QStringLiteral("/Settings Folder");
        ASSERT_TRUE(QDir().mkpath(folder_));
        ProfileDataFolder = folder_;
        MessageService::SetPresenter([this](const MessageService::Message& message) {
            messages_ << message.text;
            return answer_;
        });
    }

    void MakeFolder(int splits) {
        Write(folder_ + "/Settings.ini", "[General]\r\nNumberSplits=" +
                                             QByteArray::number(splits) + "\r\n");
        Write(folder_ + "/CartGroups.ini",
              "[General]\r\nReloadNeeded=0\r\n[CartGroupRanges]\r\nName2=Promos\r\n"
              "[CartGroup1]\r\nName=Jingles\r\n[CartGroup2]\r\nName=Weather\r\n"
              "SelectionMode=1\r\nRequiredLengthms=30000\r\n");
        for (int s = 1; s <= splits; ++s) {
            Write(folder_ + QStringLiteral("/Split%1.ini").arg(s),
                  "[General]\r\nSplitName=" +
                      QStringLiteral("Region %1 North").arg(s).toUtf8() + "\r\n");
            Write(folder_ + QStringLiteral("/SplitCartGroups%1.ini").arg(s),
                  "[General]\r\nReloadNeeded=0\r\n[CartGroup1]\r\nLastItemPlayed=2\r\n"
                  "HDReference1=" + QByteArray::number(100 * s + 1) + "\r\nHDReference2=" +
                      QByteArray::number(100 * s + 2) + "\r\n[CartGroup2]\r\nLastItemPlayed=1\r\n"
                      "HDReference1=" + QByteArray::number(100 * s + 7) + "\r\nHDReference2=" +
                      QByteArray::number(100 * s + 8) + "\r\n");
        }
    }

    std::unique_ptr<frmCartGroups> Open() {
        splits_ = std::make_unique<CGEditor::cSplits>();
        splits_->SetCartStore(store_);
        splits_->SetProfileFolder(ProfileDataFolder);
        EXPECT_TRUE(splits_->LoadProfile(QStringLiteral("Profile1")));
        auto dialog = std::make_unique<frmCartGroups>(*splits_);
        dialog->show();
        return dialog;
    }

    static void Select(frmCartGroups& dialog, const QString& key) {
        QTreeWidgetItem* node = dialog.Node(key);
        ASSERT_NE(node, nullptr);
        dialog.treeGroups->setCurrentItem(node);
    }
    static void Add(frmCartGroups& dialog, int split, const QString& cart) {
        dialog.txtAddHDRef[split]->setText(cart);
        dialog.cmdAddHD[split]->click();
    }
    static QStringList Entries(frmCartGroups& dialog, int split) {
        QStringList texts;
        for (int i = 0; i < dialog.listHDItems[split]->count(); ++i)
            texts << dialog.listHDItems[split]->item(i)->text();
        return texts;
    }
    QStringList Files() const {
        return QStringList{"CartGroups.ini", "SplitCartGroups1.ini", "SplitCartGroups2.ini"};
    }

    ProcessStateGuard state_;
    TempRoot root_;
    QString folder_;
    QStringList messages_;
    MessageService::Answer answer_ = MessageService::OK;
    std::unique_ptr<CGEditor::cSplits> splits_;
    std::shared_ptr<PlaySysGeneral> playout_;
    PlaySysAudioPtr store_;
};

TEST_F(CartGroupsDialogTest, EditsThenOkWriteTheGoldenFiles) {
    MakeFolder(2);
    auto dialog = Open();
    EXPECT_EQ(dialog->lblSplitName[1]->text(), "Region 1 North");
    EXPECT_EQ(dialog->lblSplitName[2]->text(), "Region 2 North");
    EXPECT_EQ(dialog->Node("g1")->text(0), "(1) Jingles");
    EXPECT_EQ(dialog->Node("g17")->text(0), "(17) <No Title>");
    EXPECT_EQ(Entries(*dialog, 1), QStringList({"101", "102"}));

    // Group 1: add two carts in split 1 (a typed 0 adds nothing), move the last one up,
    // remove the first cart of split 2.
    Add(*dialog, 1, "0");
    Add(*dialog, 1, "00042");
    Add(*dialog, 1, "103");
    EXPECT_EQ(Entries(*dialog, 1), QStringList({"101", "102", "00042", "103"}));
    dialog->listHDItems[1]->setCurrentRow(3);
    dialog->cmdMoveHDUp[1]->click();
    dialog->listHDItems[1]->setCurrentRow(0);
    dialog->cmdMoveHDDown[1]->click();
    EXPECT_EQ(Entries(*dialog, 1), QStringList({"102", "101", "103", "00042"}));
    dialog->listHDItems[2]->setCurrentRow(0);
    dialog->cmdRemoveHD[2]->click();
    EXPECT_EQ(dialog->txtAddHDRef[2]->text(), "201");
    EXPECT_EQ(Entries(*dialog, 2), QStringList({"202"}));
    EXPECT_FALSE(dialog->cmdMoveHDUp[2]->isEnabled());

    // Group 5 gets a name, carts, random play, mute and a stretch; group 2 stays as it was.
    Select(*dialog, "g5");
    EXPECT_EQ(dialog->CurrentGroup(), 5);
    dialog->txtGroupName->setText("  Traffic  ");
    dialog->optPlayRandom->setChecked(true);
    dialog->chkMuteSource->setChecked(true);
    dialog->chkRequiredLength->setChecked(true);
    dialog->txtRequiredLength->setText("29.5");
    Add(*dialog, 2, "501");
    EXPECT_EQ(dialog->Node("g5")->text(0), "(5) Traffic");

    // A range gets a new name.
    Select(*dialog, "r1");
    EXPECT_EQ(dialog->CurrentRange(), 1);
    EXPECT_EQ(dialog->CurrentGroup(), 0);
    dialog->txtRangeName->setText("Station IDs");

    dialog->cmdOK->click();
    EXPECT_TRUE(dialog->Saved());
    EXPECT_EQ(messages_,
              QStringList{"Your Cart Groups have been written to the Orvane Network Configuration"});
    for (const QString& name : Files()) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray golden = Read(QStringLiteral(ORVANE_TEST_DATA "/golden/") + name);
        ASSERT_FALSE(golden.isEmpty());
        EXPECT_EQ(Read(folder_ + "/" + name).toStdString(), golden.toStdString());
    }
}

// The list makes its first row current, unselected, when it takes the focus; a click on that
// row then selects it without changing the current row, and must still offer Remove and Move.
TEST_F(CartGroupsDialogTest, AClickOnTheCurrentRowOffersItsButtons) {
    MakeFolder(2);
    auto dialog = Open();
    QListWidget* list = dialog->listHDItems[1];
    const struct {
        int row;
        bool up, down;
    } cases[] = {{0, false, true}, {1, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        list->clearSelection();
        list->setCurrentRow(c.row, QItemSelectionModel::NoUpdate);
        EXPECT_FALSE(dialog->cmdRemoveHD[1]->isEnabled());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualItemRect(list->item(c.row)).center());
        ASSERT_TRUE(list->item(c.row)->isSelected());
        EXPECT_TRUE(dialog->cmdRemoveHD[1]->isEnabled());
        EXPECT_EQ(dialog->cmdMoveHDUp[1]->isEnabled(), c.up);
        EXPECT_EQ(dialog->cmdMoveHDDown[1]->isEnabled(), c.down);
    }
    dialog->cmdRemoveHD[1]->click();
    EXPECT_EQ(Entries(*dialog, 1), QStringList{"101"});
}

// The stretch length is the number the box begins with, written back as that number when the
// box loses the focus; the group keeps it.
TEST_F(CartGroupsDialogTest, TheStretchLengthIsTheNumberTheBoxBeginsWith) {
    MakeFolder(2);
    auto dialog = Open();
    const struct {
        const char *typed, *shown;
    } cases[] = {{"29.5", "29.5"}, {"29.3", "29.3"}, {"007", "7"},   {"12a", "12"},
                 {"1.2.3", "1.2"}, {" 45", "45"},     {"", "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Select(*dialog, "g5");
        dialog->chkRequiredLength->setChecked(true);
        dialog->txtRequiredLength->setText(c.typed);
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(dialog->txtRequiredLength, &out);
        EXPECT_EQ(dialog->txtRequiredLength->text(), c.shown);
        Select(*dialog, "g2");
        Select(*dialog, "g5");
        // A length of 0 is no stretch: the box is offered with its usual 10 seconds.
        EXPECT_EQ(dialog->txtRequiredLength->text(), QString(c.shown) == "0" ? "10" : c.shown);
    }
}

TEST_F(CartGroupsDialogTest, CancelWritesNothing) {
    MakeFolder(2);
    std::map<QString, QByteArray> before;
    for (const QString& name : Files()) before[name] = Read(folder_ + "/" + name);
    auto dialog = Open();
    Add(*dialog, 1, "999");
    dialog->txtGroupName->setText("Changed");
    dialog->cmdCancel->click();
    EXPECT_FALSE(dialog->Saved());
    EXPECT_TRUE(messages_.isEmpty());
    for (const QString& name : Files()) EXPECT_EQ(Read(folder_ + "/" + name), before[name]);
}

TEST_F(CartGroupsDialogTest, AFailedWriteIsShownWithItsFileInsteadOfSuccess) {
    MakeFolder(2);
    // A folder in the file's place: the write fails for any user, root included.
    ASSERT_TRUE(QFile::remove(folder_ + "/SplitCartGroups2.ini"));
    ASSERT_TRUE(QDir().mkdir(folder_ + "/SplitCartGroups2.ini"));
    auto dialog = Open();
    Add(*dialog, 2, "777");
    QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    dialog->cmdOK->click();
    QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ExeOwner);
    EXPECT_FALSE(dialog->Saved());
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_EQ(messages_.size(), 1);
    EXPECT_TRUE(messages_[0].startsWith("Your Cart Groups could not be written to:"));
    EXPECT_TRUE(messages_[0].contains("SplitCartGroups2.ini"));
    EXPECT_FALSE(messages_[0].contains("have been written"));
}

// Another program saves while the dialog is open: what only it changed is kept, what only
// the dialog changed is saved, and what both changed is the operator's choice.
TEST_F(CartGroupsDialogTest, ChangesAnotherProgramSavedMeanwhileAreNeverLostSilently) {
    const struct {
        const char* name;
        MessageService::Answer answer;
        bool saved;
        QStringList group1Split1;
    } cases[] = {
        {"Yes keeps the dialog's version of a group both changed", MessageService::Yes, true,
         {"101", "102", "111"}},
        {"No keeps the other program's version", MessageService::No, true, {"101", "555"}},
        {"Cancel goes back and writes nothing", MessageService::Cancel, false, {"101", "555"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.clear();
        MakeFolder(2);
        auto dialog = Open();
        Add(*dialog, 1, "111");  // group 1, also changed by the other program
        Select(*dialog, "g4");
        Add(*dialog, 2, "444");  // group 4, changed here only

        {  // the other program: group 1 and group 3 of split 1, and group 3's name
            CGEditor::cSplits other;
            other.SetProfileFolder(ProfileDataFolder);
            ASSERT_TRUE(other.LoadProfile(QStringLiteral("Profile1")));
            other.SplitCartGroup(1, 1)->HDReferences = QStringList{"101", "555"};
            other.SplitCartGroup(1, 3)->HDReferences = QStringList{"333"};
            other.CartGroups()->CartGroup(3)->GroupName = "News";
            ASSERT_TRUE(other.WriteSplitCartGroups(1, true));
            ASSERT_TRUE(other.CartGroups()->WriteCartGroupInfo(true));
        }

        answer_ = c.answer;
        dialog->cmdOK->click();
        EXPECT_EQ(dialog->Saved(), c.saved);
        ASSERT_FALSE(messages_.isEmpty());
        EXPECT_TRUE(messages_[0].contains("Groups: 1, 3")) << messages_[0].toStdString();
        EXPECT_TRUE(messages_[0].contains("You changed some of them too:\n\nGroups: 1"))
            << messages_[0].toStdString();

        CGEditor::cSplits stored;
        stored.SetProfileFolder(ProfileDataFolder);
        ASSERT_TRUE(stored.LoadProfile(QStringLiteral("Profile1")));
        EXPECT_EQ(stored.SplitCartGroup(1, 1)->HDReferences, c.group1Split1);
        EXPECT_EQ(stored.SplitCartGroup(1, 3)->HDReferences, QStringList{"333"});
        EXPECT_EQ(stored.CartGroups()->CartGroup(3)->GroupName, "News");
        EXPECT_EQ(stored.SplitCartGroup(2, 4)->HDReferences,
                  c.saved ? QStringList{"444"} : QStringList{});
        if (!c.saved) {
            // Still open on the operator's edits; a second OK asks again.
            answer_ = MessageService::Yes;
            messages_.clear();
            dialog->cmdOK->click();
            EXPECT_TRUE(dialog->Saved());
        }
    }
}

// OK killed at any moment while it writes the twelve splits' files and the definitions: read
// again, the files hold the save whole or not at all.
TEST_F(CartGroupsDialogTest, AKilledSaveLeavesTheFilesAllOldOrAllNew) {
    MakeFolder(12);
    std::mt19937 random(20261219);
    int before = 0, after = 0;
    // How long an OK takes here, from a first one left to its end: the kills fall within it.
    qint64 whole = 0;
    for (int round = 1; round <= 60; ++round) {
        const QString cart = QString::number(9000 + round);
        {
            auto dialog = Open();
            Select(*dialog, "g3");
            dialog->txtGroupName->setText(QStringLiteral("Round %1").arg(round));
            for (int s = 1; s <= 12; ++s) Add(*dialog, s, cart);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                dialog->cmdOK->click();
                ::_exit(dialog->Saved() ? 0 : 1);
            }
            // A third of the kills wait for the save's note to appear, and so fall inside it; a
            // third for the note to go again, after the save has landed; the others fall at a
            // random moment. So both ends are seen on any machine.
            const QString note = folder_ + "/" + CartGroupSaveSet::NoteName;
            const auto killWhen = [&](const std::function<bool()>& due) {
                while (::waitpid(child, nullptr, WNOHANG) == 0) {
                    if (due()) {
                        ::kill(child, SIGKILL);
                        ::waitpid(child, nullptr, 0);
                        return;
                    }
                    ::usleep(100);
                }
            };
            if (round == 1) {
                QElapsedTimer clock;
                clock.start();
                ::waitpid(child, nullptr, 0);
                whole = std::max<qint64>(clock.nsecsElapsed() / 1000, 1000);
            } else if (round % 3 == 0) {
                killWhen([&] { return QFileInfo::exists(note); });
            } else if (round % 3 == 1) {
                bool seen = false;
                killWhen([&] { return (seen = seen || QFileInfo::exists(note)) && !QFileInfo::exists(note); });
            } else {
                ::usleep(useconds_t(random() % (whole + whole / 4)));
                ::kill(child, SIGKILL);
                ::waitpid(child, nullptr, 0);
            }
        }
        // What a program that starts now reads.
        CGEditor::cSplits read;
        read.SetProfileFolder(ProfileDataFolder);
        ASSERT_TRUE(read.LoadProfile(QStringLiteral("Profile1")));
        int holding = 0;
        for (int s = 1; s <= 12; ++s)
            if (read.SplitCartGroup(qint16(s), 3)->HDReferences.contains(cart)) ++holding;
        const bool named = read.CartGroups()->CartGroup(3)->GroupName == QStringLiteral("Round %1").arg(round);
        ASSERT_TRUE((holding == 0 && !named) || (holding == 12 && named))
            << "round " << round << ": " << holding << " splits new, name new " << named;
        ++(named ? after : before);
        ASSERT_FALSE(QFileInfo::exists(folder_ + "/CartGroups.saving")) << "round " << round;
        EXPECT_TRUE(QDir(folder_).entryList({".*.kept"}, QDir::Files | QDir::Hidden).isEmpty()) << "round " << round;
    }
    RecordProperty("kept old", before);
    RecordProperty("saved", after);
    EXPECT_GT(before, 0);
    EXPECT_GT(after, 0);
}

TEST_F(CartGroupsDialogTest, ScreenshotsWithTwoAndTwelveSplits) {
    // Carts with titles of the length stations give them, so each column holds real lines.
    playout_ = std::make_shared<PlaySysGeneral>();
    ASSERT_TRUE(playout_->Open(QStringLiteral("Profile1"), 0xFFFF));
    ASSERT_TRUE(playout_->LoadSettings(PlaySysGeneral::GroupCartStore));
    store_ = playout_->PlaySysAudio();
    const QStringList titles = {"Bakery Morning Offer 30s", "Garden Centre Spring Sale",
                                "Hills Weather Sponsor 20s", "Motor Show Weekend 30s"};
    for (int s = 1; s <= frmCartGroups::kMaxSplits; ++s) {
        for (const int c : {1, 2, 7, 8}) {
            HDItem cart;
            cart.SetTitle(titles[(s + c) % titles.size()]);
            cart.SetExtro(1, 30);
            ASSERT_TRUE(store_->SaveItem(QString::number(100 * s + c), cart,
                                            HDItem::PartTexts | HDItem::PartAudio));
        }
    }
    HDItem longCart;
    longCart.SetTitle("Northern Hills Regional Weather Sponsorship Spring Campaign Version B");
    ASSERT_TRUE(store_->SaveItem("999", longCart, HDItem::PartTexts));

    for (const int splits : {2, 12}) {
        SCOPED_TRACE(splits);
        MakeFolder(splits);
        auto dialog = Open();
        for (int s = 1; s <= splits; ++s) EXPECT_EQ(Entries(*dialog, s).size(), 2);
        // Every cart line is whole in its column: its text and the item's margins fit the
        // list's viewport.
        for (int s = 1; s <= splits; ++s) {
            QListWidget* list = dialog->listHDItems[s];
            const QFontMetrics metrics(list->font());
            const int margins =
                2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
            for (int i = 0; i < list->count(); ++i) {
                const QString text = list->item(i)->text();
                EXPECT_TRUE(text.contains(titles[(s + (i ? 2 : 1)) % titles.size()]))
                    << text.toStdString();
                EXPECT_LE(metrics.horizontalAdvance(text) + margins, list->viewport()->width())
                    << "split " << s << ": " << text.toStdString();
            }
            EXPECT_FALSE(list->horizontalScrollBar()->isVisible()) << "split " << s;
        }
        EXPECT_EQ(dialog->hscrollCartGroups->isVisible(), splits >= 5);
        ASSERT_EQ(dialog->screen()->availableGeometry().size(), QSize(1000, 650));
        ASSERT_LE(dialog->width(), 1000);
        ASSERT_LE(dialog->height() + 40, 650);
        EXPECT_TRUE(TestSupport::SaveOnScreen(
            *dialog, nullptr,
            TestSupport::ShotPath(QStringLiteral("frmCartGroups_%1splits_1000x650.png").arg(splits)),
            QColor(0, 84, 130)));

        // A line longer than its column is cut in the list, whole in the item and its tool
        // tip, and never scrolls the column sideways.
        QListWidget* list = dialog->listHDItems[1];
        Add(*dialog, 1, "999");
        QApplication::processEvents();
        QListWidgetItem* added = list->item(list->count() - 1);
        ASSERT_TRUE(added->text().startsWith("999-Northern Hills")) << added->text().toStdString();
        EXPECT_GT(QFontMetrics(list->font()).horizontalAdvance(added->text()),
                  list->viewport()->width());
        EXPECT_EQ(added->toolTip(), added->text());
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
        EXPECT_LE(list->visualItemRect(added).width(), list->viewport()->width());
        dialog->close();
    }
}

}  // namespace
