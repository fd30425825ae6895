// The quick web browser, offscreen: local pages shown, edited and saved into the file the caller
// opened (and no other), the placeholder for an empty file, closing with and without changes.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include "testsupport/ChildServer.h"
#include "common/MessageService.h"
#include "testsupport/ProcessStateGuard.h"
#include "testsupport/TestFiles.h"
#include "testsupport/WindowTest.h"
#include "common/widgets/frmQuickWebBrowser.h"
#include "platform/controls/uWebBrowser.h"

namespace {

// Gives each test a folder of its own and stands in for the user at message boxes: the presenter
// keeps each message's text in messages_ and replies with answer_. A test can thus count the
// questions asked and choose the reply before it closes a window.
class QuickWebBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureWidgetApplication();
        ASSERT_TRUE(folder_.isValid());
        // The lambda holds this, so it must not be called once the fixture is gone. It reads
        // answer_ at the moment of the question, so a test may change the reply between two
        // windows.
        MessageService::SetPresenter([this](const MessageService::Message& message) {
            messages_ << message.text;
            return answer_;
        });
    }
    QString Write(const QString& name, const QByteArray& bytes) {
        EXPECT_TRUE(WriteTestFile(folder_.filePath(name), bytes));
        return folder_.filePath(name);
    }
    static QByteArray Read(const QString& path) { return ReadTestFile(path); }
    // A page opened for editing, its text changed.
    void OpenAndEdit(frmQuickWebBrowser& window, const QString& path) {
        // Editing is allowed before the page is opened. The calls below then follow what a user
        // does: show the window, press the edit button, type.
        window.SetEditable(true);
        window.Navigate("Notes", path);
        window.show();
        // Setting the checked state sends no click, so the button's handler is called by hand
        // right after it, with the button already down.
        window.ToolButton("edit")->setChecked(true);
        window.toolButtons_ButtonClick("edit");
        // With the cursor at the end, " changed" is added behind the last text of the page. The
        // tests look for that word in the saved file.
        window.Browser()->moveCursor(QTextCursor::End);
        QTest::keyClicks(window.Browser(), " changed");
    }

    ProcessStateGuard state_;
    QTemporaryDir folder_;
    QStringList messages_;
    MessageService::Answer answer_ = MessageService::Yes;
};

// The link is relative, so it leads to a file in the page's own folder. The bold word splits
// "Hello station" into two formats, which plain text must not show.
const QByteArray kPage =
    "<html><head><title>t</title></head><body><p>Hello <b>station</b></p>"
    "<p><a href=\"other.htm\">other page</a></p></body></html>";

}  // namespace

TEST_F(QuickWebBrowserTest, ShowsALocalPageAndSavesItsEditedBody) {
    const QString page = Write("notes.htm", kPage);
    frmQuickWebBrowser window;
    OpenAndEdit(window, page);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Halvane Quick Web Browser"));
    EXPECT_EQ(window.CurrentLocation(), page);
    EXPECT_TRUE(window.Browser()->PageReady);
    EXPECT_TRUE(window.Browser()->toPlainText().startsWith("Hello station"));
    EXPECT_TRUE(window.ToolButton("edit")->isEnabled());
    EXPECT_TRUE(window.ToolButton("save")->isEnabled());
    EXPECT_TRUE(SaveWindowShot(window, "frmQuickWebBrowser"));

    window.toolButtons_ButtonClick("save");
    const QByteArray saved = Read(page);
    // What is saved is the content of the body, without the body tag itself. The words, the typed
    // text and the link's target must all be in it.
    EXPECT_FALSE(saved.contains("<body")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("station")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("changed")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("other.htm")) << saved.toStdString();
    EXPECT_FALSE(window.ToolButton("save")->isEnabled());
    window.close();
    // After a save nothing is left unsaved, so closing asked no question.
    EXPECT_TRUE(messages_.isEmpty());
}

