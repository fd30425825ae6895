/*
 * Two text features of the command processor are tested: IF lines, which run a command when their
 * condition holds, and PEP tags, which are replaced inside a text. With EXIT as the command, the
 * result code shows the outcome: Exit when the condition held, Fail when it did not or could not
 * be evaluated. Those two kinds of Fail can be told apart only in the log, which has its own test.
 * Expected values rest on the fixture's clock and on a computer name that tests set and take back
 * at their end.
 */
#include "network/tests/CommandFixture.h"
#include "platform/utility/SystemInformation.h"

namespace {

using CP = cCommandProcessor;
constexpr qint32 kSuccess = ICommandProcessor::Success;

class ConditionsTest : public CommandFixture {};

// The clock stands at Thursday 7 March 2024, 14:05:09; line 100 is on, nobody is logged in.
TEST_F(ConditionsTest, ConditionTable) {
    // The line is reset before it is switched on, so only State differs from a fresh record.
    Line(100) = HWLineInfo{};
    Line(100).State = true;
    struct Case {
        QString line;
        qint32 result;
    };
    const Case cases[] = {
        {"IF (HOUR<15) EXIT", CP::Exit},
        {"IF (HOUR<14) EXIT", CP::Fail},
        {"IF (HOUR<=14) EXIT", CP::Exit},
        {"IF (HOUR>=15) EXIT", CP::Fail},
        {"IF (HOUR<>14) EXIT", CP::Fail},
        {"IF (HOUR!=13) EXIT", CP::Exit},
        {"if (hour=14) exit", CP::Exit},
        {"IF (YEAR=2024) EXIT", CP::Exit},
        {"IF (MONTH=3) EXIT", CP::Exit},
        {"IF (DAY=7) EXIT", CP::Exit},
        {"IF (WEEKDAY=4) EXIT", CP::Exit},
        {"IF (MINUTE<6) EXIT", CP::Exit},
        {"IF (MINUTES<6) EXIT", CP::Exit},
        {"IF (SECONDS=9) EXIT", CP::Exit},
        {"IF (LOGGEDIN=NO) EXIT", CP::Exit},
        {"IF (LOGGEDIN=YES) EXIT", CP::Fail},
        {"IF (LOGGEDIN=1) EXIT", CP::Fail},
        {"IF (CURRENTUSER=ANNA) EXIT", CP::Fail},
        {"IF (LOGMODE=STANDBY) EXIT", CP::Exit},
        {"IF (LOGMODE=LIVE) EXIT", CP::Fail},
        {"IF (ONAIR=OFF) EXIT", CP::Exit},
        {"IF (ONAIR=ON) EXIT", CP::Fail},
        {"IF (HARDWARE100=ON) EXIT", CP::Exit},
        {"IF (HARDWARE101=ON) EXIT", CP::Fail},
        {"IF (ORVANECOMPUTERID=0) EXIT", CP::Exit},
        {"IF (COMPUTERNAME=STUDIO7) EXIT", CP::Exit},
        {"IF (ORVANECOMPUTERNAME=studio7) EXIT", CP::Exit},
        {"IF (HOUR=14) REM NOTE", kSuccess},
        {"IF (HOUR=14) REM", CP::Fail},
        {"IF (HOUR=14)", CP::Fail},
        {"IF (HOUR=14) IF (DAY=7) EXIT", CP::Exit},
        {"IF (HOUR=14) IF (DAY=8) EXIT", CP::Fail},
        // What cannot be evaluated fails rather than holding.
        {"IF (HOUR != 3) EXIT", CP::Fail},
        {"IF (X) REM NOTE", CP::Fail},
        {"IF (HARDWARE0=ON) EXIT", CP::Fail},
        {"IF (HARDWARE301=ON) EXIT", CP::Fail},
        {"IF HOUR=9 REM (x)", CP::Fail},
        {"IF HOUR=9 REM", CP::Fail},
    };
    SystemInformation::SetTestComputerName("Studio7");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(Run(c.line), c.result);
    }
    // The name was set through a static call, not on the fixture, so it is taken back here. The
    // loop uses EXPECT, so this line is reached after a failure too.
    SystemInformation::SetTestComputerName(QString());
}

