// Help as the operator meets it: Contents opens the operator's manual in the program's web
// browser window, and every page the manual links to is there.
#include <QAction>
#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include "ui/tests/desktop/DesktopWindowFixture.h"
#include "common/widgets/frmQuickWebBrowser.h"
#include "platform/controls/uWebBrowser.h"

namespace {

// Checks the manual from two sides: one test opens it through the running station's menu, the
// other reads the HTML files straight from the folder of frmMain::HelpFile and needs no started
// station. Menu entries are matched by exact text, ampersand included, and null means there is
// none.
QAction* MenuAction(QWidget& window, const QString& text) {
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == text) return action;
    return nullptr;
}

class HelpTest : public DesktopWindowFixture {};

TEST_F(HelpTest, ContentsOpensTheManualInTheProgramsBrowser) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    const struct {
        const char* entry;
        const char* page;
        const char* title;
    } cases[] = {{"&Contents", "/help/index.html", "Orvane Network v4 Operator's Manual"}};
    for (const auto& c : cases) {
        QAction* entry = MenuAction(*window_, QString::fromLatin1(c.entry));
        ASSERT_NE(entry, nullptr) << c.entry;
        EXPECT_TRUE(entry->isEnabled()) << c.entry;
        entry->trigger();
        QTest::qWait(300);
        const auto browsers = window_->findChildren<frmQuickWebBrowser*>();
        ASSERT_EQ(browsers.size(), 1) << c.entry << ": one window, reused";
        frmQuickWebBrowser* browser = browsers.first();
        EXPECT_TRUE(browser->isVisible()) << c.entry;
        // Only the end is compared, because the start depends on where the program is installed.
        EXPECT_TRUE(browser->CurrentLocation().endsWith(QLatin1String(c.page)))
            << browser->CurrentLocation().toStdString();
        EXPECT_EQ(browser->Browser()->documentTitle(), QString::fromUtf8(c.title)) << c.entry;
    }
}

TEST_F(HelpTest, EveryPageTheManualLinksToIsInstalledBesideTheProgram) {
    // Drops the last part of the path: "/a/help/index.html" gives "/a/help".
    const QDir help(frmMain::HelpFile(QStringLiteral("index.html")).section(QLatin1Char('/'), 0, -2));
    ASSERT_TRUE(help.exists(QStringLiteral("index.html")));
    const QStringList pages = help.entryList({QStringLiteral("*.html")}, QDir::Files);
    // Guards the loop below, which would pass without checking anything on an empty folder.
    EXPECT_GE(pages.size(), 9);
    // Takes a double-quoted target without a "#": href="lines.html" gives lines.html, while
    // href="lines.html#top" and href="#top" do not match and are passed over.
    const QRegularExpression link(QStringLiteral("href=\"([^\"#]+)\""));
    for (const QString& page : pages) {
        QFile file(help.filePath(page));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (auto it = link.globalMatch(text); it.hasNext();) {
            const QString target = it.next().captured(1);
            // Targets are resolved against the help folder. A missing one does not end the loop,
            // so one run reports every broken link it meets.
            EXPECT_TRUE(help.exists(target)) << page.toStdString() << " -> " << target.toStdString();
        }
    }
}

}  // namespace
