// The windows of the cart processor: their checks and texts, and pictures of them for a
// person to look at.
#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTreeWidget>

#include "platform/utility/DateTimeUtilities.h"
#include "platform/controls/GraphicsRenderer.h"
#include "common/MessageService.h"
#include "tools/processor/tests/ProcessorFixture.h"
#include "testsupport/Screenshots.h"
#include "common/Tools4_Common.h"
#include "testsupport/WindowTest.h"
#include "tools/processor/frmAudioEditor.h"
#include "tools/processor/frmMain.h"
#include "tools/processor/frmProcess.h"
#include "common/widgets/uPad.h"

using namespace processor;

namespace {

// The window on a 1000 x 650 screen, as a person sees it.
bool SaveShot(QWidget& window, const QString& name) {
    return TestSupport::SaveOnScreen(window, nullptr, TestSupport::ShotPath(name));
}

}  // namespace

// Takes the place of the person at the message boxes: each message is kept in shown_ and answered
// at once with answer_, so no box waits for a click. Tests clear shown_ before each step, so that
// its first entry belongs to that step.
class ProcessorWindowsTest : public ProcessorFixture {
protected:
    void SetUp() override {
        // Qt needs the application object before the first widget is made.
        EnsureWidgetApplication();
        ProcessorFixture::SetUp();
        // The presenter holds a pointer to this fixture, so TearDown has to take it away before
        // the fixture is gone.
        MessageService::SetPresenter([this](const MessageService::Message& m) {
            shown_ << m.text;
            return answer_;
        });
    }
    void TearDown() override { MessageService::SetPresenter({}); }
    // Makes an item in memory only, with no record in the store. A length of 0 counts as no length
    // information.
    HDItemPtr Listed(const QString& cart, float length) {
        auto item = std::make_shared<HDItem>();
        item->SetHDReference(cart);
        item->SetTitle("Cart " + cart);
        item->SetListLength(length);
        return item;
    }
    QStringList shown_;
    // No is the cautious default: a question a test did not expect does not start a batch.
    MessageService::Answer answer_ = MessageService::No;
};

// Covers the text helpers of the progress window, which are static and need no window: trimming
// the log, joining fragments into lines, and the closing messages.
TEST_F(ProcessorWindowsTest, ProgressLogIsCutBackOnALineStart) {
    // 100 characters a line, so 60000 is exactly 600 lines.
    const QString line = QString(99, 'x') + '\n';
    QString log;
    while (log.size() < 60000) log += line;
    EXPECT_EQ(frmProcess::TrimLog(log.left(60000)).size(), 60000) << "60000 is not cut";
    // One character over the limit. The last 40000 of the 60001 start at index 20001, one past a
    // line start; moving on to the next one at 20100 leaves 39901.
    const QString over = log.left(60000) + "y";
    const QString cut = frmProcess::TrimLog(over);
    EXPECT_LT(cut.size(), 40000);
    // The newest text is kept and the oldest goes.
    EXPECT_TRUE(over.endsWith(cut));
    EXPECT_TRUE(over.mid(over.size() - cut.size() - 1, 1) == "\n") << "begins at a line start";
    // With no line break to move on to, the cut falls at 40000 characters exactly.
    const QString noBreak(60001, 'z');
    EXPECT_EQ(frmProcess::TrimLog(noBreak), QString(40000, 'z'));

    // Fragments gather in pending until one comes with endLine set; then the whole line goes to
    // write and pending is emptied.
    QString pending;
    QStringList written;
    const auto write = [&](const QString& l) { written << l; };
    frmProcess::CollectLines(pending, "Processing Cart : 1:A", true, write);
    frmProcess::CollectLines(pending, "-->", false, write);
    frmProcess::CollectLines(pending, "Converting to MONO, ", false, write);
    EXPECT_EQ(written, QStringList({"Processing Cart : 1:A"}));
    frmProcess::CollectLines(pending, " Done.", true, write);
    // The two spaces are right: "MONO, " ends with one and " Done." begins with one.
    EXPECT_EQ(written, QStringList({"Processing Cart : 1:A", "-->Converting to MONO,  Done."}));
    EXPECT_TRUE(pending.isEmpty());

    EXPECT_EQ(frmProcess::SummaryMessage(3),
              "Processing has completed, but 3 carts were not processed and have been left in the list.");
    EXPECT_EQ(frmProcess::SummaryLogLine(0), "Processing has completed, all carts processed.");
    // The second number is a part of the first, not added to it: 2 carts were left, and 1 of those
    // was skipped for its stretch. Without it the sentence about skipping is left out.
    EXPECT_EQ(frmProcess::SummaryMessage(2, 1),
              "Processing has completed, but 2 carts were not processed and have been left in the list.\n\n1 of them "
              "were skipped and left unchanged: their Time Stretch/Shrink would have been more than 10%.");
    EXPECT_EQ(frmProcess::SummaryLogLine(2, 1), "Processing has completed, 2 carts not processed (1 skipped, stretch too large).");
}

