/*
 * Drives the dialog with real mouse and key events and lets a test compare what the grids show
 * with the other places the same data lives: the registry store, the live table HWCards and the
 * dialog's own working copy. A test usually fills the store, calls ReadProfile to carry it into
 * the table and the manager, then calls Open, and only then uses the helpers that look up widgets,
 * since those need a dialog. Cards and lines count from 1 in the helpers, while tabs and grid rows
 * count from 0. Messages gather in messages_ until a test clears them.
 */
#pragma once
// The hardware settings dialog offscreen, over a profile in the registry store, with stand-in
// card drivers, a real hardware manager and every message written down instead of shown.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <memory>

#include "hardware/tests/FakeDrivers.h"
#include "hardware/HWActionTable.h"
#include "testsupport/HardwareFixture.h"
#include "common/MessageService.h"
#include "platform/registry/Registry.h"
#include "testsupport/WindowTest.h"
#include "hardware/cHardwareManager3.h"
#include "settings/frmHardwareSettings3.h"

using Hardware3_FN::HWCards;

class HardwareSettingsFixture : public HardwareFixture {
protected:
    using Col = frmHardwareSettings3::Column;

    struct Shown {
        QString text;
        MessageService::Icon icon;
    };

    // The keys nest, so deleting Key() takes every card and line with it. LineKey(2, 5) is Key()
    // followed by \Card2\Line5.
    static QString Key() { return frmHardwareSettings3::ProfileKey(QStringLiteral("Studio A")); }
    static QString CardKey(int card) { return Key() + QStringLiteral("\\Card%1").arg(card); }
    static QString LineKey(int card, int line) { return CardKey(card) + QStringLiteral("\\Line%1").arg(line); }

    // The base goes first and the widget application must exist before a widget is built. The
    // drivers, the manager and the presenter are all registered as pointers into this fixture, so
    // TearDown has to withdraw each one.
    void SetUp() override {
        HardwareFixture::SetUp();
        EnsureWidgetApplication();
        Hardware3_FN::SetDrivers(&advantech_, &daqNavi_, &joystick_);
        // Inputs come first and outputs after them, so an Advantech card has 16 + 16 = 32 lines: 1
        // to 16 inputs, 17 to 32 outputs.
        advantech_.Features.DIChannels = 16;
        advantech_.Features.DOChannels = 16;
        joystick_.Sticks[0] = JoystickCaps{6, false};
        // No serial card of a test reaches a real port.
        for (int port = 1; port <= 16; ++port)
            manager_.SerialDeviceMap += QStringLiteral("COM%1=%2/no-such-port%1;").arg(port).arg(Root());
        manager_.SetSilent(true);
        Service<IHardwareManager3>::Set(&manager_);
        // Answering OK at once keeps a message from waiting for a click that no test would make.
        MessageService::SetPresenter([this](const MessageService::Message& message) {
            messages_.push_back({message.text, message.icon});
            return MessageService::OK;
        });
    }

    // The dialog goes first, while the manager, drivers and presenter it may use are still
    // registered. The base is torn down last, mirroring SetUp.
    void TearDown() override {
        dialog_.reset();
        MessageService::SetPresenter({});
        Service<IHardwareManager3>::Set(nullptr);
        Hardware3_FN::SetDrivers(nullptr, nullptr, nullptr);
        HardwareFixture::TearDown();
    }

    // ---- The stored profile ----

