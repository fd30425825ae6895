// An orvanenet4 process on its own data root, started, stopped and killed as a station's
// service manager does it. Tests that need several stations make one of these each; a root
// of its own keeps their instance locks, settings and logs apart.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <sys/types.h>

namespace TestSupport {

// Polls the condition in short steps; false when the time ran out, or when a watched process
// ended before the condition held.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs,
                      const QProcess* watched = nullptr) {
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (watched && watched->state() == QProcess::NotRunning) return false;
        if (waited.elapsed() > timeoutMs) return false;
        QThread::msleep(20);
    }
    return true;
}

class StationProcess {
public:
    // program: the built orvanenet4 (tests of the program pass ORVANENET4_PROGRAM).
    explicit StationProcess(QString program, QString profile = QStringLiteral("Demo"))
        : program_(std::move(program)), profile_(std::move(profile)),
          root_(std::make_unique<QTemporaryDir>()),
          environment_(QProcessEnvironment::systemEnvironment()) {
        environment_.insert(QStringLiteral("ORVANE_ROOT"), root_->path());
        environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment_.insert(QStringLiteral("ORVANE_UNATTENDED"), QStringLiteral("1"));
    }
    ~StationProcess() { Kill(); }
    StationProcess(const StationProcess&) = delete;
    StationProcess& operator=(const StationProcess&) = delete;

    bool Valid() const { return root_->isValid(); }
    QString Root() const { return root_->path(); }
    // The common application data folder of the station, where its profiles live.
    QString DataFolder() const {
        return Root() + QStringLiteral("/ProgramData/Halvane/Orvane Network v4/Orvane Network");
    }
    QString ProfileFolder() const { return DataFolder() + QStringLiteral("/Profiles/") + profile_; }
    QProcessEnvironment& Environment() { return environment_; }
    // Runs of the program started from now on may map at most this many bytes (RLIMIT_AS): a
    // station that grows without bound fails on its own instead of taking the machine.
    void LimitAddressSpace(qint64 bytes) { addressSpace_ = bytes; }
    QProcess& Process() { return *process_; }
    bool Running() const { return process_ && process_->state() != QProcess::NotRunning; }

    // Starts the program on the profile (the demo switch unless other arguments are given) and
    // waits until it holds its instance lock and has made split 1's log folder.
    bool Start(QStringList arguments = {}, int timeoutMs = 60000) {
        if (arguments.isEmpty())
            arguments = {QStringLiteral("/Profile=") + profile_, QStringLiteral("/DEMO")};
        process_ = std::make_unique<QProcess>();
        process_->setProcessEnvironment(environment_);
        process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (addressSpace_ > 0)
            process_->setChildProcessModifier([limit = rlim_t(addressSpace_)] {
                const rlimit bound{limit, limit};
                ::setrlimit(RLIMIT_AS, &bound);
            });
        process_->start(program_, arguments);
        if (!process_->waitForStarted(10000)) return false;
        const QString lock = Root() + QStringLiteral("/instance.orvanenet4.lock");
        const QString split1 = ProfileFolder() + QStringLiteral("/Split 1 LogFiles");
        return WaitUntil([&] { return QFile::exists(lock) && QDir(split1).exists(); }, timeoutMs,
                         process_.get());
    }

    // Ends the run in order, as a service manager's stop does; true when it exited cleanly.
    bool Stop(int timeoutMs = 60000) {
        if (!Running()) return true;
        ::kill(static_cast<pid_t>(process_->processId()), SIGTERM);
        if (!process_->waitForFinished(timeoutMs)) return false;
        return process_->exitStatus() == QProcess::NormalExit && process_->exitCode() == 0;
    }

    // A crash or a power cut: nothing of the shut-down runs.
    void Kill() {
        if (!Running()) return;
        process_->kill();
        process_->waitForFinished(10000);
    }

private:
    QString program_;
    QString profile_;
    std::unique_ptr<QTemporaryDir> root_;
    QProcessEnvironment environment_;
    std::unique_ptr<QProcess> process_;
    qint64 addressSpace_ = 0;
};

}  // namespace TestSupport