TEST_F(ProcessorWindowsTest, EveryCartsLineReachesTheApplicationLogHoweverAlike) {
    ASSERT_TRUE(Tools4_Common::OpenAppLog(root_.path() + "/Logs", 5));
    // More carts than the number of repeats the log writes out, so lines passed on as plain
    // repeats would be summed up and the counts below would fail.
    const int carts = Tools4_Common::GetAppLogLimits().repeatsWritten + 4;
    {
        // The block ends the window's life before the log is flushed and read.
        frmProcess progress;
        for (int c = 1; c <= carts; ++c) {
            progress.AddToLog(QStringLiteral("Processing Cart : %1:Tone").arg(c), true);
            // Three fragments make one line, which is the same text for each cart, while the line
            // before it carries the cart's number.
            progress.AddToLog("-->", false);
            progress.AddToLog("Converting to MONO, ", false);
            progress.AddToLog(" Done.", true);
        }
    }
    // Without this, lines still held back could be missing from the file.
    Tools4_Common::FlushAppLog();
    QFile file(Tools4_Common::AppLogFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
    EXPECT_EQ(lines.count("-->Converting to MONO,  Done."), carts);
    // Two lines a cart and nothing else, so a summary line would show here as well.
    EXPECT_EQ(lines.size(), 2 * carts);
}

TEST_F(ProcessorWindowsTest, CartListShowsTheLengthGivenInTheListAndKeepsItOnRefresh) {
    const QString tone = MakeTone("tone.wav", 4.0, 1);
    MakeCart(801, tone, 4.0);
    MakeCart(802, tone, 4.0);
    frmMain window;
    window.Pad()->SetCartStore(store_);
    // Reads texts and audio only, which the row's title and length come from.
    HDItemPtr listed = store_->ReadItem("801", HDItem::PartTexts | HDItem::PartAudio);
    HDItemPtr unlisted = store_->ReadItem("802", HDItem::PartTexts | HDItem::PartAudio);
    ASSERT_TRUE(listed && unlisted);
    // Makes sure the second row has a real length to fall back on, or its check could pass on an
    // empty one.
    ASSERT_GT(unlisted->Length(), 3.0f);
    // Far from the 4 s of the audio, so the two lengths cannot be taken for each other.
    listed->SetListLength(95.5f);
    window.Pad()->AddItem(listed);
    window.Pad()->AddItem(unlisted);
    auto* rows = window.Pad()->findChild<QTreeWidget*>("lstPad");
    ASSERT_TRUE(rows);
    const auto shown = [&](int row) { return rows->topLevelItem(row)->text(2); };
    // The first pass looks at the rows as added, the second after the Refresh at the end of the
    // first.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "added" : "refreshed");
        EXPECT_EQ(shown(0), DateTimeUtilities::SecondsToText(95.5, 202).trimmed());
        EXPECT_EQ(shown(1), DateTimeUtilities::SecondsToText(unlisted->Length(), 202).trimmed()) << "no list length";
        window.Pad()->Refresh();
    }
    // Pad items count from 1 and the tree's rows from 0, so Item(1) is the cart in row 0.
    EXPECT_FLOAT_EQ(window.Pad()->Item(1)->ListLength(), 95.5f);
}

