/*
 * Checks that code run through Guarded, or connected through ConnectGuarded, can throw without the
 * exception getting out: it becomes a silent report in the debug log that names the guarded place.
 * The fixture turns the log on and counts the messages shown, some handlers fail on purpose, and
 * the tests then search the log for the report.
 */
#include <stdexcept>

#include "testsupport/LogFixture.h"

using namespace hvGeneral;

namespace {

class GuardTest : public LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        GeneralUtilities::SetDebugMode(dbmNormal);
        MessageService::SetPresenter([this](const MessageService::Message&) {
            ++shown_;
            return MessageService::OK;
        });
    }
    int shown_ = 0;
};

// A receiver whose slot fails on a negative number.
class Receiver : public QObject {
public:
    QStringList taken;
    int pings = 0;
    void Take(const QString& name) {
        // Recorded before the throw, so the list shows that the failing call arrived too.
        taken << name;
        if (name.startsWith('-')) throw std::runtime_error("negative");
    }
    void Ping() { ++pings; }
};

// One exception carries a text through what(); the other is a plain int, which a handler for
// std::exception would miss.
int Fails(bool standard) {
    if (standard) throw std::out_of_range("index 7");
    throw 42;
}

}  // namespace

TEST_F(GuardTest, AFailingHandlerIsReportedSilentlyAndGivesItsFallback) {
    struct Case {
        const char* name;
        bool standard;
        const char* description;
    };
    const Case cases[] = {
        {"a standard exception reports its text", true, "\"index 7\""},
        {"anything else is an unknown error", false, "\"Unknown error\""},
    };
    for (const Case& c : cases) {
        // The report names the line of the Guarded call, so that call must stay directly below
        // this line.
        const int line = __LINE__ + 1;
        const int result = Guarded(-1, [&] { return Fails(c.standard); });
        EXPECT_EQ(result, -1) << c.name;
        const QString log = QString::fromUtf8(Read(LogFile()));
        const QString expected =
            QStringLiteral(
                "There was a problem in GuardTest_AFailingHandlerIsReportedSilentlyAnd"
                "GivesItsFallback_Test::TestBody (GuardTest.cpp:%1) and the error's "
                "description was reported as : \n\n%2")
                .arg(line)
                .arg(QString::fromLatin1(c.description));
        // The file still holds the first case's report during the second, hence a search and not a
        // comparison of the whole.
        EXPECT_TRUE(log.contains(expected)) << c.name << "\n" << log.toStdString();
    }
    EXPECT_EQ(shown_, 0);
}

TEST_F(GuardTest, AHandlerThatSucceedsGivesItsOwnResultAndReportsNothing) {
    EXPECT_EQ(Guarded(QString("fallback"), [] { return QString("read"); }), "read");
    bool ran = false;
    Guarded([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(Read(LogFile()).isEmpty());
}

TEST_F(GuardTest, AGuardedConnectionPassesTheSignalOnAndSurvivesItsSlotFailing) {
    QObject source;
    Receiver receiver;
    // The place reported is that of the connection, not of the call that sends the signal.
    const int line = __LINE__ + 1;
    ConnectGuarded(&source, &QObject::objectNameChanged, &receiver, &Receiver::Take);
    // A slot may take fewer arguments than the signal has, and may be a function object.
    ConnectGuarded(&source, &QObject::objectNameChanged, &receiver, &Receiver::Ping);
    QStringList seen;
    ConnectGuarded(&source, &QObject::objectNameChanged, &receiver,
                   [&](const QString& name) { seen << name; });

    // Three different names, as Qt emits the signal only on a change. The throw on -1 must not
    // keep the other two slots from their turn, nor Take from receiving 6.
    for (const char* name : {"5", "-1", "6"}) source.setObjectName(name);

    EXPECT_EQ(receiver.taken, QStringList({"5", "-1", "6"}));
    EXPECT_EQ(receiver.pings, 3);
    EXPECT_EQ(seen, QStringList({"5", "-1", "6"}));
    const QString log = QString::fromUtf8(Read(LogFile()));
    EXPECT_EQ(log.count("There was a problem"), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("in GuardTest_AGuardedConnectionPassesTheSignalOnAnd"
                                            "SurvivesItsSlotFailing_Test::TestBody "
                                            "(GuardTest.cpp:%1) and the error's description was "
                                            "reported as : \n\n\"negative\"")
                                 .arg(line)))
        << log.toStdString();
}

TEST_F(GuardTest, TheContextIsTheFunctionsQualifiedNameAndPlace) {
    // A lambda is named after the function it is written in.
    const auto inLambda = [] { return std::source_location::current(); }();
    // The check stops at the colon and leaves the line number open; what matters is that the name
    // is the enclosing test's.
    EXPECT_TRUE(GuardContext(inLambda).startsWith(
        "in GuardTest_TheContextIsTheFunctionsQualifiedNameAndPlace_Test::TestBody "
        "(GuardTest.cpp:"))
        << GuardContext(inLambda).toStdString();
}