    static void StoreCard(int card, qint32 type, qint32 reference) {
        Registry::WriteLong(Registry::Hive::LocalMachine, CardKey(card), "Type", type);
        Registry::WriteLong(Registry::Hive::LocalMachine, CardKey(card), "Reference", reference);
    }
    // Writes all five values at every call, so a second call for the same line puts those left out
    // back to 0 or empty. Type and ActiveLow are not among them; StoreLineLong sets those.
    static void StoreLine(int card, int line, qint32 action, qint32 ad1 = 0, qint32 ad2 = 0,
                          const QString& description = QString(), const QString& sd1 = QString()) {
        const auto hive = Registry::Hive::LocalMachine;
        Registry::WriteLong(hive, LineKey(card, line), "Action", action);
        Registry::WriteLong(hive, LineKey(card, line), "ActionData1", ad1);
        Registry::WriteLong(hive, LineKey(card, line), "ActionData2", ad2);
        Registry::WriteString(hive, LineKey(card, line), "Description", description);
        Registry::WriteString(hive, LineKey(card, line), "StringData1", sd1);
    }
    static void StoreLineLong(int card, int line, const char* name, qint32 value) {
        Registry::WriteLong(Registry::Hive::LocalMachine, LineKey(card, line), name, value);
    }
    // The odd default keeps a value that ReadLong left untouched from passing for a stored 0.
    static qint32 StoredLong(const QString& key, const char* name, qint32 absent = -12345) {
        qint32 value = absent;
        Registry::ReadLong(Registry::Hive::LocalMachine, key, name, value);
        return value;
    }
    static QString StoredText(const QString& key, const char* name) {
        QString value;
        Registry::ReadString(Registry::Hive::LocalMachine, key, name, value);
        return value;
    }
    // The live table from the stored profile, as the program's start-up reads it.
    void ReadProfile() {
        // A failed assertion leaves this method only, not the calling test. The manager is loaded
        // second because the table must be filled before it.
        ASSERT_TRUE(Hardware3_FN::ReadHardwareSettings(Key(), true));
        manager_.LoadSettings(true);
    }

    // ---- The dialog ----

    frmHardwareSettings3& Open() {
        // The new dialog is built before the assignment destroys the old one, so references and
        // widget pointers from an earlier Open are dead afterwards.
        dialog_ = std::make_unique<frmHardwareSettings3>(&manager_, nullptr, Key());
        dialog_->SetEnableOrvaneSettings(false);
        dialog_->SetEnableOrvaneNetworkSettings(true);
        // Focus checks need an active window, and the events have to be worked off before the
        // first click.
        dialog_->show();
        dialog_->activateWindow();
        QApplication::processEvents();
        return *dialog_;
    }
    frmHardwareSettings3& Dialog() { return *dialog_; }

    // With a card number the name gets it as a suffix: "gridUsage" and 2 look for "gridUsage2".
    // Card 0 means the name stands as it is. A wrong name or class records a failure and gives
    // null.
    template <class T>
    T* Child(const char* name, int card = 0) {
        const QString full = card == 0 ? QString::fromLatin1(name) : QString::fromLatin1(name) + QString::number(card);
        T* child = dialog_->findChild<T*>(full);
        EXPECT_NE(child, nullptr) << qPrintable(full);
        return child;
    }
    QTableWidget* Grid(int card) { return Child<QTableWidget>("gridUsage", card); }
    QComboBox* TypeList(int card) { return Child<QComboBox>("comboCardType", card); }
    QComboBox* Options(int card) { return Child<QComboBox>("comboOptions", card); }
    QLineEdit* InfoBox(int card) { return Child<QLineEdit>("txtInfo", card); }
    QLineEdit* DescriptionBox(int card) { return Child<QLineEdit>("txtDescription", card); }
    QLineEdit* ReferenceBox(int card) { return Child<QLineEdit>("txtReference", card); }
    QComboBox* PortList(int card) { return Child<QComboBox>("comboCommPort", card); }
    QComboBox* DeviceList(int card) { return Child<QComboBox>("comboCardName", card); }

    // Line count of a card's grid.
    int Lines(int card) { return Grid(card)->rowCount(); }
    // A cell without an item reads as empty text, just like an item with no text.
    QString Cell(int card, int line, int col) {
        const QTableWidgetItem* item = Grid(card)->item(line - 1, col);
        return item ? item->text() : QString();
    }
    // Edits show here at once and reach HWCards only with Apply. The index is the line number
    // itself, without the shift to rows.
    const HWLineInfo& Local(int card, int line) { return dialog_->LocalCard(card).Lines[line]; }