// Uses the callback that hands over the options as a window into the running batch: it is called
// before each cart, and each call notes what the preview shows at that moment.
TEST_F(ProcessorWindowsTest, AudioPreviewShowsEachCartWhileTheAudioBatchRuns) {
    const QString tone = MakeTone("tone.wav", 3.0, 2);
    MakeCart(811, tone, 3.0);
    MakeCart(812, tone, 3.0);
    frmMain window;
    frmProcess progress(&window);
    progress.SetRenderer(window.Renderer());
    progress.show();
    VectorList list;
    list.items << Listed("811", 0) << Listed("812", 0);
    // Values are copied out, because the preview no longer exists when they are checked.
    struct Seen { bool visible; QString title; qint64 frames; bool wave; };
    QList<Seen> seen;
    AudioBatchOptions o;
    o.convertChannels = true;
    o.stereo = false;
    progress.ProcessItems(
        *store_, list,
        [&] {
            // Asked before each cart: from the second on, the preview holds the one before.
            if (frmAudioEditor* preview = progress.PreviewWindow()) {
                const auto& peaks = preview->ctlEditor->Peaks();
                // The tone is at half scale, so its peaks reach about 0.5; more than 0.3 shows a
                // drawn wave and not silence.
                seen << Seen{preview->isVisible(), preview->windowTitle(), preview->ctlEditor->Frames(),
                             std::any_of(peaks.begin(), peaks.end(), [](const auto& p) { return p.second > 0.3f; })};
                // At the second call the preview holds the first cart's audio, so the picture
                // shows a wave.
                if (seen.size() == 2) {
                    EXPECT_TRUE(SaveShot(*preview, "processor-preview.png"));
                }
            } else {
                // An empty entry keeps the count right and fails the check for visibility below.
                seen << Seen{};
            }
            return o;
        },
        [](const QString&) { return true; });
    // ASSERT, because the entries are reached by index below.
    ASSERT_EQ(seen.size(), 2);
    EXPECT_TRUE(seen[0].visible);
    EXPECT_EQ(seen[0].title, "Audio Preview");
    EXPECT_EQ(seen[0].frames, 0) << "nothing opened yet";
    EXPECT_TRUE(seen[1].visible);
    // 3 s at 44100 make 132,300 frames. A frame holds one sample for each channel, so stereo does
    // not double the number.
    EXPECT_EQ(seen[1].frames, 3 * 44100) << "the first cart as opened";
    EXPECT_TRUE(seen[1].wave);
    EXPECT_EQ(progress.PreviewWindow(), nullptr) << "gone with the batch";
    // The preview must be deleted and not just hidden, or one would pile up with each batch.
    EXPECT_TRUE(progress.findChildren<frmAudioEditor*>().isEmpty());
    // A cart that was processed leaves the list, so an empty list means both went through; the log
    // tells why if not.
    EXPECT_EQ(list.Count(), 0) << progress.LogText().toStdString();
}

TEST_F(ProcessorWindowsTest, WindowsTakeTheSharedRenderersColoursAndFollowItsChanges) {
    frmMain window;
    GraphicsRenderer* renderer = window.Renderer();
    ASSERT_TRUE(renderer);
    frmProcess progress(&window);
    // The progress window gets the renderer by a call, the preview below through its constructor;
    // both have to end up with the same colours.
    progress.SetRenderer(renderer);
    frmAudioEditor preview(&progress, renderer);
    // Asks for the active group by name, so the result does not depend on which window has the
    // focus.
    const auto colour = [](QWidget* w, QPalette::ColorRole role = QPalette::Window) {
        return w->palette().color(QPalette::Active, role);
    };
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "as made" : "after a change of the factors");
        // Read again in each pass, as SetFactors at the end of the first changes what the renderer
        // gives.
        const QColor back = WinColour(renderer->BackColour()), frame = WinColour(renderer->FrameColour());
        // If the two colours were the same, a control on the wrong ground would go unnoticed.
        ASSERT_NE(back, frame);
        EXPECT_EQ(colour(&window), back);
        for (QWidget* w : std::initializer_list<QWidget*>{window.chkTimeStretch, window.optChannelsMono, window.lblAudioFormatConvert, window.optDelete}) {
            EXPECT_EQ(colour(w), frame) << w->metaObject()->className();
            // The text stands out from its ground.
            EXPECT_GT(std::abs(colour(w, QPalette::WindowText).lightness() - frame.lightness()), 100);
        }
        // The progress window and the preview are compared as made; the second pass looks at the
        // main window.
        if (pass == 0) {
            EXPECT_EQ(colour(&progress), back);
            EXPECT_EQ(colour(progress.findChild<QGroupBox*>()), frame);
            EXPECT_EQ(colour(&preview), back);
            EXPECT_EQ(colour(preview.fraPreview), frame);
        }
        renderer->SetFactors(20, 75);
    }
}

