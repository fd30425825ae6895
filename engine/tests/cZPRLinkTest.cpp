// A split's link to the now-playing application, against a simulator of that application on
// loopback.
#include <QElapsedTimer>

#include "platform/audioengine/LogItem.h"
#include "platform/utility/SystemInformation.h"
#include "testsupport/ZPRSimulator.h"
#include "testsupport/cSplitsFixture.h"
#include "engine/cZPRLink.h"
#include "platform/comm/uComm3.h"
#include "platform/comm/uNetControlClient.h"

namespace {

// Network settings whose now-playing list shows the advert that plays.
class ShowAdvertsNow : public INetworkControl {
public:
    // Reading and writing report success without doing anything, so the settings can load with no
    // network configuration behind them.
    bool ReadSettings(const QString&) override { return true; }
    bool WriteSettings(QString&) override { return true; }
    bool ReloadSerialProfile(const QString&) override { return true; }
    bool OnAirShowAdvertsNow() const override { return true; }
};

// Writes the comm log lines into the list that also takes the recorded link events, so a test can
// check their order against each other. The "comm " prefix tells the two apart.
class CommLog : public RecordingLinkManager {
public:
    explicit CommLog(QStringList& events) : RecordingLinkManager(events), events_(events) {}
    void AddToCommLog(const QString& text) override { events_ << "comm " + text; }

private:
    QStringList& events_;
};

// "<cart>@<break time>/<length>" for each item of a now-playing message; "-" for an
// empty position. Empty when the message is not a list of current items.
QStringList Items(const QString& message) {
    const QString prefix = QStringLiteral("SET LOG CURRENTITEMS");
    // Any other message becomes one entry with its text, so it cannot pass for a list and a failed
    // comparison shows what arrived.
    if (!message.startsWith(prefix)) return {QStringLiteral("not a list: ") + message};
    QStringList items;
    // Splitting "SET LOG CURRENTITEMS," would give one empty piece and so a "-"; an empty list
    // must come back with no items instead.
    if (message == prefix + ',') return items;
    const QStringList pieces = message.split(',');
    // Piece 0 is the prefix. Splitting at commas works because a serialised item contains none.
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        LogItem item;
        if (pieces[i].isEmpty() || !item.Deserialise(pieces[i], true)) {
            items << QStringLiteral("-");
            continue;
        }
        items << QStringLiteral("%1@%2/%3")
                     .arg(item.HDReference().trimmed())
                     .arg(static_cast<double>(item.BreakTime()))
                     .arg(static_cast<double>(item.AudioLength()));
    }
    return items;
}

// The messages with repeats of the same list folded into one.
QList<QStringList> Announced(const QStringList& messages) {
    // Only neighbours are folded, so a list that returns later counts again: {}, A, A, {} becomes
    // {}, A, {}. This makes the result independent of how often a state is resent.
    QList<QStringList> lists;
    for (const QString& m : messages) {
        const QStringList items = Items(m);
        if (lists.isEmpty() || lists.last() != items) lists << items;
    }
    return lists;
}

class ZPRLinkTest : public SplitsFixture {
protected:
    void SetUp() override {
        EnsureCoreApplication();
        // The factory and the computer name are in place before the base SetUp, so whatever it
        // builds already uses them. The link manager follows after it, so that commLog_ is the one
        // in force during the test.
        cSettings::SetNetworkControlFactory([] { return std::make_unique<ShowAdvertsNow>(); });
        SystemInformation::SetTestComputerName(QStringLiteral("STUDIO7"));
        SplitsFixture::SetUp();
        SetLinkManager(&commLog_);
        ASSERT_TRUE(zpr_.Start());
    }
    void TearDown() override {
        // The links go first: they point to splits of splits_ and would try to reconnect once the
        // simulator is killed.
        links_.clear();
        zpr_.Kill();
        SplitsFixture::TearDown();
    }

