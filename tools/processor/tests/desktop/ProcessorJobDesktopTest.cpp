// The processor's batch window on a desktop with a window manager, attended, over carts long
// enough that one cart takes seconds: the windows paint and take the operator's Stop while a
// cart is in flight; that cart finishes, the others stay as they were; the summary box is
// answered with a click. Pictures of the screen are left for a person to look at.
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QCryptographicHash>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "common/widgets/CommonWidgets.h"
#include "testsupport/DesktopSteps.h"
#include "tools/processor/tests/ProcessorFixture.h"
#include "common/Tools4_Common.h"
#include "tools/processor/frmMain.h"
#include "tools/processor/frmProcess.h"
#include "common/widgets/uPad.h"

using namespace processor;

namespace {

using TestSupport::ShotPath;

// Drives real batches over three four-minute stereo carts and interrupts them from the desktop
// while the first is being processed, once with the Stop button and once by closing the main
// window. Each test queues its operator steps before it starts the batch, because the batch call
// returns only when the work is over and the steps have to act during it. A cart leaves the list
// when it is finished, so the list count shows how far the batch got. SHA-1 digests of the audio,
// taken beforehand, show that the carts still waiting were not touched.
QByteArray Digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(&f);
    return hash.result();
}

}  // namespace

class ProcessorJobDesktopTest : public ProcessorFixture {
protected:
    // The desktop comes first: without one the assertion leaves SetUp before the fixture prepares
    // anything.
    void SetUp() override {
        QString error;
        desktop_ = TestSupport::DesktopApplication(error);
        ASSERT_NE(desktop_, nullptr) << error.toStdString();
        CommonWidgets::Install();
        ProcessorFixture::SetUp();
    }
    DesktopSession* desktop_ = nullptr;
};

TEST_F(ProcessorJobDesktopTest, StopDuringALongCartIsTakenAtOnceAndTheCartInFlightFinishes) {
    constexpr double kSeconds = 240;
    const QString tone = MakeTone("long.wav", kSeconds, 2);
    QList<int> carts = {821, 822, 823};
    QHash<int, QByteArray> before;
    for (const int c : carts) {
        MakeCart(c, tone, kSeconds);
        // Taken per cart before any processing. A conversion to mono would change the digest, so
        // an equal one later means the cart was not converted.
        before.insert(c,
                      Digest(store_->ReadItem(QString::number(c), HDItem::PartAll)->AudioFile()));
    }
    frmMain window;
    window.show();
    frmProcess progress(&window);
    progress.SetRenderer(window.Renderer());
    progress.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&progress));
    VectorList list;
    for (const int c : carts) {
        auto item = std::make_shared<HDItem>();
        item->SetHDReference(QString::number(c));
        list.items << item;
    }
    // Stereo off together with convertChannels asks for mono, which the two-channel tone makes
    // visible: the finished cart must probe as one channel.
    AudioBatchOptions o;
    o.convertChannels = true;
    o.stereo = false;
    o.normalise = true;
    o.normaliseText = QStringLiteral("90");

    // Stays -1 if the step that reads the count never runs, so the check for 3 fails in that case
    // too.
    int inFlight = -1;  // carts left in the list when the Stop was taken
    bool painted = false;
    QStringList summary;
    QList<TestSupport::DesktopStep> steps;
    // A step returns false while its moment has not come and true once it has acted. The steps
    // capture locals by reference, so those must outlive the batch.
    steps <<
        [&] {
            // The first cart is under way.
            if (!progress.LogText().contains("Processing Cart : 821")) return false;
            // Lets the cart get properly under way, so that the click lands during its processing
            // and not at its very start.
            QThread::msleep(300);
            QApplication::processEvents();
            painted = !progress.grab().isNull();
            desktop_->Screenshot(ShotPath("processor-desktop-running.png"));
            TestSupport::ClickOn(*desktop_, progress.StopButton());
            return true;
        } <<
        [&] {
            // The button going disabled is the sign that the Stop was taken. The count is read at
            // that moment: still 3, as 821 has not finished, and 2 once it has.
            if (progress.StopButton()->isEnabled()) return false;
            inFlight = list.Count();
            return true;
        }
          << TestSupport::AnswerBox(*desktop_, "", QMessageBox::Ok,
                                    ShotPath("processor-desktop-summary.png"), &summary);
    TestSupport::TakeSteps(steps);
    // The options are handed over as a function, and the right check accepts every cart, so this
    // test needs no user logged on.
    progress.ProcessItems(
        *store_, list, [&] { return o; }, [](const QString&) { return true; });

    EXPECT_TRUE(painted);
    EXPECT_EQ(inFlight, 3) << "the Stop waited for the cart in flight";
    // The cart in flight finished; the others were not started.
    EXPECT_EQ(list.Count(), 2) << progress.LogText().toStdString();
    EXPECT_EQ(summary.size(), 1);
    int channels = 0;
    ProbeSeconds(store_->ReadItem("821", HDItem::PartAll)->AudioFile(), nullptr, &channels);
    EXPECT_EQ(channels, 1);
    for (const int c : {822, 823})
        EXPECT_EQ(Digest(store_->ReadItem(QString::number(c), HDItem::PartAll)->AudioFile()),
                  before.value(c))
            << c;
    EXPECT_FALSE(progress.Running());
}

