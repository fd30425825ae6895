#include <QCryptographicHash>
#include <QFile>
#include <algorithm>
#include <cmath>

#include "platform/multimedia/AudioFormatChoices.h"
#include "tools/copyaudio/AudioToolFunctions.h"
#include "platform/utility/DateTimeUtilities.h"
#include "tools/processor/tests/ProcessorFixture.h"

using namespace processor;

namespace {

// Fingerprints a file's content so that two states can be compared. A file that cannot be opened
// gives an empty array, which equals no real hash.
QByteArray Hash(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1) : QByteArray();
}

}  // namespace

class CartBatchesTest : public ProcessorFixture {
protected:
    void SetUp() override {
        ProcessorFixture::SetUp();
        // Four seconds in two channels: the expected markers build on the 4 s end, and a
        // conversion to mono shows as a channel count going from 2 to 1.
        tone_ = MakeTone("tone.wav", 4.0, 2);
    }
    // Ties the store, a list and a host together and lets every cart be edited, so that no
    // logged-in user is needed. The list and the host are used by reference and must outlive the
    // object returned.
    CartBatches Batches(VectorList& list, RecordingHost& host) {
        CartBatches batches(*store_, list, host);
        batches.SetRightCheck([](const QString&) { return true; });
        return batches;
    }
    // Builds a list entry in memory only; the cart itself has to be made with MakeCart. The title
    // "T" plus the number turns up in the log, as in "202:T202", and listLength is the length a
    // time stretch aims at.
    HDItemPtr Listed(const QString& cart, float listLength = 0) {
        auto item = std::make_shared<HDItem>();
        item->SetHDReference(cart);
        item->SetTitle("T" + cart);
        item->SetListLength(listLength);
        return item;
    }
    QString tone_;
};