// The window corrects what the command line refuses: 0 becomes 1 here, while /NORMALISE=0 is
// turned down. An empty box counts as too low and 999 comes down to 100.
TEST_F(ProcessorWindowsTest, NormalisePercentageIsClampedWhenTheBoxIsLeft) {
    const struct { const char* in; const char* out; } cases[] = {{"", "1"}, {"0", "1"}, {"999", "100"}, {"250", "100"}, {"55", "55"}};
    for (const auto& c : cases) EXPECT_EQ(frmMain::ClampPercentText(c.in), c.out) << c.in;
}

// Walks through the checks one at a time: each step mends what the last message complained about
// and expects the next one. A changed order of the checks in BeginProcessing shows up as a
// different first message.
TEST_F(ProcessorWindowsTest, BeginProcessingChecksInOrderWithTheirTexts) {
    frmMain window;
    window.BeginProcessing();
    EXPECT_EQ(shown_.value(0), "You must add at least one item before you can start Processing");

    // One cart without a length and one with 30 s, so the question about missing lengths names
    // only cart 12.
    window.Pad()->AddItem(Listed("12", 0));
    window.Pad()->AddItem(Listed("13", 30));
    window.chkTimeStretch->setChecked(true);
    // Cleared before each try; value(0) is then the first message of this try, or an empty text if
    // there was none.
    shown_.clear();
    window.BeginProcessing();
    EXPECT_EQ(shown_.value(0), "To use the Time Stretch/Shrink function you must also convert the file to Mono");
    window.chkConvertChannels->setChecked(true);
    window.optChannelsMono->setChecked(true);
    shown_.clear();
    window.BeginProcessing();
    EXPECT_EQ(shown_.value(0),
              "Some of the items in the list do not have 'length' information so will not be processed - Do you want "
              "to continue?\n\n12:Cart 12\n");
    // The answer is No, so nothing may follow the question.
    EXPECT_EQ(shown_.size(), 1) << "No stops";

    // Takes out cart 13, counted from 1, and leaves only the cart without a length; the question
    // turns into a plain refusal.
    window.Pad()->RemoveItem(2);
    shown_.clear();
    window.BeginProcessing();
    EXPECT_TRUE(shown_.value(0).startsWith("None of the items in the list have 'length' information"));

    // Details: nothing chosen, then a partly filled time box.
    window.comboProcess->setCurrentIndex(1);
    shown_.clear();
    window.BeginProcessing();
    EXPECT_EQ(shown_.value(0), "You must select at least one change to make to the Carts");
    // Choosing to edit is not a change in itself, so the same message comes again until an option
    // is ticked.
    window.optEditCart->setChecked(true);
    shown_.clear();
    window.BeginProcessing();
    EXPECT_EQ(shown_.value(0), "You must select at least one change to make to the Carts");
    window.chkKillDateSet->setChecked(true);
    // Set and Remove together are refused before the missing date is looked at, which comes up
    // once Remove is off again.
    window.chkKillDatesRemove->setChecked(true);
    shown_.clear();
    window.BeginProcessing();
    EXPECT_EQ(shown_.value(0), "You cannot tick to Set AND Remove a Kill Date");
    window.chkKillDatesRemove->setChecked(false);
    shown_.clear();
    window.BeginProcessing();
    EXPECT_EQ(shown_.value(0), "You must select the date to set the Kill Date to.");

    // Deleting asks four times; a No anywhere deletes nothing.
    window.optDelete->setChecked(true);
    shown_.clear();
    answer_ = MessageService::No;
    window.BeginProcessing();
    // One message only: the first No ends the questions.
    EXPECT_EQ(shown_.size(), 1);
    EXPECT_TRUE(shown_.value(0).startsWith("Are you sure you want to delete the selected Carts from the Cartrix?"));
}

