// The Help menu and the log viewer's Print as the operator meets them: Print opens the print
// dialog and prints the log to the PDF file chosen there; Update Information without its file
// and the web pages without a browser say why nothing opens; the About window's system
// information shows this machine; Search For Help On... finds the manual's pages by their words.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "ui/tests/desktop/DesktopOperatorFixture.h"
#include "platform/utility/GeneralUtilities.h"
#include "platform/playout/PlaySysGeneral.h"
#include "common/SupportFileGenerator.h"
#include "common/Tools4_Common.h"
#include "common/widgets/frmAbout.h"
#include "ui/frmAdLogViewer.h"
#include "ui/frmHelpSearch.h"
#include "common/widgets/frmQuickWebBrowser.h"
#include "common/widgets/frmSystemInformation.h"
#include "platform/controls/uHoverButton.h"
#include "platform/controls/uWebBrowser.h"

namespace {

// Starts the demo station in each test and works it by two routes: direct calls and triggered menu
// actions, and real clicks and keys for the windows an operator meets. A modal window holds up the
// code that opened it, so its handler is set with WhenModal beforehand and hands back what it saw
// through captured variables. Messages from the program are read from messages_. Menu entries are
// looked up by their exact text, ampersand and trailing space included, and the lookup gives null
// when no action has it.
QAction* MenuAction(QWidget& window, const QString& text) {
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == text) return action;
    return nullptr;
}

class HelpAndPrintTest : public DesktopOperatorFixture {
protected:
    // The window in front, with the keyboard.
    static bool Activate(QWidget* window) {
        // Keys from xdotool go to whichever window has the keyboard. Activation is only a request
        // to the window manager, answered later, so this waits up to 10 seconds and returns false
        // if the window never becomes active.
        window->raise();
        window->activateWindow();
        return QTest::qWaitForWindowActive(window, 10000);
    }
};

TEST_F(HelpAndPrintTest, PrintOpensThePrintDialogAndPrintsTheLogToTheChosenPdf) {
    Start();
    // A fatal assertion inside Start() leaves only Start(), so the test must stop here itself
    // before it touches window_.
    ASSERT_FALSE(HasFatalFailure());
    frmAdLogViewer* viewer = ShowLogViewer(1);
    ASSERT_NE(viewer, nullptr);
    // The same date text is looked for in the PDF at the end, so it is written once here and read
    // back from the box there. In an English locale it is "15 January 2026".
    viewer->DateBox()->setText(QLocale().toString(QDate(2026, 1, 15), QStringLiteral("dd MMMM yyyy")));
    viewer->cmdView_Click();
    ASSERT_FALSE(viewer->Rows().isEmpty());
    ASSERT_TRUE(viewer->PrintButton()->isEnabled());

    const QString pdf = root_.filePath(QStringLiteral("advert-log.pdf"));
    bool chosen = false;
    // Set before Print is clicked: once the dialog is open, only this handler can answer it.
    WhenModal([](QWidget* w) { return qobject_cast<QPrintDialog*>(w) != nullptr; },
              [&](QWidget* dialog) {
                  Shot(QStringLiteral("log-viewer-print-dialog.png"));
                  // Qt's own print dialog gives its output file field this object name. When the
                  // field is missing or hidden there is nowhere to type the path, and rejecting
                  // the dialog keeps it from waiting for an answer that never comes.
                  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
                  if (!name || !name->isVisible()) {
                      static_cast<QDialog*>(dialog)->reject();
                      return;
                  }
                  Click(name);
                  // Selects the name already in the field, so that the typed path replaces it
                  // instead of being added to it.
                  Key(QStringLiteral("ctrl+a"));
                  Type(pdf);
                  Key(QStringLiteral("Return"));
              },
              chosen);
    ASSERT_TRUE(Activate(viewer));
    Click(viewer->PrintButton());
    // The click arrives as an event and not as a call, so nothing has been printed for certain
    // when Click returns. The message that names the PDF is the sign that the file can be read.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !messages_.isEmpty(); }, 30000));
    EXPECT_TRUE(chosen) << "no print dialog";
    EXPECT_EQ(messages_, QStringList(QStringLiteral("Your Advert Log has been printed on ") + pdf));
    QProcess text;
    // The dash sends the extracted text to standard output. If pdftotext cannot be started,
    // waitForFinished returns false and the test stops.
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    EXPECT_TRUE(QString::fromUtf8(text.readAllStandardOutput())
                    .contains(QStringLiteral("Advert Log for ") + viewer->DateBox()->text()));
    viewer->close();
}