    void ShowTab(int card) {
        QTabBar* bar = Child<QTabWidget>("tbsSettings")->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(card - 1).center());
        ASSERT_EQ(Child<QTabWidget>("tbsSettings")->currentIndex(), card - 1);
    }
    QPoint CellCentre(int card, int line, int col) {
        QTableWidget* grid = Grid(card);
        // The rectangle is in viewport coordinates, so the cell is scrolled into view before its
        // place is taken.
        grid->scrollToItem(grid->item(line - 1, col));
        return grid->visualRect(grid->model()->index(line - 1, col)).center();
    }
    void Click(int card, int line, int col, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = {}) {
        ShowTab(card);
        QTest::mouseClick(Grid(card)->viewport(), button, modifiers, CellCentre(card, line, col));
        QApplication::processEvents();
    }
    // Presses on one cell and lets go on another, as a drag over the lines between.
    void Drag(int card, int fromLine, int toLine, int col, int toCol = -1) {
        // Finding the second cell may scroll the grid, so both cells have to fit into the view
        // together or the first point no longer lies on its cell. A toCol below 0 stays in the
        // starting column.
        ShowTab(card);
        QWidget* viewport = Grid(card)->viewport();
        const QPoint from = CellCentre(card, fromLine, col);
        const QPoint to = CellCentre(card, toLine, toCol < 0 ? col : toCol);
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        QTest::mouseMove(viewport, to);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
        QApplication::processEvents();
    }
    // Picks an entry of the dropped-down option list with the mouse.
    void Choose(int card, const QString& text) {
        QComboBox* list = Options(card);
        ASSERT_TRUE(list->isVisible()) << qPrintable(text);
        const int position = list->findText(text);
        ASSERT_GE(position, 0) << qPrintable(text);
        // The list may have been opened with its popup down or up; a click needs it down. Clicking
        // the entry counts as the user's choice, whereas setting the index from code would not
        // emit activated.
        if (!list->view()->isVisible()) list->showPopup();
        QAbstractItemView* view = list->view();
        const QModelIndex index = view->model()->index(position, 0);
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        QApplication::processEvents();
    }
    QStringList Entries(int card) {
        QStringList entries;
        for (int i = 0; i < Options(card)->count(); ++i) entries << Options(card)->itemText(i);
        return entries;
    }
    // Selects a type by keys on the type list, as the operator would.
    void ChooseType(int card, const QString& text) {
        ShowTab(card);
        QComboBox* list = TypeList(card);
        list->setFocus();
        const int target = list->findText(text);
        ASSERT_GE(target, 0);
        // From no selection, Home gives the arrow keys a place to start. Each key moves one entry,
        // so the types in between are selected for a moment as well and the dialog reacts to them.
        if (list->currentIndex() < 0) QTest::keyClick(list, Qt::Key_Home);
        while (list->currentIndex() < target) QTest::keyClick(list, Qt::Key_Down);
        while (list->currentIndex() > target) QTest::keyClick(list, Qt::Key_Up);
        QApplication::processEvents();
    }
    void PressButton(const char* name) {
        QTest::mouseClick(Child<QPushButton>(name), Qt::LeftButton);
        QApplication::processEvents();
    }
    QStringList MessageTexts() const {
        QStringList texts;
        for (const Shown& shown : messages_) texts << shown.text;
        return texts;
    }
    // Every text of the three grids, as the operator sees them.
    QStringList GridTexts() {
        // Hidden columns are included, because the cells are read from the items and not from the
        // screen. Two equal lists therefore mean equal types, row counts and texts on all three
        // cards.
        QStringList texts;
        for (int card = 1; card <= 3; ++card) {
            texts << QStringLiteral("card %1: %2 rows, type %3").arg(card).arg(Lines(card)).arg(TypeList(card)->currentText());
            for (int line = 1; line <= Lines(card); ++line) {
                QStringList row;
                for (int col = 0; col < Col::ColumnCount; ++col) row << Cell(card, line, col);
                texts << row.join('|');
            }
        }
        return texts;
    }

    // Members are destroyed from the bottom up, so the dialog goes before the manager and the
    // drivers.
    FakeAdvantech advantech_;
    FakeDAQNavi daqNavi_;
    FakeJoystick joystick_;
    cHardwareManager3 manager_;
    std::vector<Shown> messages_;
    std::unique_ptr<frmHardwareSettings3> dialog_;
};