    // The split's link to the simulator, opened.
    cZPRLink& Link(qint16 split) {
        auto link = std::make_unique<cZPRLink>();
        // A short pause between attempts keeps the tests that wait for a reconnect quick.
        link->Client().ReconnectMs = 100;
        cSplit* s = splits_->Split(split);
        s->ZPRServerName = QStringLiteral("127.0.0.1");
        // The split stores its port as an offset from kBasePort, so port 6903 is stored as 3. Name
        // and port must be set before ConnectToZPR.
        s->ZPRControlPort = static_cast<qint16>(zpr_.Port() - cZPRLink::kBasePort);
        link->SetSplit(s);
        link->ConnectToZPR();
        // The vector owns the link through a pointer, so the returned reference survives later
        // calls of Link and ends with links_.clear().
        links_.push_back(std::move(link));
        return *links_.back();
    }
    // Status 4 is in control, 3 is control requested but not granted, and 0 is disconnected.
    static bool Controlling(cZPRLink& link) {
        return ZPRSimulator::WaitFor([&] { return link.Status() == 4; });
    }
    // Plays on in steps of 0.1 s, letting the network deliver between steps.
    void PlayOn(double seconds) {
        // Adding 0.5 rounds to the nearest step instead of cutting off: 15 seconds are 150 steps.
        for (int i = 0; i < static_cast<int>(seconds * 10 + 0.5); ++i) {
            Run(0.1);
            QCoreApplication::processEvents();
        }
    }
    // Waits until the simulator has `count` messages or more, then a moment for stragglers.
    bool Messages(qsizetype count) {
        const bool got = ZPRSimulator::WaitFor([&] { return zpr_.messages.size() >= count; });
        // The extra 50 ms let surplus messages arrive, so that tests comparing the exact list
        // notice them.
        QTest::qWait(50);
        return got;
    }

    ZPRSimulator zpr_;
    CommLog commLog_{events_};
    std::vector<std::unique_ptr<cZPRLink>> links_;
};

TEST_F(ZPRLinkTest, ABreakIsAnnouncedItemByItemAndAgainAfterTheServerCameBack) {
    AddPlayableCart("204", 15);
    {
        // The markers are stored in the cart before the log is opened and cued, so that the item
        // made from it can carry them.
        auto cart = store_->ReadItem("204", HDItem::PartAll);
        ASSERT_TRUE(cart);
        cart->SetIntroEnd(1, 7.5f);
        cart->SetEndType(2);
        ASSERT_TRUE(store_->SaveItem("204", *cart, HDItem::PartAll));
    }
    PutLog(1,
           "10:00:00|    |     201|Cart 201|  20|A\r\n10:00:00|    |     204|Cart 204|  15|A\r\n"
           "\r\n11:00:00|    |     203|Cart 203|  10|B\r\n");
    ASSERT_TRUE(splits_->OpenLogFileByDate(kToday));
    ASSERT_TRUE(splits_->BreakCueSD(SDate{kToday, kTen}, true, false, 0, false));
    ASSERT_EQ(splits_->Split(1)->CurrentBreak()->Count(), 2);

    cZPRLink& link = Link(1);
    ASSERT_TRUE(Controlling(link));
    EXPECT_EQ(zpr_.hellos, QStringList({"OrvNet.STUDIO7"}));
    EXPECT_EQ(link.StatusCaption(), " ZPR: Controlling 127.0.0.1");
    EXPECT_EQ(link.StatusColour(), 65280);

    ASSERT_TRUE(splits_->BreakPlay(SDate{kToday, kTen}, 0));
    // The break lasts 20 + 15 = 35 seconds, so 40 seconds play it to its end and bring the final
    // empty list.
    PlayOn(40);
    ZPRSimulator::WaitFor([&] { return Announced(zpr_.messages).size() >= 4; });
    // Cued (nothing on air yet), each advert as it plays, then nothing once the break is over.
    EXPECT_EQ(Announced(zpr_.messages),
              QList<QStringList>({{}, {"201@36000/20"}, {"204@36000/15"}, {}}))
        << zpr_.messages.join('\n').toStdString();
    // The cart's markers ride along with the item.
    const QString second = *std::find_if(zpr_.messages.begin(), zpr_.messages.end(),
                                         [](const QString& m) { return m.contains("204"); });
    // 7.5 is the intro end and 2 the end type saved in the cart above.
    EXPECT_TRUE(second.endsWith(" HDInEn=7.5 HDEnType=2")) << second.toStdString();

    // The server dies: the link says so and comes back by itself once it is there again.
    zpr_.Kill();
    ASSERT_TRUE(ZPRSimulator::WaitFor([&] { return link.Status() == 0; }));
    EXPECT_EQ(link.StatusCaption(), " ZPR: Disconnected from 127.0.0.1");
    EXPECT_EQ(link.StatusColour(), 255);
    // Emptied while the server is down, so what is counted below was sent after the reconnect.
    zpr_.messages.clear();
    // It must be the same port, because the link goes on trying the one stored in its split.
    ASSERT_TRUE(zpr_.Start(zpr_.Port()));
    ASSERT_TRUE(Controlling(link));

    // The end of the first break has made the 11:00 break current without another cue.
    ASSERT_EQ(Current().Seconds, kEleven);
    ASSERT_TRUE(splits_->BreakPlay(SDate{kToday, kEleven}, 0));
    PlayOn(15);
    ZPRSimulator::WaitFor([&] { return Announced(zpr_.messages).size() >= 3; });
    // Cued first (nothing on air yet), then playing, then over.
    EXPECT_EQ(Announced(zpr_.messages), QList<QStringList>({{}, {"203@39600/10"}, {}}))
        << zpr_.messages.join('\n').toStdString();
}