TEST_F(HelpAndPrintTest, TheSupportFilesSaveDialogStartsInTheSupportFolderWhichIsThere) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    const QString folder = PlayoutInterface->Folder(1);
    ASSERT_FALSE(folder.isEmpty());
    // The folder has to be missing at first: only then does finding it later prove that it was
    // made on the way to the save dialog.
    ASSERT_FALSE(QFileInfo::exists(folder)) << "a fresh station has no support folder yet";
    SupportFileGenerator generator;
    generator.SetSaveFolder(folder);
    generator.Reset();
    generator.Prepare();
    generator.PersonalDetails().Name = QStringLiteral("Anna");
    generator.PersonalDetails().Email = QStringLiteral("anna@example.org");
    ASSERT_EQ(generator.Generate(false), 0);
    QString suggested;
    bool there = false;
    // Where the save dialog opens: the suggested file's folder, as it is at that moment.
    generator.SetSaveChooser([&](const QString& path) {
        suggested = path;
        there = QFileInfo(QFileInfo(path).path()).isDir();
        // No path is what a cancelled file dialog gives, so the test only looks at the suggestion.
        return QString();
    });
    generator.SaveToLocal();
    EXPECT_EQ(QFileInfo(suggested).path(), folder);
    EXPECT_TRUE(there) << "the save dialog would open in the working folder";
    generator.Cleanup();
}

TEST_F(HelpAndPrintTest, UpdateInformationAndTheWebPagesSayWhyNothingOpens) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    // Changes the program's folder alone and keeps the other application details. The new folder
    // is made below and nothing is put in it, so Updates.rtf cannot be found there.
    GeneralUtilities::AppInfo app = GeneralUtilities::App();
    app.Path = root_.filePath(QStringLiteral("program"));
    GeneralUtilities::SetApp(app);
    ASSERT_TRUE(QDir().mkpath(app.Path));
    // A desktop without a browser: nothing on the path opens a page.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", root_.filePath(QStringLiteral("program")).toUtf8());
    // BROWSER can name a browser by itself, whatever PATH holds, so it is cleared as well.
    const QByteArray browser = qgetenv("BROWSER");
    qunsetenv("BROWSER");
    const struct {
        const char* entry;
        QString says;
    } cases[] = {
        {"&Update Information", QStringLiteral("There is no update information to show: the file ") +
                                    QDir::toNativeSeparators(app.Path + QStringLiteral("/Updates.rtf")) +
                                    QStringLiteral(" is not there.")},
        {"Online Technical &Support ",
         QStringLiteral("No web browser could be started to open https://www.halvane.com/support/")},
        {"Halvane &Home Page", QStringLiteral("No web browser could be started to open https://www.halvane.com/")},
    };
    for (const auto& c : cases) {
        // Emptied for each entry, so that the count of one below belongs to this entry alone.
        messages_.clear();
        QAction* entry = MenuAction(*window_, QString::fromLatin1(c.entry));
        ASSERT_NE(entry, nullptr) << c.entry;
        entry->trigger();
        ASSERT_EQ(messages_.size(), 1) << c.entry;
        EXPECT_TRUE(messages_.first().startsWith(c.says)) << messages_.first().toStdString();
    }
    qputenv("PATH", path);
    // Put back only if it had a value; otherwise it stays unset rather than becoming an empty
    // variable.
    if (!browser.isEmpty()) qputenv("BROWSER", browser);
}