// Measures the texts with the font and style in use and compares them with the room each control
// has, on both pages of options.
TEST_F(ProcessorWindowsTest, EveryCheckBoxOptionAndLabelShowsItsWholeText) {
    frmMain window;
    window.show();
    for (int panel = 0; panel < 2; ++panel) {
        window.comboProcess->setCurrentIndex(panel);
        // Lets the page change and the layout take effect before sizes are read.
        QApplication::processEvents();
        int seen = 0;
        for (QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
            // Skips the controls of the page that is not shown, and push buttons, which have no
            // indicator.
            if (!b->isVisible() || !(qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b))) continue;
            ++seen;
            // The text's lines in the room beside the indicator, wrapped where the box wraps.
            QStyleOptionButton option;
            option.initFrom(b);
            // The indicator and its gap take room from the text: a box 200 wide with 20 for both
            // has 180 left.
            const int indicator = b->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, b) +
                                  b->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, b);
            // The height of 10000 is just room enough for any wrapping. A single word wider than
            // the box cannot wrap and shows as too great a width.
            const QRect needed = b->fontMetrics().boundingRect(QRect(0, 0, b->width() - indicator, 10000),
                                                               Qt::TextWordWrap, b->text());
            EXPECT_LE(needed.width(), b->width() - indicator) << b->text().toStdString();
            EXPECT_LE(needed.height(), b->height()) << b->text().toStdString();
            // Inside the window, not cut off by its edge.
            EXPECT_LE(b->mapTo(&window, QPoint(b->width(), 0)).x(), window.width()) << b->text().toStdString();
        }
        // A lower bound for each page, so the loop cannot pass by finding nothing to measure.
        EXPECT_GE(seen, panel == 0 ? 6 : 10);
        for (QLabel* l : window.findChildren<QLabel*>()) {
            if (!l->isVisible() || l->text().isEmpty()) continue;
            // A wrapping label needs height for its width; one on a single line needs its full
            // width.
            const bool whole = l->wordWrap() ? l->height() >= l->heightForWidth(l->width())
                                             : l->width() >= l->sizeHint().width();
            EXPECT_TRUE(whole) << l->text().toStdString();
        }
    }
}

TEST_F(ProcessorWindowsTest, PicturesOfTheMainAndProgressWindows) {
    frmMain window;
    // Carts 1001 to 1006 with lengths from 29.5 to 34.5 s; they are only listed and have no audio,
    // as no batch runs here.
    for (int c = 1; c <= 6; ++c) window.Pad()->AddItem(Listed(QString::number(1000 + c), 28.5f + c));
    window.chkConvertChannels->setChecked(true);
    window.optChannelsMono->setChecked(true);
    window.chkNormalise->setChecked(true);
    window.chkTimeStretch->setChecked(true);
    window.chkConvert->setChecked(true);
    // The format text is set by hand, so the picture shows the label filled without a format being
    // chosen in a dialog.
    window.lblAudioFormatConvert->setText("MP3, 44100 Hz, Mono, 128 kbit/s");
    window.show();
    QApplication::processEvents();
    EXPECT_TRUE(SaveShot(window, "processor-main.png"));
    window.comboProcess->setCurrentIndex(1);
    window.optEditCart->setChecked(true);
    QApplication::processEvents();
    EXPECT_TRUE(SaveShot(window, "processor-details.png"));

    frmProcess progress(&window);
    progress.SetRenderer(window.Renderer());
    progress.show();
    // Writes the fragments a batch would send, so the picture shows a filled log without any audio
    // work.
    for (int c = 1; c <= 6; ++c) {
        progress.AddToLog(QStringLiteral("Processing Cart : %1:Cart %1").arg(1000 + c), true);
        progress.AddToLog("-->", false);
        progress.AddToLog("Converting to MONO, Normalising to 90%, Time Stretch/Shrink to 00:00:29.50", false);
        progress.AddToLog("Convert audio format, Done.", true);
    }
    // Lets the added text be laid out and painted before the picture is taken.
    QApplication::processEvents();
    EXPECT_TRUE(SaveShot(progress, "processor-progress.png"));
    EXPECT_EQ(progress.StopButton()->text(), "Stop Processing");
}