TEST_F(ProcessorJobDesktopTest, CloseBoxDuringABatchAsksThenStopsAfterTheCartInFlightAndCloses) {
    constexpr double kSeconds = 240;
    const QString tone = MakeTone("long.wav", kSeconds, 2);
    QHash<int, QByteArray> before;
    for (const int c : {831, 832, 833}) {
        MakeCart(c, tone, kSeconds);
        before.insert(c, Digest(store_->ReadItem(QString::number(c), HDItem::PartAll)->AudioFile()));
    }
    // A producer who may change the carts is logged on.
    HVDirectory directory;
    // The contact is added through one directory object, then a second one on the same folder is
    // opened and logged on. The editable range 1 to 100000 covers carts 831 to 833.
    ASSERT_EQ(directory.OpenDirectory(true), HVDirectory::drOk);
    HVDirectory::ContactDetails producer;
    producer.LoginName = QStringLiteral("producer");
    producer.EditableCarts = {{1, 100000}};
    ASSERT_TRUE(directory.AddContact(producer, QStringLiteral("a long secret")));
    UserDirectory = std::make_shared<HVDirectory>(directory.Folder());
    ASSERT_EQ(UserDirectory->OpenDirectory(false), HVDirectory::drOk);
    ASSERT_EQ(UserDirectory->LogOnWithPassword(QStringLiteral("producer"), QStringLiteral("a long secret")),
              HVDirectory::drOk);
    frmMain window;
    window.SetCartStore(store_);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const int c : {831, 832, 833}) {
        auto item = std::make_shared<HDItem>();
        item->SetHDReference(QString::number(c));
        window.Pad()->AddItem(item);
    }
    window.chkConvertChannels->setChecked(true);
    window.optChannelsMono->setChecked(true);

    QStringList asked, summary;
    QList<TestSupport::DesktopStep> steps;
    steps << [&] {
        // There is no batch window until the batch has begun, so the pointer is tested before its
        // log is read.
        frmProcess* batch = window.LastBatchWindow();
        if (!batch || !batch->LogText().contains("Processing Cart : 831")) return false;
        // Asks the window manager to close the main window by its title, so the request arrives
        // from outside the program as it does from the close box.
        desktop_->Run("wmctrl", {"-c", window.windowTitle()});
        return true;
    } << TestSupport::AnswerBox(*desktop_, "The carts are still being processed", QMessageBox::Yes,
                                ShotPath("processor-desktop-close-question.png"), &asked)
          << TestSupport::AnswerBox(*desktop_, "", QMessageBox::Ok, QString(), &summary);
    TestSupport::TakeSteps(steps);
    // The pad, the channel choices and the steps must all be in place by now, as the batch works
    // from the window's own state.
    window.BeginProcessing(true);
    // Gives events still pending after the batch time to be handled before the window is checked
    // for having closed.
    QTest::qWait(500);
    // The logged-on directory is not local to this test, so it is dropped here to keep the
    // producer's rights from reaching later tests.
    UserDirectory.reset();

    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(summary.size(), 1);
    EXPECT_FALSE(window.isVisible());
    // Three carts were listed and 831 was finished after the Yes, which leaves 832 and 833.
    EXPECT_EQ(window.Pad()->Count(), 2) << "the cart in flight finished, no other started";
    for (const int c : {832, 833})
        EXPECT_EQ(Digest(store_->ReadItem(QString::number(c), HDItem::PartAll)->AudioFile()), before.value(c)) << c;
}