TEST_F(QuickWebBrowserTest, SavesPlainTextForTxtAndNothingForOtherKinds) {
    const struct {
        const char* name;
        QByteArray content;
        QByteArray saved;
    } cases[] = {
        {"notes.txt", "first line\nsecond", "first line\nsecond changed"},
        {"notes.xml", "<a>x</a>", "<a>x</a>"},
    };
    for (const auto& test : cases) {
        const QString path = Write(test.name, test.content);
        frmQuickWebBrowser window;
        OpenAndEdit(window, path);
        window.toolButtons_ButtonClick("save");
        // The file is read before the window closes, so the result is that of the save button
        // alone.
        EXPECT_EQ(Read(path), test.saved) << test.name;
        EXPECT_FALSE(window.ToolButton("save")->isEnabled()) << test.name;
        window.close();
    }
}

TEST_F(QuickWebBrowserTest, AnEmptyOrMissingLocalFileGetsThePlaceholderLine) {
    for (const char* name : {"empty.txt", "missing.txt"}) {
        const QString path = folder_.filePath(name);
        // "missing.txt" is not created here; it must be Navigate that makes the file and writes
        // the line into it.
        if (QString(name) == "empty.txt") Write(name, "");
        frmQuickWebBrowser window;
        window.Navigate("", path);
        // The placeholder is written to disk, with CR LF, and not merely shown. The edit button is
        // enabled although this test made no call to SetEditable.
        EXPECT_EQ(Read(path), "There is nothing in this document\r\n") << name;
        EXPECT_TRUE(window.Browser()->toPlainText().startsWith("There is nothing in this document")) << name;
        EXPECT_TRUE(window.ToolButton("edit")->isEnabled()) << name;
    }
}

TEST_F(QuickWebBrowserTest, AWebAddressCannotBeEdited) {
    frmQuickWebBrowser window;
    window.Navigate("Web", "http://127.0.0.1:9/");
    // Checked as soon as Navigate returns, so the test needs no answer from the address: its being
    // a web address is enough to disable the button.
    EXPECT_FALSE(window.ToolButton("edit")->isEnabled());
}

TEST_F(QuickWebBrowserTest, APageReachedByALinkIsShownButNeverWritten) {
    const QString page = Write("notes.htm", kPage);
    const QString other = Write("other.htm", "<html><body><p>Other</p></body></html>");
    frmQuickWebBrowser window;
    OpenAndEdit(window, page);
    // The page still has its unsaved " changed" at this point. The relative address has to be
    // resolved against the page's folder to reach other.htm.
    emit window.Browser()->anchorClicked(QUrl("other.htm"));  // as a click on the link does
    EXPECT_EQ(window.CurrentLocation(), other);
    EXPECT_TRUE(window.Browser()->toPlainText().startsWith("Other"));
    EXPECT_FALSE(window.ToolButton("edit")->isEnabled());
    EXPECT_FALSE(window.Browser()->EditMode());
    // Following the link ended the edit mode, and a direct call to save must refuse as well, since
    // the page now shown is not the one the caller opened. The bytes of other.htm confirm it.
    EXPECT_FALSE(window.SaveEditedPage());
    EXPECT_EQ(Read(other), "<html><body><p>Other</p></body></html>");
}

TEST_F(QuickWebBrowserTest, ClosingAsksOnlyWithUnsavedChanges) {
    const struct {
        const char* name;
        bool edited;
        MessageService::Answer answer;
        bool staysOpen;
        bool saved;
    } cases[] = {
        {"nothing changed", false, MessageService::Yes, false, false},
        {"Cancel", true, MessageService::Cancel, true, false},
        {"Yes", true, MessageService::Yes, false, true},
        {"No", true, MessageService::No, false, false},
    };
    for (const auto& test : cases) {
        messages_.clear();
        answer_ = test.answer;
        // The page is written anew for each case; otherwise the "changed" saved by the Yes case
        // would still be in the file when the No case looks for it.
        const QString page = Write("close.htm", kPage);
        frmQuickWebBrowser window;
        if (test.edited) {
            OpenAndEdit(window, page);
        } else {
            window.Navigate("", page);
            window.show();
        }
        window.close();
        // Exactly one question for an edited page, none for an untouched one.
        EXPECT_EQ(messages_.size(), test.edited ? 1 : 0) << test.name;
        EXPECT_EQ(window.isVisible(), test.staysOpen) << test.name;
        EXPECT_EQ(Read(page).contains("changed"), test.saved) << test.name;
    }
}

