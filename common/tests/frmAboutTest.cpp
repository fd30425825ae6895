// The About window, offscreen, with a program folder of its own: the texts and build date, the
// picture and the hidden sound beside the program, the two links, the system information
// button and the registry read behind it.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QUrl>

#include "platform/utility/GeneralUtilities.h"
#include "common/MessageService.h"
#include "platform/audioengine/Players.h"
#include "testsupport/ProcessStateGuard.h"
#include "platform/registry/Registry.h"
#include "testsupport/TempRoot.h"
#include "testsupport/TestFiles.h"
#include "testsupport/WindowTest.h"
#include "common/widgets/frmAbout.h"
#include "common/widgets/frmSystemInformation.h"
#include "platform/controls/uHoverButton.h"

namespace {

using Registry::Hive;

// Takes the addresses the window opens instead of the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // The addresses stay in the order they were opened, so a test can tell the first click from
    // the second by index.
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this slot by the name "Open" given as text in SetUp, so a rename here
    // compiles but leaves the handlers without a target unless the text changes too.
    void Open(const QUrl& url) { opened.append(url); }
};

// SetUp points the process-wide program details, message presenter and link handlers at this
// object's members, and TearDown takes the presenter and the handlers back before those members
// are destroyed.
class AboutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        EnsureWidgetApplication();
        // The program gets a subfolder rather than the root, so a test can keep its own files in
        // the root, out of the window's sight.
        folder_ = root_.path() + QStringLiteral("/program");
        ASSERT_TRUE(QDir().mkpath(folder_));
        GeneralUtilities::AppInfo app;
        app.ProductName = QStringLiteral("CXProcessor4");
        app.Major = 4;
        app.Minor = 2;
        app.Revision = 17;
        app.LegalCopyright = QStringLiteral("(c) 2024 Halvane");
        // Path and EXEName together decide which files the window looks for: "cxprocessor4" for
        // the build date and "cxprocessor4.abt" for the sound. The tests must write exactly these
        // names.
        app.Path = folder_;
        app.EXEName = QStringLiteral("cxprocessor4");
        GeneralUtilities::SetApp(app);
        // Answering OK at once keeps a message from waiting for a user. The lambda holds this, so
        // it must not stay installed after the test object is gone.
        MessageService::SetPresenter([this](const MessageService::Message& m) {
            messages_.append(m.text);
            return MessageService::OK;
        });
        // These are the schemes of the two links. Without a handler a click would be passed on to
        // the desktop of the machine running the test.
        for (const char* scheme : {"mailto", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &urls_, "Open");
    }
    void TearDown() override {
        for (const char* scheme : {"mailto", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        MessageService::SetPresenter({});
    }
    // Creates or replaces a file in the program folder and returns false if writing it or setting
    // its permissions fails. The execute bits are added to the permissions the file already has,
    // so it stays readable.
    bool Write(const QString& name, const QByteArray& bytes, bool executable = false) {
        const QString path = folder_ + QLatin1Char('/') + name;
        if (!WriteTestFile(path, bytes)) return false;
        return !executable ||
               QFile::setPermissions(
                   path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    }
    // The name must match the object name set in the window: findChild returns null for an unknown
    // one, and the callers use the result without a check.
    static QLabel* Label(frmAbout& w, const char* name) {
        return w.findChild<QLabel*>(QString::fromLatin1(name));
    }

    // Members are destroyed in reverse order, so root_, declared first, outlasts everything else
    // in the fixture.
    TempRoot root_;
    ProcessStateGuard state_;
    QString folder_;
    QStringList messages_;
    UrlCatcher urls_;
};

TEST_F(AboutTest, ShowsTheProgramsNameVersionBuildDateAndCopyright) {
    {
        // This window lives in its own block and is gone before the program file is written. The
        // second window therefore looks at the folder afresh and can find a build date.
        frmAbout about;
        EXPECT_EQ(about.windowTitle(), QStringLiteral("About CXProcessor4"));
        EXPECT_EQ(Label(about, "lblProductNameDesc")->text(), QStringLiteral("CXProcessor4"));
        // No program file: no build date.
        EXPECT_EQ(Label(about, "lblVersion")->text(), QStringLiteral("Version 4.2.17"));
        EXPECT_EQ(Label(about, "lblCopyright")->text(),
                  QStringLiteral("Copyright (c) 2024 Halvane"));
    }
    // The bytes are split into two literals because a hex escape takes every hex digit that
    // follows it: written as one, the E of ELF would become part of the escape.
    ASSERT_TRUE(Write("cxprocessor4",
                      "\x7f"
                      "ELF"));
    frmAbout about;
    const QString version = Label(about, "lblVersion")->text();
    EXPECT_TRUE(version.startsWith(QStringLiteral("Version 4.2.17 (Build Date: ")))
        << version.toStdString();
    EXPECT_TRUE(version.endsWith(QLatin1Char(')')));
    // Taking the year modulo 100 lets the check pass for a two-digit and a four-digit year alike:
    // 2024 gives 24, which both forms contain.
    EXPECT_TRUE(version.contains(QString::number(QDate::currentDate().year() % 100)));
    about.show();
    EXPECT_TRUE(SaveWindowShot(about, QStringLiteral("frmAbout")));
    QTest::mouseClick(about.findChild<uHoverButton*>("cmdOK"), Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
}

TEST_F(AboutTest, APictureBesideTheProgramReplacesTheBuiltInOne) {
    // The lambda runs at once and its window is destroyed on return, before any picture exists in
    // the folder. Only the size is kept, as the measure for the two later windows.
    const QSize builtIn = [] {
        frmAbout about;
        EXPECT_TRUE(about.LogoFilename.isEmpty());
        return about.findChild<QLabel*>("picLogo")->pixmap().size();
    }();
    EXPECT_EQ(builtIn.width(), frmAbout().width());
    QImage picture(120, 40, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    // The size of 120 by 40 is what identifies this picture below, since the test compares sizes
    // and not pixels.
    ASSERT_TRUE(picture.save(folder_ + QStringLiteral("/about.bmp"), "BMP"));
    frmAbout about;
    EXPECT_EQ(about.LogoFilename, folder_ + QStringLiteral("/about.bmp"));
    EXPECT_EQ(Label(about, "picLogo")->pixmap().size(), QSize(120, 40));
    // A file that is no picture leaves the built-in one.
    ASSERT_TRUE(Write("about.bmp", "not a picture"));
    // A new window is made because the file changed after the earlier one had loaded its picture.
    frmAbout damaged;
    EXPECT_EQ(Label(damaged, "picLogo")->pixmap().size(), builtIn);
}

TEST_F(AboutTest, TheSoundPlaysOnAClickOnlyFromAFileWithContentAndStopsWithTheWindow) {
    // An empty file exists but holds nothing to play, so the window must behave as if there were
    // none: plain cursor, and no players after a click.
    ASSERT_TRUE(Write("cxprocessor4.abt", ""));
    {
        frmAbout about;
        about.show();
        EXPECT_EQ(Label(about, "picLogo")->cursor().shape(), Qt::ArrowCursor);
        QTest::mouseClick(Label(about, "picLogo"), Qt::LeftButton);
        EXPECT_EQ(about.SoundPlayers(), nullptr);
    }
    ASSERT_TRUE(Write("cxprocessor4.abt", "RIFF...."));
    frmAbout about;
    about.show();
    EXPECT_EQ(Label(about, "picLogo")->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(Label(about, "picLogo"), Qt::LeftButton);
    // This must stop the test on failure, because the lines below call through the pointer.
    ASSERT_NE(about.SoundPlayers(), nullptr);
    EXPECT_TRUE(about.PlayingSound());
    EXPECT_EQ(about.SoundPlayers()->Item(1)->CurrentItem()->AudioFile(),
              folder_ + QStringLiteral("/cxprocessor4.abt"));
    // The window is closed but not destroyed, so it can still be asked whether the sound plays.
    about.close();
    EXPECT_FALSE(about.PlayingSound());
}

TEST_F(AboutTest, TheLinksOpenTheSiteAndAMailWhoseSubjectCarriesTheWholeVersion) {
    // One byte is enough: the file has to exist for the version to carry a build date, which the
    // mail's subject must then repeat.
    ASSERT_TRUE(Write("cxprocessor4", "x"));
    frmAbout about;
    about.show();
    QTest::mouseClick(Label(about, "lblSupportWeb"), Qt::LeftButton);
    QTest::mouseClick(Label(about, "lblSupportEmail"), Qt::LeftButton);
    ASSERT_EQ(urls_.opened.size(), 2);
    EXPECT_EQ(urls_.opened[0], QUrl(frmAbout::kSupportWeb));
    const QUrl mail = urls_.opened[1];
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(mail.path(), frmAbout::kSupportEmail);
    // The query is compared decoded, because the spaces, brackets and colon of the version text
    // may be percent-encoded in the address.
    EXPECT_EQ(mail.query(QUrl::FullyDecoded),
              QStringLiteral("subject=CXProcessor4 ") + Label(about, "lblVersion")->text());
    EXPECT_TRUE(mail.query(QUrl::FullyDecoded).contains(QStringLiteral("(Build Date: ")));
}

TEST_F(AboutTest, SystemInformationStartsOnlyAnExecutableTheMachineHiveNamesElseShowsItsOwn) {
    // The script's only effect is to create this file, so its existence tells whether the script
    // ran.
    const QString marker = root_.path() + QStringLiteral("/started");
    const QByteArray script = "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n";
    const QString first = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO");
    const QString second = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location");
    // One window serves all the presses while the registry changes between them, so the values
    // have to be read at each press and not when the window is built.
    frmAbout about;
    // Each press: no message, and the machine's own window or none.
    const auto press = [&](bool ownWindow, const char* what) {
        messages_.clear();
        // Windows left from an earlier press are children of the same About window. Deleting them
        // first makes the count below belong to this press alone.
        qDeleteAll(about.findChildren<frmSystemInformation*>());
        QTest::mouseClick(about.findChild<uHoverButton*>("cmdSysInfo"), Qt::LeftButton);
        EXPECT_TRUE(messages_.isEmpty()) << what;
        const auto windows = about.findChildren<frmSystemInformation*>();
        // ASSERT leaves only this lambda, not the test, but that is enough to keep first() from
        // being called on an empty list.
        ASSERT_EQ(windows.size(), ownWindow ? 1 : 0) << what;
        if (ownWindow) {
            EXPECT_TRUE(windows.first()->isVisible()) << what;
            EXPECT_TRUE(windows.first()->Text()->toPlainText().contains(QStringLiteral("Kernel: Linux")))
                << what;
        }
    };
    press(true, "neither value");

    ASSERT_TRUE(Write("sysinfo", script));  // not executable
    // The value under the first key holds the full path of a file, while the second key used below
    // holds just a folder, in which MSINFO32.EXE is looked for.
    Registry::WriteString(Hive::LocalMachine, first, "PATH", folder_ + "/sysinfo");
    press(true, "not executable");
    Registry::WriteString(Hive::LocalMachine, first, "PATH", "sysinfo; touch " + marker);
    press(true, "not a path");  // nothing runs, through a shell or otherwise
    EXPECT_FALSE(QFile::exists(marker));

    ASSERT_TRUE(Write("MSINFO32.EXE", script, true));
    // With the first key gone, only the second one can lead to the program.
    Registry::DeleteKey(Hive::LocalMachine, first);
    Registry::WriteString(Hive::LocalMachine, second, "MSINFO", folder_);
    press(false, "the program named");
    // The program runs as a separate process, so its marker may appear some time after the click;
    // the wait allows five seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker); }, 5000));
}

TEST_F(AboutTest, KeyValuesReadAsTextNumberOrNotAtAll) {
    const QString key = QStringLiteral("SOFTWARE\\Halvane\\Test");
    Registry::WriteString(Hive::LocalMachine, key, "Text", "C:\\Tools");
    Registry::WriteLong(Hive::LocalMachine, key, "Number", -42);
    Registry::WriteBinary(Hive::LocalMachine, key, "Bytes", QByteArray("\x01\x02", 2));
    // This and the next value mark the length limit: 1023 characters are read, while 1024 count as
    // not found and leave the text empty.
    Registry::WriteString(Hive::LocalMachine, key, "Long", QString(1024, 'x'));
    Registry::WriteString(Hive::LocalMachine, key, "Fits", QString(1023, 'x'));
    const struct {
        const char* key;
        const char* value;
        bool found;
        QString text;
    } cases[] = {
        {"SOFTWARE\\Halvane\\Test", "Text", true, "C:\\Tools"},
        {"SOFTWARE\\Halvane\\Test", "Number", true, "-42"},
        {"SOFTWARE\\Halvane\\Test", "Bytes", true, "before"},  // another type: left as it was
        {"SOFTWARE\\Halvane\\Test", "Fits", true, QString(1023, 'x')},
        {"SOFTWARE\\Halvane\\Test", "Long", false, ""},
        {"SOFTWARE\\Halvane\\Test", "Missing", false, ""},
        {"SOFTWARE\\Halvane\\Nothing", "Text", false, ""},
    };
    for (const auto& c : cases) {
        // The starting text tells two outcomes apart: "before" survives when the value has another
        // type, but is emptied when the value is missing or too long.
        QString text = QStringLiteral("before");
        EXPECT_EQ(frmAbout::GetKeyValue(Hive::LocalMachine, QString::fromLatin1(c.key),
                                        QString::fromLatin1(c.value), text),
                  c.found)
            << c.value;
        EXPECT_EQ(text, c.text) << c.value;
    }
}

}  // namespace

#include "frmAboutTest.moc"
