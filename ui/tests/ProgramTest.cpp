// The program as a process: started on the demo profile and stopped by a signal.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>

namespace {

// Waits, in short steps, until the file exists or the process ends; false when it never came.
bool WaitForFile(const QString& path, QProcess& process, int timeoutMs) {
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(path)) {
        if (process.state() == QProcess::NotRunning || waited.elapsed() > timeoutMs) return false;
        QThread::msleep(20);
    }
    return true;
}

TEST(ProgramTest, AStopSignalEndsTheRunInOrder) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ORVANE_ROOT", root.path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("ORVANE_UNATTENDED", "1");
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(ORVANENET4_PROGRAM, {"/Profile=Demo", "/DEMO"});
        ASSERT_TRUE(program.waitForStarted(10000));

        // The instance lock is taken once the signals are handled by the program itself.
        ASSERT_TRUE(WaitForFile(root.path() + "/instance.orvanenet4.lock", program, 60000));
        const QString split1 = root.path() +
                               "/ProgramData/Halvane/Orvane Network v4/Orvane Network/Profiles/"
                               "Demo/Split 1 LogFiles";
        ASSERT_TRUE(WaitForFile(split1, program, 60000));
        ::kill(static_cast<pid_t>(program.processId()), signal);
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);

        // The shut-down ran: the window's placement is saved only there.
        bool placementSaved = false;
        QDirIterator files(root.path(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext() && !placementSaved) {
            QFile file(files.next());
            placementSaved =
                file.open(QIODevice::ReadOnly) && file.readAll().contains("WindowPlacement");
        }
        EXPECT_TRUE(placementSaved);
    }
}

}  // namespace