TEST_F(HelpAndPrintTest, TheAboutWindowShowsThisMachinesSystemInformation) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    QString release;
    {
        QFile file(QStringLiteral("/etc/os-release"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // "PRETTY_NAME=" is 12 characters long, so mid(12) leaves the value, and the quotes are
        // then taken out: PRETTY_NAME="Some Linux 1" gives Some Linux 1.
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n'))
            if (line.startsWith(QStringLiteral("PRETTY_NAME=")))
                release = line.mid(12).remove(u'"');
    }
    ASSERT_FALSE(release.isEmpty());
    bool about = false, information = false;
    QString shown;
    // The inner window's handler is set first, because the About handler below opens that window
    // while it is itself still running. Both must be in place before the menu entry is triggered.
    WhenModal([](QWidget* w) { return qobject_cast<frmSystemInformation*>(w) != nullptr; },
              [&](QWidget* window) {
                  shown = static_cast<frmSystemInformation*>(window)->Text()->toPlainText();
                  Shot(QStringLiteral("about-system-information.png"));
                  Key(QStringLiteral("Escape"));
              },
              information);
    WhenModal([](QWidget* w) { return qobject_cast<frmAbout*>(w) != nullptr; },
              [&](QWidget* window) {
                  Click(window->findChild<uHoverButton*>(QStringLiteral("cmdSysInfo")));
                  (void)QTest::qWaitFor([&] { return information; }, 10000);
                  // Escape goes to the window in front. The pause gives the information window
                  // time to close, so that this second Escape reaches the About window.
                  QTest::qWait(300);
                  Key(QStringLiteral("Escape"));
              },
              about);
    QAction* entry = MenuAction(*window_, QStringLiteral("&About Orvane Network..."));
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    EXPECT_TRUE(about);
    EXPECT_TRUE(information) << messages_.join(u'\n').toStdString();
    EXPECT_TRUE(messages_.isEmpty());
    // Processor, memory and sound cards differ between machines, so only their labels are checked;
    // the operating system line must carry the name read from the file above.
    for (const QString& line : {QStringLiteral("Operating system: ") + release, QStringLiteral("Kernel: Linux"),
                                QStringLiteral("Processor: "), QStringLiteral("Memory: "),
                                QStringLiteral("Sound cards")})
        EXPECT_TRUE(shown.contains(line)) << line.toStdString() << "\n" << shown.toStdString();
}

TEST_F(HelpAndPrintTest, SearchFindsThePagesThatHoldTheWordsAndOpensTheChosenOne) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    QAction* entry = MenuAction(*window_, QStringLiteral("&Search For Help On..."));
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    auto* search = window_->findChild<frmHelpSearch*>();
    ASSERT_NE(search, nullptr) << "no search window";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(search));
    ASSERT_TRUE(Activate(search));
    const QDir help(QFileInfo(frmMain::HelpFile(QStringLiteral("index.html"))).absolutePath());

    // A word no page holds: the window says so.
    Click(search->SearchBox());
    Type(QStringLiteral("zebracrossing"));
    Key(QStringLiteral("Return"));
    // The search runs when the Return key is handled by the event loop, so the status text is
    // waited for and not read at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !search->Status()->text().isEmpty(); }, 5000));
    EXPECT_EQ(search->Results()->topLevelItemCount(), 0);
    EXPECT_EQ(search->Status()->text(), QStringLiteral("No topic holds \"zebracrossing\"."));

    // Words that some pages hold: each page listed holds them all, in any letter case.
    Click(search->SearchBox());
    // Without this the new words would be typed into the earlier one.
    Key(QStringLiteral("ctrl+a"));
    Type(QStringLiteral("Reconcile FILE"));
    Key(QStringLiteral("Return"));
    // The search before left the list empty, so the first row to appear belongs to this search.
    EXPECT_TRUE(QTest::qWaitFor([&] { return search->Results()->topLevelItemCount() > 0; }, 5000));
    QTest::qWait(500);  // drawn on the screen
    Shot(QStringLiteral("help-search.png"));
    QStringList titles;
    for (int i = 0; i < search->Results()->topLevelItemCount(); ++i)
        titles << search->Results()->topLevelItem(i)->text(0);
    // One page that must be listed and one that must not; other results are left open.
    EXPECT_TRUE(titles.contains(QStringLiteral("Starting and ending the program"))) << titles.join(", ").toStdString();
    EXPECT_FALSE(titles.contains(QStringLiteral("Hardware lines")));

    // Enter opens the chosen page in the help browser.
    Key(QStringLiteral("Return"));
    frmQuickWebBrowser* browser = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Looked up again on every pass, since the browser window may not exist until the key
            // has been handled.
            browser = window_->findChild<frmQuickWebBrowser*>();
            return browser && browser->isVisible();
        },
        5000));
    ASSERT_NE(browser, nullptr);
    const QString page = QUrl(browser->CurrentLocation()).fileName();
    // Reads the opened page from the help folder, to check the word against the file itself and
    // not against the search's own list.
    QFile file(help.filePath(page));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << page.toStdString();
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("reconcile"), Qt::CaseInsensitive)) << page.toStdString();
    EXPECT_EQ(browser->Browser()->documentTitle(), titles.first());
    browser->close();
    search->close();
}

}  // namespace
