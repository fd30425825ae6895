// The processor's main window on a desktop with a window manager, attended, worked as an
// operator works it: the list loaded from a CSV file and a range of carts through the pad's
// own dialogs, and the kill date chosen with the date picker. Pictures of each step are left
// in the build's screenshots folder.
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <functional>

#include "testsupport/DesktopSession.h"
#include "common/MessageService.h"
#include "testsupport/ModalWait.h"
#include "tools/processor/tests/ProcessorFixture.h"
#include "testsupport/Screenshots.h"
#include "testsupport/WindowTest.h"
#include "common/widgets/frmDatePicker.h"
#include "tools/processor/frmMain.h"
#include "platform/controls/uHoverButton.h"
#include "common/widgets/uPad.h"

using namespace processor;

namespace {

bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return true;
}

}  // namespace

class ProcessorDesktopTest : public ProcessorFixture {
protected:
    void SetUp() override {
        QString error;
        desktop_ = DesktopSession::Shared(&error);
        ASSERT_NE(desktop_, nullptr) << error.toStdString();
        EnsureWidgetApplication();
        ProcessorFixture::SetUp();
        MessageService::SetPresenter([this](const MessageService::Message& m) {
            shown_ << m.text;
            return answer_;
        });
        const QString tone = MakeTone("tone.wav", 3.0, 1);
        for (int cart : {801, 802, 803, 806}) MakeCart(cart, tone, 3.0);
        window_ = std::make_unique<frmMain>();
        window_->Pad()->SetCartStore(store_);
        window_->show();
        ASSERT_TRUE(WaitFor([this] { return window_->isActiveWindow(); })) << "the window manager gave no focus";
    }
    void TearDown() override {
        window_.reset();
        MessageService::SetPresenter({});
    }

    void Xdotool(const QStringList& arguments) { desktop_->Run(QStringLiteral("xdotool"), arguments); }
    // A click where the operator sees the widget.
    void Click(QWidget* widget) {
        ASSERT_TRUE(widget && widget->isVisible());
        // A check box or option takes clicks on its box and caption only, at its left.
        const bool box = qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget);
        const QPoint at = widget->mapToGlobal(box ? QPoint(8, widget->height() / 2) : widget->rect().center());
        Xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
        QThread::msleep(100);
        Xdotool({"click", "1"});
        Settle();
    }
    // The window takes what the desktop sent it.
    static void Settle() {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 400) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(10);
        }
    }
    void Type(const QString& text) { Xdotool({"type", "--delay", "30", text}); }
    void Key(const QString& keys) { Xdotool({"key", keys}); }

    // "Load List..." and the file typed into its dialog.
    void LoadList(const QString& file, bool& acted) {
        TestSupport::WhenModal([](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; },
                               [this, file](QWidget*) {
                                   Type(file);
                                   Key("Return");
                               },
                               acted, 300);
        Click(window_->Pad()->findChild<uHoverButton*>("cmdLoadList"));
    }

    // The window on a 1000 x 650 screen, and the whole desktop as it stands.
    void Pictures(const QString& name) {
        QApplication::processEvents();
        EXPECT_TRUE(TestSupport::SaveOnScreen(*window_, nullptr, TestSupport::ShotPath(name + ".png")));
        EXPECT_TRUE(desktop_->Screenshot(TestSupport::ShotPath(name + "-desktop.png")));
    }

    DesktopSession* desktop_ = nullptr;
    std::unique_ptr<frmMain> window_;
    QStringList shown_;
    MessageService::Answer answer_ = MessageService::No;
};

// The list of a stretch comes from a CSV file with lengths, loaded from the window; a range
// adds the carts the store holds between two numbers.
TEST_F(ProcessorDesktopTest, TheListIsLoadedFromACsvFileAndARangeOfCartsIsAdded) {
    const QString csv = root_.path() + "/stretch list.csv";
    {
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("cart,title,length\r\n801,First,2.9\r\n802,Second,00:00:03.10\r\n");
    }
    uPad* pad = window_->Pad();
    bool acted = false;
    LoadList(csv, acted);
    ASSERT_TRUE(WaitFor([&] { return pad->Count() == 2; })) << "loaded " << pad->Count();
    EXPECT_TRUE(acted);
    EXPECT_FLOAT_EQ(pad->Item(1)->ListLength(), 2.9f);
    EXPECT_FLOAT_EQ(pad->Item(2)->ListLength(), 3.1f);
    EXPECT_EQ(pad->Item(1)->Title(), "Tone 801") << "the cart as the store holds it";

    TestSupport::WhenModal([](QWidget* w) { return w->objectName() == "frmAddRange"; },
              [&](QWidget*) {
                  Type("803");
                  Key("Tab");
                  Type("806");
                  Key("Return");
              },
              acted, 300);
    Click(pad->findChild<uHoverButton*>("cmdAddRange"));
    ASSERT_TRUE(WaitFor([&] { return pad->Count() == 4; })) << "listed " << pad->Count();
    EXPECT_TRUE(acted);
    EXPECT_EQ(pad->Item(3)->HDReference(), "803");
    EXPECT_EQ(pad->Item(4)->HDReference(), "806") << "804 and 805 are no carts";
    EXPECT_FLOAT_EQ(pad->Item(3)->ListLength(), 0.0f);

    // A stretch now finds the lengths the list gave and names the carts without one.
    Click(window_->chkConvertChannels);
    Click(window_->optChannelsMono);
    Click(window_->chkTimeStretch);
    Pictures("processor-desktop-list");
    shown_.clear();
    Click(window_->findChild<QPushButton*>("cmdProcess"));
    ASSERT_TRUE(WaitFor([&] { return !shown_.isEmpty(); }));
    EXPECT_EQ(shown_.value(0),
              "Some of the items in the list do not have 'length' information so will not be processed - Do you want "
              "to continue?\n\n803:Tone 803\n806:Tone 806\n");

    // A file without a cart column loads nothing and says so.
    const QString wrong = root_.path() + "/wrong.csv";
    {
        QFile file(wrong);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("title,length\r\nx,3\r\n");
    }
    shown_.clear();
    LoadList(wrong, acted);
    ASSERT_TRUE(WaitFor([&] { return !shown_.isEmpty(); }));
    EXPECT_TRUE(shown_.value(0).startsWith("No Carts could be read from '" + wrong + "'")) << shown_.value(0).toStdString();
    EXPECT_EQ(pad->Count(), 4);
}