TEST_F(ZPRLinkTest, GetInformationIsAnsweredAndEverythingElseGoesToTheMaster) {
    cZPRLink& link = Link(1);
    ASSERT_TRUE(Controlling(link));
    ASSERT_TRUE(splits_->SetCurrentZPRItems(
        "CURRENTITEMS," + [] {
            LogItem item;
            item.SetHDReference("555");
            item.SetTitle("News, at ten");  // the text form carries no ","
            return item.Serialise(0);
        }()));
    ASSERT_TRUE(Messages(1));  // a controlling link resends at once
    // The resend at once and the events so far are dropped, so that only the reactions to the four
    // texts below are counted.
    zpr_.messages.clear();
    Take();

    // The command is recognised in any case and with text after it, but only at the very start.
    // The fourth text begins with a space, so it is passed on unchanged like the third.
    const char* const received[] = {"get_information", "GET_INFORMATION now please",
                                    "LOG PLAY 2026-01-15T09:00:00Z", " GET_INFORMATION"};
    for (const char* text : received) zpr_.SendMessage(text);
    ASSERT_TRUE(Messages(2));
    EXPECT_EQ(Announced(zpr_.messages), QList<QStringList>({{"555@0/0"}}));
    EXPECT_EQ(zpr_.messages.size(), 2);
    // Four log lines, one per text, and two texts passed on make six events. Each log line comes
    // before the text it belongs to.
    ASSERT_TRUE(ZPRSimulator::WaitFor([&] { return events_.size() >= 6; }));
    EXPECT_EQ(events_, QStringList({"comm MsgIN:[ZPR001]:get_information",
                                    "comm MsgIN:[ZPR001]:GET_INFORMATION now please",
                                    "comm MsgIN:[ZPR001]:LOG PLAY 2026-01-15T09:00:00Z",
                                    "LOG PLAY 2026-01-15T09:00:00Z",
                                    "comm MsgIN:[ZPR001]: GET_INFORMATION",
                                    " GET_INFORMATION"}));
}

TEST_F(ZPRLinkTest, OnAirControlSwitchesLoggingOnlyWhenTheSettingsAskForIt) {
    cSettings& settings = *splits_->Settings();
    for (const bool logWhenController : {false, true}) {
        SCOPED_TRACE(logWhenController);
        settings.LogWhenController = logWhenController;
        // Back to off with the old link gone, so a change in this round can come only from the new
        // link.
        settings.GenerateLogFiles = false;
        links_.clear();
        cZPRLink& link = Link(1);
        int captions = 0;
        // Connected before the wait lets the network run, so gaining control is counted as well.
        QObject::connect(&link, &cZPRLink::LoggingChanged, [&] { ++captions; });
        ASSERT_TRUE(Controlling(link));
        EXPECT_EQ(settings.GenerateLogFiles, logWhenController);
        // Refusing comes first: the link asks for control again after losing it, and must stay at
        // requesting.
        zpr_.grantControl = false;
        zpr_.TakeControl();
        ASSERT_TRUE(ZPRSimulator::WaitFor([&] { return link.Status() == 3; }));
        EXPECT_EQ(link.StatusCaption(), " ZPR: Requesting 127.0.0.1");
        EXPECT_EQ(link.StatusColour(), 65535);
        EXPECT_FALSE(settings.GenerateLogFiles);
        // One signal for gaining control and one for losing it, and none when the setting leaves
        // logging alone.
        EXPECT_EQ(captions, logWhenController ? 2 : 0);
        zpr_.grantControl = true;
    }
}

