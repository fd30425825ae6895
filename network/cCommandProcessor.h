#pragma once
#include <QHash>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>

#include "platform/playout/CommandLibrary.h"
#include "platform/utility/Conversions.h"
#include "engine/ICommandProcessor.h"

class AudioSettings;
class HVDirectory;
class PlaySysGeneral;

// The one command and macro processor: it runs stored commands of the playout system's
// command library (PlaySysGeneral::GetCommand) and single macro lines, and answers -1
// Success, 0 Fail or 255 Exit. The program hands it the playout system (and with it the cart
// store), the directory of users and the audio settings its start-up opened; it reaches the
// hardware lines through Hardware3_FN.
//
// Safety, beyond the macro language itself:
// - Lines of remote-control clients (reference "[Remote]") run only while the program allows
//   them (SetRemoteMacrosAllowed, off by default); even then the lines that start programs,
//   log users in or out, delete or rename stored commands or work on the cart store are
//   refused and logged, in the client's own line and in every stored command it runs.
// - Runs nest (a command that runs another, a hardware line whose action sets a line, a run
//   inside a WAIT); beyond MaxDepth nested runs a run fails with a debug line, so a cycle of
//   commands ends instead of exhausting the stack. The station's own callers (hardware lines,
//   cart events, the operator) share that count; a remote client's run has its own, and a
//   remote client waits in at most MaxWaitsPerCaller WAITs at once (MaxRemoteWaits for all
//   of them), so remote clients never use up the nesting of the station's own commands.
// - A condition that cannot be evaluated fails instead of holding.
// - Names from lines never leave their folder: a renamed command stays in the library's
//   folder.
// - Programs are started without a shell (GeneralUtilities::RunProgram).
class cCommandProcessor : public QObject, public ICommandProcessor {
    Q_OBJECT
public:
    static constexpr qint32 Fail = Failure;
    static constexpr qint32 Exit = ExitProgram;
    static constexpr int MaxDepth = 32;
    static constexpr int MaxWaitsPerCaller = 1;
    static constexpr int MaxRemoteWaits = 16;
    static inline const QString RemoteReference = QStringLiteral("[Remote]");

    // Registers itself as the program's processor (SetCommandProcessor), the one the engine
    // and the remote clients' lines reach, until it goes.
    explicit cCommandProcessor(QObject* parent = nullptr);
    ~cCommandProcessor() override;

    bool Busy() const { return busy_; }
    QString CurrentCommand() const { return currentCommand_; }

    qint32 PerformCommand(const QString& CommandReference, const QString& CallingReference,
                          bool SilentMode) override;
    qint32 ProcessMacro(const QString& CommandReference, const QString& strFullCommand,
                        bool SilentMode, bool FlagCMDProcessorAsBusy);
    // A remote client's line, as ProcessMacro with "[Remote]"; Caller tells the clients apart
    // (their address) for the count of their waits.
    qint32 ProcessRemoteMacro(const QString& Caller, const QString& strFullCommand);
    QString ProcessPEPTags(const QString& FullCommand);

    // Whether lines from remote-control clients may run; asked at every such line.
    void SetRemoteMacrosAllowed(std::function<bool()> allowed) { remoteAllowed_ = std::move(allowed); }
    // The window that owns the cart store's windows (the main window), or none.
    void SetOwnerWindow(void* owner) { ownerWindow_ = owner; }
    // The playout system whose command library, station and cart store (the CARTRIX
    // commands) the lines use; without one no stored command is found and no cart either.
    void SetPlayout(std::shared_ptr<PlaySysGeneral> playout) { playout_ = std::move(playout); }
    // The directory of users whose logged-on user the lines ask about, log in and out and
    // record history for; none, no one is logged on and nothing is recorded.
    void SetDirectory(std::shared_ptr<HVDirectory> directory) { directory_ = std::move(directory); }
    // The program's audio settings, whose debug mode DEBUGMODE sets; none is left alone.
    void SetAudioSettings(std::shared_ptr<AudioSettings> settings) {
        audioSettings_ = std::move(settings);
    }
    // The folder that cart exports of macro lines are written into, and below: "Exports" in
    // the playout system's data folder. A name that would leave it is refused.
    QString ExportFolder() const;

signals:
    void StartingCommand(const QString& CommandReference, const QString& CallingReference,
                         bool SilentMode);
    void SerialCommand(CommandRecord& Command, bool SilentMode, qint32& ReturnCode);
    void TCPCommand(CommandRecord& Command, bool SilentMode, qint32& ReturnCode);
    void FinishedCommand(const QString& CommandReference, const QString& CallingReference,
                         qint32& ReturnCode, bool SilentMode);

private:
    qint32 PerformCommandInternal(const QString& CommandReference, const QString& CallingReference,
                                  bool SilentMode, bool Internal);
    qint32 ProcessMacroInternal(const QString& CommandReference, const QString& FullCommand,
                                bool SilentMode, bool Internal);
    qint32 ProcessConditionalMacroCommand(const QString& CommandReference,
                                          const QString& FullCommand, bool SilentMode);
    qint32 ProcessCartrixCommand(const QString& SubCommand, const QString& Parameters,
                                 bool SilentMode);
    QString ExpandPEPTags(const QString& text);
    qint32 CartrixCommand(const QString& sub, const QString& parameters, bool SilentMode);

    qint32 RunKeyword(const QString& CommandReference, const QString& line,
                      const QString& keyword, const QString& subCommand,
                      const QString& parameters, bool SilentMode);
    qint32 RunProgramLine(const QString& program, bool wait, bool SilentMode,
                          const QString& failMessage, int priority = 0, int windowStyle = 0);
    bool RefusedFromRemote(const QString& keyword, const QString& subCommand) const;
    qint32 ProcessMacroEntry(const QString& Caller, const QString& CommandReference,
                             const QString& strFullCommand, bool SilentMode, bool Internal);
    qint32 RunWait(const QString& subCommand);

    // One run begun from outside (a public entry) and everything it calls: a stored command's
    // lines, COMMAND RUN, IF. Runs begun inside a WAIT's event loop are runs of their own.
    struct CallerRun {
        QString caller;
        bool remote = false;
        int depth = 0;  // the run's own nesting; remote runs only
    };
    class CallerRunGuard;
    class DepthGuard;
    bool InRemoteRun() const { return !runs_.empty() && runs_.back().remote; }
    int& DepthCounter();

    bool busy_ = false;
    QString currentCommand_;
    int depth_ = 0;  // nesting of the station's own callers
    std::deque<CallerRun> runs_;  // a deque: a run's counter stays put while others begin
    QHash<QString, int> waits_;  // WAITs in progress per remote caller
    int remoteWaits_ = 0;
    std::function<bool()> remoteAllowed_;
    void* ownerWindow_ = nullptr;
    std::shared_ptr<PlaySysGeneral> playout_;
    std::shared_ptr<HVDirectory> directory_;
    std::shared_ptr<AudioSettings> audioSettings_;
};