TEST_F(CartBatchesTest, StretchDecisionFollowsTheToleranceAndTheTenPercentLimit) {
    using S = CartBatches::Stretch;
    // With extro and length both 20, a target of 17.9 gives 0.895 and 22.1 gives 1.105, both
    // outside the limits, while 18 and 22 give exactly 0.9 and 1.1 and are accepted. The rows
    // without a length use a target 1 s from the extro, so they cannot pass as close enough.
    struct Case { float extro, target, length; S expected; const char* why; };
    const Case cases[] = {
        {0.0f, 20.0f, 20.0f, S::Skip, "no extro"},
        {20.0f, 20.25f, 20.0f, S::Skip, "0.25 s exactly is close enough"},
        {20.0f, 19.75f, 20.0f, S::Skip, "0.25 s below"},
        {20.0f, 0.0f, 20.0f, S::TooLarge, "no target gives ratio 0"},
        {20.0f, 17.9f, 20.0f, S::TooLarge, "below 0.9"},
        {20.0f, 22.1f, 20.0f, S::TooLarge, "above 1.1"},
        {20.0f, 18.0f, 20.0f, S::Do, "0.9 accepted"},
        {20.0f, 22.0f, 20.0f, S::Do, "1.1 accepted"},
        {20.0f, 21.0f, 0.0f, S::NoLength, "a stored length of 0 would divide by zero"},
        {20.0f, 21.0f, -3.0f, S::NoLength, "negative stored length"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CartBatches::StretchDecision(c.extro, c.target, c.length), c.expected) << c.why;
}

TEST_F(CartBatchesTest, DetailBatchCaseTable) {
    // One row is a change to the options and the markers expected in the store after it. Markers
    // the row does not change are expected at their starting values.
    struct Case {
        const char* name;
        DetailBatchOptions options;
        bool withAudio;
        float extro, introStart, introEnd, hookStart, hookEnd;
        qint32 killDate;
    };
    // Starts from default options with editing on, so each row states only what it changes. An
    // offset of 10 from the 4 s end would give -6 and is raised to 0.001. The intro end stays at
    // 1.0 in that row although it now lies after the extro, so a marker that was not asked for is
    // not pulled along.
    const auto opts = [](auto change) {
        DetailBatchOptions o;
        o.optEditCart = true;
        change(o);
        return o;
    };
    // The audio ends at 4 s; the cart starts with extro 3.5, intro 0.5..1, hook 1.5..2.
    const Case cases[] = {
        {"offset beyond the audio gives 0.001", opts([](auto& o) { o.extroOffset = 10; }), true, 0.001f, 0.5f, 1.0f, 1.5f, 2.0f, 0},
        {"offset 0 gives the end", opts([](auto& o) { o.extroOffset = 0; }), true, 4.0f, 0.5f, 1.0f, 1.5f, 2.0f, 0},
        {"fixed extro after the end gives the end", opts([](auto& o) { o.extro = 9; }), true, 4.0f, 0.5f, 1.0f, 1.5f, 2.0f, 0},
        {"intro end after the extro gives the extro", opts([](auto& o) { o.introEnd = 3.9f; }), true, 3.5f, 0.5f, 3.5f, 1.5f, 2.0f, 0},
        {"intro start never after intro end", opts([](auto& o) { o.introStart = 2.0f; }), true, 3.5f, 1.0f, 1.0f, 1.5f, 2.0f, 0},
        {"hooks limited by the audio", opts([](auto& o) { o.hookStart = 5; o.hookEnd = 6; }), true, 3.5f, 0.5f, 1.0f, 4.0f, 4.0f, 0},
        {"kill date set", opts([](auto& o) { o.killDateSet = true; o.killDateTag = "45000"; }), true, 3.5f, 0.5f, 1.0f, 1.5f, 2.0f, 45000},
        {"cart without audio keeps its markers, its kill date still changes",
         opts([](auto& o) { o.extro = 1; o.killDateSet = true; o.killDateTag = "45001"; }), false, 3.5f, 0.5f, 1.0f, 1.5f, 2.0f, 45001},
    };
    int cart = 100;
    for (const Case& c : cases) {
        // Each row gets a fresh cart, 101 to 108, so the markers one row saves cannot reach the
        // next.
        ++cart;
        MakeCart(cart, tone_, 4.0);
        if (!c.withAudio) {
            HDItemPtr item = store_->ReadItem(QString::number(cart), HDItem::PartAll);
            // An audio end of 0 is what makes this a cart without audio. It has to be saved
            // because the batch works on the stored cart and not on this object.
            item->SetAudioEnd(1, 0);
            ASSERT_TRUE(store_->SaveItem(QString::number(cart), *item, HDItem::PartAll));
        }
        VectorList list;
        list.items << Listed(QString::number(cart));
        RecordingHost host;
        Batches(list, host).ChangeItems(c.options);
        // The cart without audio counts as done too and leaves the list, since its kill date could
        // still be changed.
        EXPECT_EQ(list.Count(), 0) << c.name << host.log.toStdString();
        const HDItemPtr after = store_->ReadItem(QString::number(cart), HDItem::PartAll);
        ASSERT_TRUE(after) << c.name;
        EXPECT_FLOAT_EQ(after->Extro(1), c.extro) << c.name;
        EXPECT_FLOAT_EQ(after->IntroStart(1), c.introStart) << c.name;
        EXPECT_FLOAT_EQ(after->IntroEnd(1), c.introEnd) << c.name;
        EXPECT_FLOAT_EQ(after->HookStart(1), c.hookStart) << c.name;
        EXPECT_FLOAT_EQ(after->HookEnd(1), c.hookEnd) << c.name;
        EXPECT_EQ(after->KillDate(), c.killDate) << c.name;
        // value(1) gives an empty string when the log is too short, so a missing line fails the
        // comparison instead of ending the test run.
        EXPECT_EQ(host.Lines().value(1), "-->Editing Cart:  Done.") << c.name;
    }
}

TEST_F(CartBatchesTest, DetailBatchRemovesKillDateDeletesAndReportsFailures) {
    MakeCart(201, tone_, 4.0);
    MakeCart(202, tone_, 4.0);
    HDItemPtr killed = store_->ReadItem("201", HDItem::PartAll);
    // A kill date is stored first; otherwise the 0 checked after the batch would prove nothing.
    killed->SetKillDate(44000);
    ASSERT_TRUE(store_->SaveItem("201", *killed, HDItem::PartAll));

    VectorList list;
    list.items << Listed("201");
    RecordingHost host;
    DetailBatchOptions remove;
    remove.optEditCart = true;
    remove.killDatesRemove = true;
    Batches(list, host).ChangeItems(remove);
    EXPECT_EQ(store_->ReadItem("201", HDItem::PartAll)->KillDate(), 0);

    // Deleting: the cart goes and leaves the list; a number that is no cart stays.
    list.items = {Listed("abc"), Listed("202")};
    // A fresh host empties the log, so that line numbers count from the start of the next run.
    host = RecordingHost();
    DetailBatchOptions del;
    del.optDelete = true;
    Batches(list, host).ChangeItems(del);
    // The cart that failed came first and stayed, and the one after it was still deleted, so a
    // failure neither stops the batch nor makes it miss the next entry. Item counts from 1.
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Item(1)->HDReference(), "abc");
    EXPECT_FALSE(store_->ReadItem("202", HDItem::PartAll));
    EXPECT_EQ(host.Lines(), QStringList({"Processing Cart : abc:Tabc", "-->Cart not found.",
                                         "Processing Cart : 202:T202", "-->Deleting Cart:  Done."}));

    // A refused deletion and a failing extro search fail the cart, which stays.
    list.items = {Listed("202")};
    host = RecordingHost();
    Batches(list, host).ChangeItems(del);
    // Cart 202 went in the run before, so this deletion fails. Its number is valid, unlike "abc",
    // so the batch gets as far as trying and words the failure differently.
    EXPECT_EQ(host.Lines().value(1), "-->Deleting Cart:  Cart could not be deleted. FAILED!");
    MakeCart(203, tone_, 4.0);
    list.items = {Listed("203")};
    host = RecordingHost();
    DetailBatchOptions automatic;
    automatic.optEditCart = true;
    automatic.extroAuto = true;
    CartBatches failing = Batches(list, host);
    // A negative return means failure, and the error text is expected in the cart's log line. The
    // finder has to be set on the same object that then runs the batch, hence the named variable.
    failing.SetExtroFinder([](const QString&, float, float&, QString& error) { error = "no audio"; return -1; });
    failing.ChangeItems(automatic);
    EXPECT_EQ(host.Lines().value(1), "-->Editing Cart:  Scanning for Extro Failed:no audio FAILED!");
    EXPECT_EQ(list.Count(), 1);
    // One that finds nothing keeps the extro and still says OK.
    host = RecordingHost();
    // The list is not filled again: the failed run left cart 203 in it.
    CartBatches nothing = Batches(list, host);
    float threshold = 0;
    // A return of 0 with position -1 means the scan worked but found nothing. The threshold is
    // noted to check that the batch passes on the store's percentage.
    nothing.SetExtroFinder([&](const QString&, float t, float& position, QString&) { threshold = t; position = -1; return 0; });
    nothing.ChangeItems(automatic);
    EXPECT_TRUE(host.Lines().value(1).startsWith("-->Editing Cart:  Scanning for Extro - OK (")) << host.log.toStdString();
    EXPECT_FLOAT_EQ(threshold, float(store_->Settings()->ExtroThresholdPercent()));
    EXPECT_FLOAT_EQ(store_->ReadItem("203", HDItem::PartAll)->Extro(1), 3.5f);
}