TEST_F(QuickWebBrowserTest, EscapeClosesUnlessTheShortcutKeysTakeIt) {
    frmQuickWebBrowser window;
    window.show();
    // A handler that returns 0 has used up the key, so Escape doesn't reach the window's own
    // handling. Returning the key unchanged, as below, passes it on, and the window closes.
    window.ProcessShortcutKey = [](int, Qt::KeyboardModifiers) { return 0; };
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());
    window.ProcessShortcutKey = [](int key, Qt::KeyboardModifiers) { return key; };
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(QuickWebBrowserTest, WebPagesAreFetchedAndFormDataPosted) {
    // Keeps proxy settings in the environment from taking the requests meant for the local server.
    qputenv("no_proxy", "*");
    ChildServer server;
    QString error;
    // The script binds to port 0, so the system picks a free port, and prints the number with a
    // flush so that it isn't held back in a buffer. Its thread waits on standard input and ends
    // the process once that is closed, so the server doesn't outlive the test. A POST is answered
    // with the data and content type received, which makes both visible in the page.
    const int port = server.Start(
        {"-c",
         "import http.server,sys,threading,os\n"
         "class H(http.server.BaseHTTPRequestHandler):\n"
         "  def log_message(self,*a): pass\n"
         "  def reply(self,text):\n"
         "    body=('<html><body><p>'+text+'</p></body></html>').encode()\n"
         "    self.send_response(200); self.send_header('Content-Type','text/html')\n"
         "    self.send_header('Content-Length',str(len(body))); self.end_headers(); self.wfile.write(body)\n"
         "  def do_GET(self): self.reply('Remote page')\n"
         "  def do_POST(self):\n"
         "    n=int(self.headers['Content-Length']); data=self.rfile.read(n).decode()\n"
         "    self.reply('Posted '+data+' as '+self.headers['Content-Type'])\n"
         "s=http.server.HTTPServer(('127.0.0.1',0),H)\n"
         "print(s.server_address[1],flush=True)\n"
         "threading.Thread(target=lambda:(sys.stdin.read(),os._exit(0)),daemon=True).start()\n"
         "s.serve_forever()\n"},
        error);
    ASSERT_GT(port, 0) << error.toStdString();
    const QString address = QStringLiteral("http://127.0.0.1:%1/page").arg(port);
    const struct {
        const char* name;
        QString post;
        QString shown;
    } cases[] = {
        {"get", "", "Remote page"},
        {"post", "cart=12&x=1", "Posted cart=12&x=1 as application/x-www-form-urlencoded"},
    };
    for (const auto& test : cases) {
        frmQuickWebBrowser window;
        QSignalSpy done(window.Browser(), &uWebBrowser::DocumentComplete);
        window.Navigate("Web", address, test.post);
        // The spy is attached before Navigate, and wait() counts signals that arrive while it
        // runs, so the page has to be completed from the event loop and not inside the Navigate
        // call.
        ASSERT_TRUE(done.wait(10000)) << test.name;
        EXPECT_EQ(window.Browser()->toPlainText(), test.shown) << test.name;
        EXPECT_EQ(window.CurrentLocation(), address) << test.name;
        EXPECT_FALSE(window.ToolButton("edit")->isEnabled()) << test.name;
    }
}