// "Set the Kill Date to:" is usable: Choose opens the date picker a month ahead, the chosen
// date is shown and passes the checks; the boxes follow their own ticks.
TEST_F(ProcessorDesktopTest, TheKillDateIsChosenAndTheDetailBoxesFollowTheirChoices) {
    window_->Pad()->AddItem(store_->ReadItem("801", HDItem::PartTexts | HDItem::PartAudio));
    window_->comboProcess->setCurrentIndex(1);
    QApplication::processEvents();
    auto* fraDelete = window_->findChild<QGroupBox*>("fraDelete");
    auto* fraEditCart = window_->findChild<QGroupBox*>("fraEditCart");
    auto* notes = window_->findChild<QLabel*>("lblTimingNotes");
    auto* choose = window_->findChild<QPushButton*>("cmdKillDateChoose");
    ASSERT_TRUE(fraDelete && fraEditCart && notes && choose);
    EXPECT_EQ(notes->text(),
              "Note: Intro Starts will never be set higher than Intro Ends, and Intro Ends will never be set higher "
              "than Extros.");
    EXPECT_FALSE(fraDelete->isEnabled());
    EXPECT_FALSE(fraEditCart->isEnabled());

    Click(window_->optDelete);
    EXPECT_TRUE(fraDelete->isEnabled());
    EXPECT_FALSE(fraEditCart->isEnabled());
    Click(window_->optEditCart);
    EXPECT_FALSE(fraDelete->isEnabled());
    EXPECT_TRUE(fraEditCart->isEnabled());
    EXPECT_TRUE(notes->isVisible() && notes->isEnabled());

    // Each time box is enabled by its own tick or option only.
    QList<QLineEdit*> boxes;
    for (QLineEdit* box : fraEditCart->findChildren<QLineEdit*>())
        if (box->inputMask().startsWith("99:")) boxes << box;
    ASSERT_EQ(boxes.size(), 5);
    for (QLineEdit* box : boxes) EXPECT_FALSE(box->isEnabled());
    QCheckBox* introEnd = nullptr;
    for (QCheckBox* box : fraEditCart->findChildren<QCheckBox*>())
        if (box->text() == "Set Intro End to :") introEnd = box;
    ASSERT_TRUE(introEnd);
    Click(introEnd);
    EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(), [](QLineEdit* b) { return b->isEnabled(); }), 1);
    Click(introEnd);

    EXPECT_FALSE(choose->isEnabled());
    Click(window_->chkKillDateSet);
    ASSERT_TRUE(choose->isEnabled());
    QDate started, wanted;
    bool acted = false;
    TestSupport::WhenModal([](QWidget* w) { return qobject_cast<frmDatePicker*>(w) != nullptr; },
              [&](QWidget* picker) {
                  auto* calendar = picker->findChild<QCalendarWidget*>("dtMonth");
                  started = calendar->selectedDate();
                  // A day of the month shown, as the operator picks one.
                  Click(calendar->findChild<QTableView*>());
                  wanted = calendar->selectedDate();
                  Click(picker->findChild<QPushButton*>("cmdOK"));
              },
              acted, 300);
    Click(choose);
    ASSERT_TRUE(WaitFor([&] { return !window_->lblKillDate->text().isEmpty(); })) << "no date taken";
    EXPECT_TRUE(acted);
    EXPECT_EQ(started, QDate::currentDate().addMonths(1)) << "a month ahead";
    ASSERT_TRUE(wanted.isValid());
    EXPECT_EQ(window_->lblKillDate->text(), QLocale().toString(wanted, QLocale::LongFormat));
    EXPECT_EQ(window_->lblKillDate->property("tag").toString(), QString::number(frmDatePicker::DayOfDate(wanted)));
    Pictures("processor-desktop-kill-date");

    // The checks pass up to the confirmation; the batch takes the day chosen.
    shown_.clear();
    Click(window_->findChild<QPushButton*>("cmdProcess"));
    ASSERT_TRUE(WaitFor([&] { return !shown_.isEmpty(); }));
    EXPECT_EQ(shown_.value(0), "Are you sure you want to Process the selected carts?\n\nThis may take some time!");
    const DetailBatchOptions options = window_->DetailOptions();
    VectorList list;
    list.items << window_->Pad()->Item(1);
    RecordingHost host;
    CartBatches batches(*store_, list, host);
    batches.SetRightCheck([](const QString&) { return true; });
    batches.ChangeItems(options);
    EXPECT_EQ(list.Count(), 0) << host.log.toStdString();
    EXPECT_EQ(store_->ReadItem("801", HDItem::PartAll)->KillDate(), frmDatePicker::DayOfDate(wanted));
}