TEST_F(CartBatchesTest, RefusedStretchSkipsTheWholeCartLeavesItInTheListAndCountsIt) {
    MakeCart(301, tone_, 4.0);
    MakeCart(303, tone_, 4.0);
    // The mono conversion is logged before the stretch is refused, so the hash and the channel
    // count are what prove that nothing of it was written. Cart 301 has a ratio of 2.0 / 3.5,
    // about 0.57.
    const QByteArray before = Hash(store_->AudioPath("301", -1));
    VectorList list;
    list.items << Listed("301", 2.0f)   // ratio 2.0/3.5: far beyond 10 %
               << Listed("303", 3.4f);  // within it
    RecordingHost host;
    AudioBatchOptions o;
    o.convertChannels = true;
    o.stereo = false;
    o.timeStretch = true;
    CartBatches batches = Batches(list, host);
    batches.ProcessItems([&] { return o; });
    ASSERT_EQ(list.Count(), 1) << host.log.toStdString();
    EXPECT_EQ(list.Item(1)->HDReference(), "301");
    // The same figure that frmProcess passes to its summary as skipped. Cart 303 does not count:
    // 3.4 is only 0.1 from its extro of 3.5, which is close enough to go without a stretch, and
    // its other conversion goes ahead.
    EXPECT_EQ(batches.Skipped(), 1);
    EXPECT_EQ(host.Lines().value(1), "-->Converting to MONO, Time Stretch/Shrink to " +
                                         DateTimeUtilities::SecondsToText(2.0, 2) + " TOO LARGE Skipped, nothing changed.");
    // Two lines per cart: 0 and 1 belong to 301, 2 and 3 to 303.
    EXPECT_TRUE(host.Lines().value(3).endsWith(" Done.")) << host.log.toStdString();
    EXPECT_EQ(Hash(store_->AudioPath("301", -1)), before);
    EXPECT_EQ(store_->ReadItem("301", HDItem::PartAll)->AudioFormat().Channels(), 2);
    EXPECT_EQ(store_->ReadItem("303", HDItem::PartAll)->AudioFormat().Channels(), 1);
}

