/*
 * Checks the history log by driving the directory and reading back the lines it wrote, and checks
 * the cart rights text in both directions. The history tests rely on the test clock for exact
 * times and file dates, and on the order of calls, since each expected list follows the order in
 * which the records were made. The rights test needs no directory.
 */
#include "testsupport/DirectoryFixture.h"

namespace {

class HistoryTest : public DirectoryFixture {};

TEST_F(HistoryTest, ARecordIsOneLineOfTabSeparatedFields) {
    ASSERT_EQ(directory_.LogOnWithPassword("anna", kAnnaPassword), HVDirectory::drOk);
    EXPECT_NE(
        directory_.History()->AddRecord(4, 21, "Command Executed", "LOAD\tSPLIT 1\r\nRUN", 1, 0),
        0);
    // AddRecord answers nonzero when it has written, and the log-on before it wrote a line of its
    // own, so the record under test is at index 1.
    const QStringList lines = HistoryLines();
    ASSERT_EQ(lines.size(), 2);  // the log-in, then the record
    const QStringList fields = lines[1].split('\t');
    ASSERT_EQ(fields.size(), 11);
    EXPECT_EQ(fields[0], "2024-03-07T14:05:09");
    EXPECT_EQ(fields[2], "anna");
    EXPECT_EQ(fields[3], "2");
    EXPECT_EQ(fields[4], "CXProcessor4");
    EXPECT_EQ(fields[5], "Profile1");
    // Separators inside a field become one space for each character: the tab gives one space,
    // while the CR and LF give two before RUN. Without that the record would split into more
    // fields or lines.
    EXPECT_EQ(fields.mid(6),
              (QStringList{"4", "21", "Command Executed", "LOAD SPLIT 1  RUN", "1"}));
    EXPECT_TRUE(lines[0].contains("\tLogged In\t"));
}

TEST_F(HistoryTest, TheProgramsStartAndEndAndTheLogOnsAreRecorded) {
    GeneralUtilities::AppInfo app;
    app.ProductName = "CXMigration4";
    app.Title = "Cartrix Migration";
    EXPECT_EQ(directory_.History()->ApplicationStarted(2, app), 0);
    EXPECT_EQ(directory_.LogOnWithPassword("anna", "wrong"), HVDirectory::drWrongPassword);
    EXPECT_EQ(directory_.LogOnWithPassword("anna", kAnnaPassword), HVDirectory::drOk);
    directory_.LogOut();
    EXPECT_EQ(directory_.History()->ApplicationEnded(2, app), 0);

    QStringList actions;
    // Field 8 counted from 0 is the action, after the two numbers in fields 6 and 7.
    for (const QString& line : HistoryLines()) actions.append(line.section('\t', 8, 8));
    EXPECT_EQ(actions, (QStringList{"Application Started", "Log On Failed", "Logged In",
                                    "Logged Out", "Application Ended"}));
    EXPECT_FALSE(Read(HistoryFile()).contains(kAnnaPassword.toUtf8()));
    EXPECT_FALSE(Read(HistoryFile()).contains("wrong"));
}

TEST_F(HistoryTest, EachDayHasItsFileAndALongFieldIsCut) {
    Clock::SetTestTime(QDateTime(QDate(2024, 3, 7), QTime(23, 59, 59), Qt::LocalTime));
    ASSERT_NE(directory_.History()->AddRecord(2, 8, "PodCast Exported", "a", 1), 0);
    // One second after 23:59:59 is midnight, so the second record belongs to the next day's file
    // and the first file keeps its single line.
    Clock::Advance(1000);
    ASSERT_NE(directory_.History()->AddRecord(2, 8, "PodCast Exported", QString(5000, 'x'), 1), 0);
    EXPECT_EQ(HistoryLines().size(), 1);
    const QString nextDay =
        QString::fromUtf8(Read(directory_.History()->FileForDate(QDate(2024, 3, 8))));
    EXPECT_TRUE(nextDay.startsWith("2024-03-08T00:00:00\t"));
    EXPECT_TRUE(nextDay.contains(QString(DirectoryHistory::kMaxFieldChars, 'x') + "\t1\r\n"));
}

TEST_F(HistoryTest, AClosedDirectoryRecordsNothing) {
    directory_.CloseDirectory();
    // Here 0 means nothing was recorded, unlike ApplicationStarted, where 0 is success.
    EXPECT_EQ(directory_.History()->AddRecord(2, 15, "Audio Settings Changed", "x", 1), 0);
    EXPECT_FALSE(QFile::exists(HistoryFile()));
}

TEST(CartRightsTest, RangesParseAndAnswer) {
    struct Case {
        const char* text;
        bool ok;
        QList<CartRange> ranges;
    };
    const QList<Case> cases{
        {"", true, {}},
        {"7", true, {{7, 7}}},
        {"1-1000, 5000-5999", true, {{1, 1000}, {5000, 5999}}},
        {"200-100", true, {{100, 200}}},
        {"1-", false, {}},
        {"-5", false, {}},
        {"a-b", false, {}},
        {"1,,2", false, {}},
        {"3000000000", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts with a range in it, so a refused text must also empty the list, not just answer
        // false.
        QList<CartRange> ranges{{1, 1}};
        EXPECT_EQ(CartRights::Parse(c.text, ranges), c.ok);
        EXPECT_EQ(ranges, c.ranges);
    }
    EXPECT_EQ(CartRights::Format({{1, 1000}, {7, 7}}), "1-1000,7");

    const CartRights rights({{100, 199}, {5000, 5000}});
    EXPECT_TRUE(rights.CanEditCart(100));
    EXPECT_TRUE(rights.CanEditCart(199));
    EXPECT_TRUE(rights.CanEditCart(5000));
    EXPECT_FALSE(rights.CanEditCart(99));
    EXPECT_FALSE(rights.CanEditCart(200));
    EXPECT_EQ(rights.FirstEditableRange(), 0);
    EXPECT_EQ(CartRights().FirstEditableRange(), -1);
    // Rights without ranges permit no cart, not every cart.
    EXPECT_FALSE(CartRights().CanEditCart(0));
}

}  // namespace