TEST_F(ZPRLinkTest, OnlyControllingLinksGetTheSplitsMessages) {
    zpr_.grantControl = false;
    cZPRLink& first = Link(1);
    ASSERT_TRUE(ZPRSimulator::WaitFor([&] { return zpr_.requests == 1; }));
    ASSERT_EQ(first.Status(), 3);
    // The only link is still requesting, so this text is dropped and not kept for later; it is
    // absent from the messages below.
    splits_->SendToZPR("CG PLAY 12");
    zpr_.grantControl = true;
    cZPRLink& second = Link(2);
    ASSERT_TRUE(Controlling(second));
    const int requests = zpr_.requests;
    // A line end inside a message cannot smuggle a protocol line onto the link.
    splits_->SendToZPR("CG PLAY 13\r\nCONTROL REQUEST");
    ASSERT_TRUE(Messages(1));
    // CR and LF each become a space, hence the two spaces. The unchanged request count shows that
    // the second half was not taken as a protocol line.
    EXPECT_EQ(zpr_.messages, QStringList({"CG PLAY 13  CONTROL REQUEST"}));
    EXPECT_EQ(zpr_.requests, requests);

    // Every split with a link sends its items, whatever the link's state (a link that is not
    // up cannot take them).
    zpr_.messages.clear();
    splits_->SendCurrentInfoToZPR();
    ASSERT_TRUE(Messages(2));
    // One empty list from each link, although the first is still only requesting control.
    EXPECT_EQ(zpr_.messages, QStringList({"SET LOG CURRENTITEMS,", "SET LOG CURRENTITEMS,"}));
}

TEST_F(ZPRLinkTest, AServerSendingGarbageOrOverlongLinesIsDroppedAndNotBelieved) {
    const QByteArray garbage[] = {
        "HELLO FROM A STRANGER\r\n",
        QByteArray("CONTROL GRANTED\x01\r\n"),
        QByteArray(70 * 1024, 'x') + "\r\n",        // one overlong line, its end included
        QByteArray(uComm3::MaxLineBytes + 1024, 'y'),  // no line end at all
    };
    // Without control granted the link rests at 3, so wrongly accepting the "CONTROL GRANTED" line
    // with the extra byte would show as status 4.
    zpr_.grantControl = false;
    cZPRLink& link = Link(1);
    ASSERT_TRUE(ZPRSimulator::WaitFor([&] { return link.Status() == 3; }));
    for (const QByteArray& bytes : garbage) {
        SCOPED_TRACE(bytes.left(30).toStdString());
        // The link is back after about 100 ms and its drop is easily missed, so a higher
        // connection count serves as the proof of it.
        const int before = zpr_.connections;
        Take();
        zpr_.SendRaw(bytes);
        // Dropped, then back by itself, never having taken control or passed anything on.
        ASSERT_TRUE(ZPRSimulator::WaitFor([&] { return zpr_.connections > before; }));
        ASSERT_TRUE(ZPRSimulator::WaitFor([&] { return link.Status() == 3; }));
        // The comm log shares this list, so an empty one means that the bytes were neither logged
        // as a message nor passed on.
        EXPECT_EQ(Take(), QStringList());
    }
    EXPECT_TRUE(DebugText().contains("ZPR: Now-playing server 127.0.0.1 sent a line"));
    EXPECT_TRUE(DebugText().contains("bytes; link dropped") || DebugText().contains("without a line end; closed"));
}

TEST_F(ZPRLinkTest, WithoutAServerNameNothingIsOpened) {
    cSplit* split = splits_->Split(1);
    split->ZPRServerName.clear();
    // Made here and not through Link(), which would fill in a server name.
    cZPRLink link;
    link.SetSplit(split);
    link.ConnectToZPR();
    EXPECT_EQ(link.StatusCaption(), " ZPR: Not configured");
    EXPECT_EQ(link.StatusColour(), cZPRLink::kButtonFaceColour);
    // Gives a connection attempt time to reach the simulator before the count is checked.
    QTest::qWait(100);
    EXPECT_EQ(zpr_.connections, 0);
    EXPECT_FALSE(link.SendCurrentInfoToZPR() && link.Status() != 0);
}

TEST(ZPRLinkPort, ControlPortThreeConnectsToPort6903) {
    EnsureCoreApplication();
    ZPRSimulator zpr;
    // The port is fixed here, so a machine where it is occupied skips the test instead of failing
    // it.
    if (!zpr.Start(6903)) GTEST_SKIP() << "port 6903 is taken on this machine";
    cSplit split;
    split.ZPRServerName = "127.0.0.1";
    // The other tests subtract kBasePort themselves and would not notice a changed base. This one
    // fixes the real sum, 6900 + 3 = 6903.
    split.ZPRControlPort = 3;
    cZPRLink link;
    link.SetSplit(&split);
    link.ConnectToZPR();
    EXPECT_TRUE(ZPRSimulator::WaitFor([&] { return zpr.hellos.size() == 1; }));
    // value(0) gives an empty string when no hello came, so a failed wait ends in a failed check
    // and not in an access out of range.
    EXPECT_TRUE(zpr.hellos.value(0).startsWith("OrvNet."));
}

}  // namespace
