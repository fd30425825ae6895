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
    // An elapsed timer rather than the time of day, so a clock set during the wait neither
    // shortens nor lengthens it.
    QElapsedTimer waited;
    waited.start();
    // The file is looked for before the process and the time are checked, so a file already there
    // gives true at once, even with a time-out of 0.
    while (!QFile::exists(path)) {
        if (process.state() == QProcess::NotRunning || waited.elapsed() > timeoutMs) return false;
        QThread::msleep(20);
    }
    return true;
}

// Searches the folder and its subfolders and stops at the first match. The text is compared as raw
// bytes, and a file that cannot be opened counts as not holding it.
bool AnyFileHolds(const QString& folder, const QByteArray& text) {
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text)) return true;
    }
    return false;
}

TEST(ProgramTest, AStopSignalEndsTheRunInOrder) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        // A fresh root for each signal: what the SIGTERM run saved would otherwise satisfy the
        // checks of the SIGINT run.
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ORVANE_ROOT", root.path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("ORVANE_UNATTENDED", "1");
        program.setProcessEnvironment(environment);
        // The program's error output goes straight to the test's own, where it helps to explain a
        // failed start.
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(ORVANENET4_PROGRAM, {"/Profile=Demo", "/DEMO"});
        ASSERT_TRUE(program.waitForStarted(10000));

        // The instance lock is taken once the signals are handled by the program itself.
        ASSERT_TRUE(WaitForFile(root.path() + "/instance.orvanenet4.lock", program, 60000));
        const QString split1 = root.path() +
                               "/ProgramData/Halvane/Orvane Network v4/Orvane Network/Profiles/"
                               "Demo/Split 1 LogFiles";
        // The signal waits for this folder too, so it meets a start-up that has got as far as the
        // first split's logs.
        ASSERT_TRUE(WaitForFile(split1, program, 60000));
        ::kill(static_cast<pid_t>(program.processId()), signal);
        ASSERT_TRUE(program.waitForFinished(60000));
        // A process that dies of the signal itself is reported as CrashExit; a normal exit with
        // code 0 means the program caught it and returned on its own.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);

        // The shut-down ran: the window's placement is saved only there.
        EXPECT_TRUE(AnyFileHolds(root.path(), "WindowPlacement"));
    }
}

TEST(ProgramTest, ASoundSystemThatAbortsItsLibraryLeavesTheProgramRunningSilent) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // An ALSA configuration without any device makes the audio library abort in its scan.
    const QString alsa = root.filePath("asound.conf");
    // The unnamed QFile creates the empty file and closes it at the end of the statement, before
    // either process starts.
    QFile(alsa).open(QIODevice::WriteOnly);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ORVANE_ROOT", root.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("ORVANE_UNATTENDED", "1");
    environment.insert("ALSA_CONFIG_PATH", alsa);
    // A value inherited from the test's surroundings, such as "null", would otherwise reach both
    // processes.
    environment.remove("ORVANE_AUDIO_OUTPUT");

    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(ORVANENET4_PROGRAM, {"--probe-audio"});
    ASSERT_TRUE(probe.waitForFinished(60000));
    // A crash and a non-zero exit code both count as a failed probe. This shows that the
    // configuration really breaks the library, without which the run below would prove little.
    EXPECT_FALSE(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0);

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(ORVANENET4_PROGRAM, {"/Profile=Demo", "/DEMO"});
    const QString split1 = root.path() +
                           "/ProgramData/Halvane/Orvane Network v4/Orvane Network/Profiles/Demo/"
                           "Split 1 LogFiles";
    ASSERT_TRUE(WaitForFile(split1, program, 60000));
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // Searched after the program has ended, so what it writes while closing down counts as well.
    EXPECT_TRUE(AnyFileHolds(root.path(), "No sound card output"));
}

}  // namespace