TEST_F(CartBatchesTest, StretchOfACartWithoutStoredLengthIsRefused) {
    MakeCart(302, tone_, 4.0);
    HDItemPtr item = store_->ReadItem("302", HDItem::PartAll);
    // The target of 3.2 is 0.3 from the extro of 3.5, beyond the 0.25 tolerance, so the cart
    // really needs a stretch and the missing length is what stops it.
    item->SetLength(0);
    ASSERT_TRUE(store_->SaveItem("302", *item, HDItem::PartAll));
    VectorList list;
    list.items << Listed("302", 3.2f);
    RecordingHost host;
    AudioBatchOptions o;
    o.timeStretch = true;
    Batches(list, host).ProcessItems([&] { return o; });
    EXPECT_EQ(list.Count(), 1);
    EXPECT_TRUE(host.Lines().value(1).endsWith("refused, the cart has no length FAILED!")) << host.log.toStdString();
    const HDItemPtr after = store_->ReadItem("302", HDItem::PartAll);
    // Markers scaled by a division by zero would be infinite or not a number; the refusal has to
    // come before any of them is saved.
    EXPECT_TRUE(std::isfinite(after->Extro(1)));
    EXPECT_FLOAT_EQ(after->Extro(1), 3.5f);
}

TEST_F(CartBatchesTest, StopIsSeenBetweenCarts) {
    for (int c = 401; c <= 403; ++c) MakeCart(c, tone_, 4.0);
    VectorList list;
    list.items << Listed("401") << Listed("402") << Listed("403");
    RecordingHost host;
    host.stopAfterCarts = 1;
    AudioBatchOptions o;
    o.convertChannels = true;
    o.stereo = false;
    Batches(list, host).ProcessItems([&] { return o; });
    // The first cart is completed and saved before the stop takes effect. The second is still
    // stereo, so it was not begun, and both remaining carts keep their place in the list.
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(store_->ReadItem("401", HDItem::PartAll)->AudioFormat().Channels(), 1);
    EXPECT_EQ(store_->ReadItem("402", HDItem::PartAll)->AudioFormat().Channels(), 2);
}

