// Update Information as the operator meets it: opened modal at start-up when the program's
// update file is new, again from the Help menu, and closed with OK, Escape or the close box.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>

#include "ui/tests/desktop/DesktopWindowFixture.h"
#include "platform/utility/GeneralUtilities.h"
#include "common/widgets/frmPrintPreview.h"

namespace {

// Runs one modal window twice over: once at start-up and then from the menu, ended by real desktop
// input each time. SetUp plants the update file before the program starts, the test gives
// WhenModal a handler before the call that opens the window, and ExpectClosed checks what is left
// afterwards. The handler comes first because the modal window has to be closed from inside Start
// or trigger. Each Closing pairs a label for failure messages with the function that sends the
// input.
struct Closing {
    const char* how;
    std::function<void(DesktopSession&, QWidget*)> close;
};

const Closing kClosings[] = {
    {"OK",
     [](DesktopSession& desktop, QWidget* window) {
         // The button is looked up by object name, and its centre is turned into screen
         // coordinates because xdotool moves the real pointer and knows nothing of widgets.
         auto* ok = window->findChild<QPushButton*>(QStringLiteral("cmdOK"));
         const QPoint at = ok->mapToGlobal(ok->rect().center());
         desktop.Run(QStringLiteral("xdotool"),
                     {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                      QStringLiteral("click"), QStringLiteral("1")});
     }},
    {"Escape",
     [](DesktopSession& desktop, QWidget*) {
         desktop.Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
     }},
    {"close box",
     [](DesktopSession& desktop, QWidget* window) {
         // wmctrl finds the window by its title and asks the window manager to close it.
         desktop.Run(QStringLiteral("wmctrl"), {QStringLiteral("-c"), window->windowTitle()});
     }},
};

bool IsUpdateInformation(QWidget* window) {
    // The class alone is not enough, since a print preview can show other documents. For another
    // class the cast gives null and the title is not looked at.
    return qobject_cast<frmPrintPreview*>(window) &&
           window->windowTitle().contains(QStringLiteral("Update Information"));
}

QAction* MenuAction(QWidget& window, const QString& text) {
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == text) return action;
    // Null tells the caller that no action has this text. The comparison is exact, so the
    // ampersand of the shortcut belongs to it.
    return nullptr;
}

class UpdateInformationTest : public DesktopWindowFixture {
protected:
    void SetUp() override {
        DesktopWindowFixture::SetUp();
        // A failed ASSERT in the base class leaves that function alone, so it has to be asked for
        // here before going on.
        if (HasFatalFailure()) return;
        GeneralUtilities::AppInfo app = GeneralUtilities::App();
        app.Path = root_.filePath(QStringLiteral("program"));
        app.EXEName = QStringLiteral("orvanenet4");
        GeneralUtilities::SetApp(app);
        ASSERT_TRUE(QDir().mkpath(app.Path));
        QFile updates(app.Path + QStringLiteral("/Updates.rtf"));
        ASSERT_TRUE(updates.open(QIODevice::WriteOnly));
        updates.write("{\\rtf1\\ansi {\\b Version 4} fixes\\par}");
    }

    // The window was closed the way asked, the main window lives on, nothing is left modal
    // and the preview is gone.
    void ExpectClosed(bool acted, const char* how) {
        EXPECT_TRUE(acted) << how;
        // A window closed with deleteLater lives until this event is sent, and would still be
        // found among the children below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << how;
        EXPECT_TRUE(window_->findChildren<frmPrintPreview*>().isEmpty()) << how;
        EXPECT_TRUE(window_->isVisible()) << how;
    }
};

TEST_F(UpdateInformationTest, OpensModalAtStartUpAndFromTheMenuAndClosesEveryWay) {
    bool acted = false;
    WhenModal(IsUpdateInformation, [this](QWidget* w) { kClosings[0].close(*desktop_, w); }, acted);
    Start();
    ExpectClosed(acted, "at start-up");

    QAction* menu = MenuAction(*window_, QStringLiteral("&Update Information"));
    ASSERT_NE(menu, nullptr);
    for (const Closing& closing : kClosings) {
        WhenModal(IsUpdateInformation,
                  [this, &closing](QWidget* w) { closing.close(*desktop_, w); }, acted);
        menu->trigger();
        ExpectClosed(acted, closing.how);
    }
}

}  // namespace