TEST_F(ConditionsTest, ALoggedInUserIsTestedByLoginName) {
    LogIn("anna");
    EXPECT_EQ(Run("IF (CURRENTUSER=Anna) EXIT"), CP::Exit);
    EXPECT_EQ(Run("IF (LOGGEDIN=TRUE) EXIT"), CP::Exit);
    EXPECT_EQ(Run("IF (CURRENTUSER=BOB) EXIT"), CP::Fail);
    // The log shows the login name in capitals: both sides are compared that way, which is why the
    // mixed-case test above holds.
    EXPECT_TRUE(Logged("Exit ProcessConditionalMacroCommand - Failed Test (TestVal=ANNA - "
                       "RequiredResult=BOB"));
}

TEST_F(ConditionsTest, MalformedAndUnevaluableLinesSayWhy) {
    struct Case {
        QString line;
        QString logged;
    };
    // Brackets that do not follow IF directly make the condition invalid; no brackets at all means
    // there is none. HOUR<9 fails at 14 because numbers are compared as numbers; as text, "14"
    // would sort before "9".
    const Case cases[] = {
        {"IF HOUR=9 REM (x)", "Exit ProcessConditionalMacroCommand - invalid Condition"},
        {"IF HOUR=9 REM", "Exit ProcessConditionalMacroCommand - no Condition"},
        {"IF (HOUR<9) EXIT",
         "Exit ProcessConditionalMacroCommand - Failed Test (TestVal=14 - RequiredResult=9"},
        {"IF (X) EXIT", "Exit ProcessConditionalMacroCommand - cannot evaluate Condition (no operator)"},
        {"IF (HARDWARE301=ON) EXIT",
         "Exit ProcessConditionalMacroCommand - cannot evaluate Condition (unknown variable "
         "HARDWARE301)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        ClearLog();
        EXPECT_EQ(Run(c.line), CP::Fail);
        EXPECT_TRUE(Logged(c.logged)) << LogLines().join("\n").toStdString();
    }
}

class TagsTest : public CommandFixture {};

TEST_F(TagsTest, TagTable) {
    SystemInformation::SetTestComputerName("Studio7");
    playout_->SetStationId(3);
    struct Case {
        QString text;
        QString expanded;
    };
    // In a date format w counts from Sunday as 1, so Thursday is 5 here but 4 in the WEEKDAY
    // condition; y is 31 + 29 + 7 = 67. mm means minutes after hh and the month elsewhere. A date
    // tag has no time part, so hh gives 00, and a time tag falls on day zero, 1899-12-30. When the
    // same tag occurs twice only the first is replaced, and tags without an end or a format stay
    // as they are.
    const Case cases[] = {
        {"no tags", "no tags"},
        {"<PEPPER>", "<PEPPER>"},
        {"f<PEP_DATE_yyyy-mm-dd>.wav", "f2024-03-07.wav"},
        {"<PEP_DATE_hh>", "00"},
        {"<PEP_DATE_ dd/mm/yy >", "07/03/24"},
        {"<PEP_DATE_ddd d mmmm>", "Thu 7 March"},
        {"<PEP_DATE_w ww q y>", "5 10 1 67"},
        {"<PEP_DATE_yyyy><PEP_DATE_yyyy>", "2024<PEP_DATE_yyyy>"},
        {"<PEP_TIME_hh:nn:ss>", "14:05:09"},
        {"<PEP_TIME_hh:mm>", "14:05"},
        {"<PEP_TIME_nn>", "05"},
        {"<PEP_TIME_h AM/PM>", "2 PM"},
        {"<PEP_TIME_yyyy-mm-dd>", "1899-12-30"},
        {"<PEP_LOGDATE_yyyy-mm-dd>", "1899-12-30"},
        {"a<PEP_LOGMODE>b", "ab"},
        {"<PEP_LOGHOUR>", "00"},
        {"[<PEP_CURRENTUSER>]", "[]"},
        {"<PEP_CURRENTUSER_Name>", "<PEP_CURRENTUSER_Name>"},
        {"<pep_computername>", "Studio7"},
        {"<PEP_ORVANECOMPUTERID>:<PEP_ORVANECOMPUTERNAME>", "3:Studio7"},
        {"<PEP_COMPUTERNAME> <PEP_DATE_yyyy", "Studio7 <PEP_DATE_yyyy"},
        {"<PEP_DATE_><PEP_COMPUTERNAME>", "<PEP_DATE_>Studio7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(processor_->ProcessPEPTags(c.text), c.expanded);
    }
    // Before the login the plain user tag became empty and the _Name tag stayed unreplaced; now
    // both have a value.
    LogIn("anna");
    EXPECT_EQ(processor_->ProcessPEPTags("<PEP_CURRENTUSER>/<PEP_CURRENTUSER_Name>"),
              "anna/Anna Berg");
    SystemInformation::SetTestComputerName(QString());
}

}  // namespace