TEST_F(CartBatchesTest, RmsNormalisationReplacesTheAudioInOneSave) {
    MakeCart(501, tone_, 4.0);
    // Mode 1 selects RMS normalising, as the log line checked below shows. The setting belongs to
    // the store and not to the batch options.
    store_->Settings()->SetNormaliseMode(1);
    const QString path = store_->AudioPath("501", -1);
    const QByteArray before = Hash(path);
    VectorList list;
    list.items << Listed("501");
    RecordingHost host;
    AudioBatchOptions o;
    o.normalise = true;
    o.normaliseText = "50";
    Batches(list, host).ProcessItems([&] { return o; });
    EXPECT_EQ(list.Count(), 0) << host.log.toStdString();
    EXPECT_EQ(host.Lines().value(1), "-->Normalising to 50%, RMS Normalising, Done.");
    const HDItemPtr after = store_->ReadItem("501", HDItem::PartAll);
    // The record keeps its path while the content behind it changes, so the new audio took the
    // place of the old under the same name.
    EXPECT_EQ(after->AudioFile(), path);
    EXPECT_NE(Hash(path), before);
    EXPECT_NEAR(after->AudioLength(1), 4.0, 0.01);
    // No working files may stay behind in the cart's folder. Their names start with a dot, so they
    // are listed only with QDir::Hidden.
    EXPECT_TRUE(QDir(CartFolder(501)).entryList({".cxtemp-*", ".stage-*"}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(CartBatchesTest, FailedRmsNormalisationFailsTheCartAndKeepsItsAudio) {
    // The copy engine takes no 16 kHz audio.
    const QString tone16k = root_.path() + "/tone16k.wav";
    // Makes 4 s of a 440 Hz sine, mono, 16 bits at 16 kHz, with sox and no input file.
    ASSERT_TRUE(Run("sox", {"-n", "-r", "16000", "-c", "1", "-b", "16", tone16k, "synth", "4", "sine", "440"}));
    MakeCart(502, tone16k, 4.0);
    store_->Settings()->SetNormaliseMode(1);
    const QString path = store_->AudioPath("502", -1);
    const QByteArray before = Hash(path);
    VectorList list;
    list.items << Listed("502");
    RecordingHost host;
    AudioBatchOptions o;
    o.normalise = true;
    o.normaliseText = "50";
    Batches(list, host).ProcessItems([&] { return o; });
    EXPECT_EQ(list.Count(), 1) << "the cart stays to be done";
    EXPECT_EQ(host.Lines().value(1), "-->Normalising to 50%, RMS Normalising, FAILED!");
    // The unchanged hash shows that the failure came before the cart's audio was replaced, so the
    // cart can be run again.
    EXPECT_EQ(Hash(path), before);
    EXPECT_TRUE(QDir(CartFolder(502)).entryList({".cxtemp-*", ".stage-*"}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(CartBatchesTest, EveryKindTheFormatChooserOffersConvertsOrFailsWhole) {
    // The codec expected in the file, keyed by type code, except that type 2 is looked up by its
    // format tag, 1 or 17. A kind absent from the map yields "?", which no probe returns, so a new
    // kind in the chooser fails here until it is added.
    const QMap<int, QString> codecOf = {{1, "pcm_s16le"}, {17, "adpcm_ima_wav"}, {4, "mp3"},
                                        {8, "vorbis"},    {32, "mp2"},          {16, "wmav2"}};
    int cart = 600;
    for (const AudioFormatKind& kind : AudioFormatChoices(0x7FFF)) {
        SCOPED_TRACE(kind.name.toStdString());
        ++cart;
        const QString number = QString::number(cart);
        MakeCart(cart, tone_, 4.0);
        const QString oldAudio = store_->AudioPath(number, -1);
        const QByteArray before = Hash(oldAudio);
        AudioBatchOptions o;
        o.convert = true;
        o.format.SetTypeCode(kind.typeCode);
        o.format.SetFormatTag(kind.formatTag);
        // Picks 44100 Hz and 128 kbps where the kind offers them, otherwise its first choice. A
        // kind without bitrates gets 0.
        const auto has = [](const std::vector<int>& list, int v) { return std::find(list.begin(), list.end(), v) != list.end(); };
        o.format.SetSampleRate(has(kind.sampleRates, 44100) ? 44100 : kind.sampleRates.front());
        o.format.SetChannels(1);
        o.format.SetBitsPerSample(16);
        o.format.SetBitrate(kind.bitrates.empty() ? 0 : has(kind.bitrates, 128) ? 128 : kind.bitrates.front());
        // Checks the test's own choice first: a combination the chooser would not offer would make
        // a later failure say nothing about the conversion.
        ASSERT_TRUE(IsOfferedFormat(o.format));
        VectorList list;
        list.items << Listed(number);
        RecordingHost host;
        Batches(list, host).ProcessItems([&] { return o; });
        const QString codec = codecOf.value(kind.typeCode == 2 ? kind.formatTag : kind.typeCode, "?");
        const HDItemPtr after = store_->ReadItem(number, HDItem::PartAll);
        if (codec.isEmpty()) {
            EXPECT_EQ(host.Lines().value(1), "-->Convert audio format, FAILED!");
            EXPECT_EQ(list.Count(), 1);
            EXPECT_EQ(after->AudioFile(), oldAudio);
            EXPECT_EQ(Hash(oldAudio), before);
            continue;
        }
        if (kind.typeCode == 16) {
            // WMA through an interim WAVE file and the copy engine, whose word ends a line.
            EXPECT_EQ(host.Lines().mid(1), QStringList({"-->Convert audio format,Saving to interim conversion file,",
                                                        "Convert to WMA file,No problem", " Done."}));
        } else {
            EXPECT_EQ(host.Lines().value(1), "-->Convert audio format, Done.");
        }
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(after->FileType(), kind.typeCode);
        QString probed;
        int channels = 0;
        // The file itself is probed and not only the record. The tolerance of 0.1 s allows for
        // codecs that work in whole frames and add padding.
        EXPECT_NEAR(ProbeSeconds(after->AudioFile(), &probed, &channels), 4.0, 0.1);
        EXPECT_EQ(probed, codec);
        EXPECT_EQ(channels, 1);
        // Tag 17 must appear exactly when it was asked for, so neither WAV kind can pass for the
        // other.
        EXPECT_EQ(after->AudioFormat().FormatTag() == 17, kind.formatTag == 17);
    }
}

// A WAV format is written as asked, never as PCM in its place: MS ADPCM as MS ADPCM, a tag
// nothing here writes refused with the cart left as it was.
TEST_F(CartBatchesTest, WavFormatTagsAreWrittenAsAskedOrRefused) {
    const struct {
        const char* format;
        const char* codec;  // empty: refused
        int tag;
    } cases[] = {
        {"Type=2;Tag=2;Rate=22050;Channels=1;Bits=4;Kbps=0", "adpcm_ms", 2},
        {"Type=2;Tag=17;Rate=22050;Channels=1;Bits=4;Kbps=0", "adpcm_ima_wav", 17},
        {"Type=2;Tag=1;Rate=22050;Channels=1;Bits=16;Kbps=0", "pcm_s16le", 1},
        {"Type=2;Tag=6;Rate=22050;Channels=1;Bits=8;Kbps=0", "", 6},
    };
    int cart = 700;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const QString number = QString::number(++cart);
        MakeCart(cart, tone_, 4.0);
        const QString oldAudio = store_->AudioPath(number, -1);
        const QByteArray before = Hash(oldAudio);
        AudioBatchOptions o;
        o.convert = true;
        // The format comes in as text, the same form that /CONVERT takes on the command line.
        // ASSERT ends the test if the text is not accepted, since the run would then use some
        // other format.
        ASSERT_TRUE(o.format.SetFormatString(c.format));
        VectorList list;
        list.items << Listed(number);
        RecordingHost host;
        Batches(list, host).ProcessItems([&] { return o; });
        const HDItemPtr after = store_->ReadItem(number, HDItem::PartAll);
        // A refused row must leave both the record and the file as they were. The message names
        // tag 6 outright, so another refused row would need its own text.
        if (QString(c.codec).isEmpty()) {
            EXPECT_EQ(host.Lines().value(1), "-->Convert audio format, WAV format tag 6 cannot be written, FAILED!");
            EXPECT_EQ(list.Count(), 1);
            EXPECT_EQ(after->AudioFile(), oldAudio);
            EXPECT_EQ(Hash(oldAudio), before);
            continue;
        }
        EXPECT_EQ(host.Lines().value(1), "-->Convert audio format, Done.");
        QString probed;
        int channels = 0;
        EXPECT_NEAR(ProbeSeconds(after->AudioFile(), &probed, &channels), 4.0, 0.1);
        EXPECT_EQ(probed, c.codec);
        EXPECT_EQ(channels, 1);
        EXPECT_EQ(after->AudioFormat().FormatTag(), c.tag) << "the record says what the file holds";
        EXPECT_EQ(after->AudioFormat().SampleRate(), 22050);
    }
}

TEST_F(CartBatchesTest, CartAudioIsMarkedTemporaryWhileProcessedAndUnmarkedUnlessTheEditorFailed) {
    // The mark is set before the audio is opened. A refused conversion, here type code 99, takes
    // it off again, while audio that cannot be opened leaves it on.
    struct Case { const char* name; bool spoilAudio; int typeCode; const char* line; bool markedAfter; };
    const Case cases[] = {
        {"done", false, 4, "-->Converting to MONO, Convert audio format, Done.", false},
        {"conversion refused", false, 99, "-->Converting to MONO, Convert audio format, FAILED!", false},
        {"audio the editor cannot open", true, 4, "--> FAILED!", true},
    };
    int cart = 700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString number = QString::number(++cart);
        MakeCart(cart, tone_, 4.0);
        const QString audio = store_->AudioPath(number, -1);
        if (c.spoilAudio) {
            QFile f(audio);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Overwrites the stored audio with 4096 bytes that form no audio file, while the
            // cart's record stays as it was.
            f.write(QByteArray(4096, 'x'));
        }
        AudioBatchOptions o;
        o.convertChannels = true;
        o.stereo = false;
        o.convert = true;
        o.format.SetTypeCode(c.typeCode);
        o.format.SetSampleRate(44100);
        o.format.SetChannels(1);
        o.format.SetBitrate(128);
        VectorList list;
        list.items << Listed(number);
        RecordingHost host;
        // -1 tells "the log line never came" apart from 0, "the line came but the file was not
        // marked".
        int markedWhileWorking = -1;
        // The log callback is the one place where the test can look at the file during the run. It
        // samples the attribute when the mono conversion is announced.
        host.onLog = [&](const QString& text) {
            if (text.startsWith("Converting to MONO")) markedWhileWorking = GetFileAttributesOf(audio) & FileAttributeTemporary;
        };
        Batches(list, host).ProcessItems([&] { return o; });
        EXPECT_EQ(host.Lines().value(1), c.line);
        // With spoiled audio the cart fails before any step is logged, so there is no sample to
        // check.
        if (!c.spoilAudio) {
            EXPECT_EQ(markedWhileWorking, FileAttributeTemporary);
        }
        const HDItemPtr after = store_->ReadItem(number, HDItem::PartAll);
        EXPECT_EQ((GetFileAttributesOf(after->AudioFile()) & FileAttributeTemporary) != 0, c.markedAfter)
            << after->AudioFile().toStdString();
        // Converting to another type can give the cart a new file. If the old one is still there,
        // it must not be left marked either.
        if (after->AudioFile() != audio && QFileInfo::exists(audio)) {
            EXPECT_EQ(GetFileAttributesOf(audio) & FileAttributeTemporary, 0);
        }
    }
}
