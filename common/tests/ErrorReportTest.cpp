/*
 * Checks how a failure becomes a report: from a system error to a number, from the number to a
 * description, and from there to the sentence that is returned, logged and, unless silent, shown.
 * A presenter set by a test receives the messages and counts or keeps them; in the unattended
 * tests without one, the message service answers by itself and logs that it did.
 */
#include <cerrno>
#include <vector>

#include "testsupport/LogFixture.h"

using namespace hvGeneral;

class ErrorReportTest : public LogFixture {};

// Context and description are trimmed before use, so a description of blanks alone counts as none
// and the report ends after the context. No full stop is added: the one in "while printing." is
// the caller's.
TEST_F(ErrorReportTest, ShowProblemBuildsTheReportText) {
    struct Case {
        const char* name;
        QString context;
        QString description;
        QString message;
    };
    const Case cases[] = {
        {"with a description", "opening the current Log File '240307.log'", "File not found",
         "There was a problem opening the current Log File '240307.log' and the error's "
         "description was reported as : \n\n\"File not found\""},
        {"both texts trimmed", "  renaming the old Log file whilst inserting an advert ",
         "  Disk full  ",
         "There was a problem renaming the old Log file whilst inserting an advert and the "
         "error's description was reported as : \n\n\"Disk full\""},
        {"empty description", "while printing.", "", "There was a problem while printing."},
        {"all-blank description", " saving the file to /srv/a.rtf ", "   ",
         "There was a problem saving the file to /srv/a.rtf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShowProblem(c.context, c.description, true), c.message) << c.name;
}

TEST_F(ErrorReportTest, SilentReportsStillReachTheDebugLogAtLevelFive) {
    GeneralUtilities::SetDebugMode(dbmNormal);
    int shown = 0;
    MessageService::SetPresenter([&](const MessageService::Message&) {
        ++shown;
        return MessageService::OK;
    });
    ShowProblem("uploading the Support File - ", "timed out", true);

    EXPECT_EQ(shown, 0);
    // The line feeds inside the report go to the file as they are; only the entry as a whole ends
    // in CR LF.
    EXPECT_EQ(Read(LogFile()),
              "14:05:09.37 There was a problem uploading the Support File - and the error's "
              "description was reported as : \n\n\"timed out\"\r\n");
}

TEST_F(ErrorReportTest, AReportThatIsNotSilentIsShownAsAWarning) {
    std::vector<MessageService::Message> shown;
    MessageService::SetPresenter([&](const MessageService::Message& message) {
        shown.push_back(message);
        return MessageService::OK;
    });
    const QString message =
        ReportError("opening a temporary file 'x.TMP'", errPermissionDenied, false);

    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, message);
    EXPECT_EQ(shown[0].icon, MessageService::Icon::Warning);
    EXPECT_EQ(shown[0].buttons, MessageService::Buttons::OK);
}

// The number decides: 0 gives no description even with a caught text, and a number in the table
// uses the table's text. Any other number takes the caught text with the number behind it, or just
// the number in brackets.
TEST_F(ErrorReportTest, ReportErrorDescribesTheErrorNumber) {
    struct Case {
        const char* name;
        int number;
        QString caught;
        QString message;
    };
    const QString lead = "There was a problem writing to the local log file";
    const QString described = " and the error's description was reported as : \n\n";
    const Case cases[] = {
        {"0 adds no description", 0, "ignored", lead},
        {"53 from the table", errFileNotFound, "", lead + described + "\"File not found\""},
        {"70 from the table", errPermissionDenied, "", lead + described + "\"Permission denied\""},
        {"the table wins over the caught text", errDiskFull, "ENOSPC",
         lead + described + "\"Disk full\""},
        {"a number outside the table takes the caught description", 12345, "Driver call failed",
         lead + described + "\"Driver call failed (12345)\""},
        {"without a caught description the number stays", -2147467259, "",
         lead + described + "\"(-2147467259)\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReportError("writing to the local log file ", c.number, true, c.caught),
                  c.message)
            << c.name;
}

// Different system errors may share a number: EACCES and EPERM both give 70, EIO and EPIPE both
// 57.
TEST_F(ErrorReportTest, SystemErrorsMapToTheStandardNumbers) {
    const std::pair<int, int> cases[] = {
        {0, 0},       {ENOENT, 53}, {ENOTDIR, 76}, {EACCES, 70}, {EPERM, 70},
        {EEXIST, 58}, {ENOSPC, 61}, {EMFILE, 67},  {EIO, 57},    {EISDIR, 75},
        {ENODEV, 68}, {EBADF, 52},  {EPIPE, 57},
    };
    for (const auto& [systemError, number] : cases) {
        EXPECT_EQ(ErrorNumberFromErrno(systemError), number) << systemError;
        // 0 means no error and is not looked up; the other numbers need a text, or a report
        // without a caught description would show only the number.
        if (number != 0) {
            EXPECT_FALSE(ErrorText(number).isEmpty()) << number;
        }
    }
}

// The default answer counts only if the box has such a button. Cancel is not among the answers of
// a Yes/No box, so the first button, Yes, is taken; with NoAnswer an Abort/Retry/Ignore box gives
// Abort.
TEST_F(ErrorReportTest, UnattendedMessagesAreLoggedAndTakeTheDefaultAnswer) {
    ASSERT_TRUE(MessageService::Unattended()) << "tests run unattended";
    GeneralUtilities::SetDebugMode(dbmNormal);
    using MessageService::Buttons;
    struct Case {
        Buttons buttons;
        MessageService::Answer defaultAnswer;
        MessageService::Answer answer;
    };
    const Case cases[] = {
        {Buttons::OK, MessageService::NoAnswer, MessageService::OK},
        {Buttons::YesNo, MessageService::No, MessageService::No},
        {Buttons::YesNo, MessageService::Cancel, MessageService::Yes},
        {Buttons::YesNoCancel, MessageService::Cancel, MessageService::Cancel},
        {Buttons::AbortRetryIgnore, MessageService::NoAnswer, MessageService::Abort},
        {Buttons::RetryCancel, MessageService::Cancel, MessageService::Cancel},
    };
    QByteArray expected;
    for (const Case& c : cases) {
        EXPECT_EQ(MessageService::Show("Replace the file?", MessageService::Icon::Question,
                                       c.buttons, c.defaultAnswer),
                  c.answer);
        expected += "14:05:09.37 Message box not shown (unattended): Replace the file? - answer " +
                    MessageService::AnswerName(c.answer).toUtf8() + "\r\n";
    }
    EXPECT_EQ(Read(LogFile()), expected);
}

// The test sets no presenter, so the warning about the folder takes the unattended path, which
// itself writes a log line. Much of the test lies in returning at all; the last check shows that a
// report that is not silent still yields its text.
TEST_F(ErrorReportTest, AnUnattendedProgramGoesOnWhenTheDebugFolderIsMissing) {
    QFile blocker(Root() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    GeneralUtilities::SetDebugPath(Root() + "/file/sub/");
    GeneralUtilities::SetDebugMode(dbmNormal);
    // The warning's own log line fails too and must not come back round.
    for (int i = 0; i < 3; ++i) DebugLog("line");
    EXPECT_EQ(ShowProblem("testing", "", false), "There was a problem testing");
}
