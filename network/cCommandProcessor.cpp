#include "network/cCommandProcessor.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "platform/utility/Conversions.h"
#include "platform/utility/FileSystemUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "hardware/Hardware3_FN.h"
#include "common/MessageService.h"
#include "network/NetworkProtocol.h"
#include "platform/utility/ProgramLauncher.h"
#include "platform/audioengine/AudioSettings.h"
#include "platform/directory/HVDirectory.h"
#include "platform/playout/PlaySysGeneral.h"
#include "common/Tools4_Common.Directory.h"
#include "common/hvGeneral.h"

using hvGeneral::DebugLog;

namespace {

using Conversions::FiniteLeadingNumber;
using Conversions::RoundHalfEven;

const QString kLiveDisabled = QStringLiteral("Failed - Live Commands disabled in this product");
const QString kOnAirDisabled = QStringLiteral("Failed - On-Air Commands disabled in this product");

QString ResultName(qint32 result) {
    if (result == ICommandProcessor::Success) return QStringLiteral("Success");
    if (result == cCommandProcessor::Exit) return QStringLiteral("Exit");
    return QStringLiteral("Fail");
}

QString Flags(bool silent, bool internal) {
    return QString(silent ? QStringLiteral(", Silent") : QString()) +
           (internal ? QStringLiteral(", Internal") : QString());
}

}  // namespace

// Keeps the nesting count of one call, on the counter of the run it belongs to.
class cCommandProcessor::DepthGuard {
public:
    explicit DepthGuard(cCommandProcessor& processor) : depth_(processor.DepthCounter()) {
        ++depth_;
    }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    int Value() const { return depth_; }

private:
    int& depth_;
};

// A run begun from outside, for as long as its call lasts.
class cCommandProcessor::CallerRunGuard {
public:
    CallerRunGuard(cCommandProcessor& processor, const QString& caller, bool remote)
        : runs_(processor.runs_) {
        runs_.push_back({caller, remote, 0});
    }
    ~CallerRunGuard() { runs_.pop_back(); }
    CallerRunGuard(const CallerRunGuard&) = delete;
    CallerRunGuard& operator=(const CallerRunGuard&) = delete;

private:
    std::deque<CallerRun>& runs_;
};

int& cCommandProcessor::DepthCounter() {
    return InRemoteRun() ? runs_.back().depth : depth_;
}

cCommandProcessor::cCommandProcessor(QObject* parent) : QObject(parent) {
    SetCommandProcessor(this);
}

cCommandProcessor::~cCommandProcessor() { Service<ICommandProcessor>::Unset(this); }

qint32 cCommandProcessor::PerformCommand(const QString& CommandReference,
                                         const QString& CallingReference, bool SilentMode) {
    const CallerRunGuard run(*this, CallingReference, false);
    return PerformCommandInternal(CommandReference, CallingReference, SilentMode, false);
}

qint32 cCommandProcessor::ProcessMacro(const QString& CommandReference,
                                       const QString& strFullCommand, bool SilentMode,
                                       bool FlagCMDProcessorAsBusy) {
    return ProcessMacroEntry(CommandReference, CommandReference, strFullCommand, SilentMode,
                             !FlagCMDProcessorAsBusy);
}

qint32 cCommandProcessor::ProcessRemoteMacro(const QString& Caller,
                                             const QString& strFullCommand) {
    return ProcessMacroEntry(RemoteReference + Caller, RemoteReference, strFullCommand, true,
                             false);
}

qint32 cCommandProcessor::ProcessMacroEntry(const QString& Caller,
                                            const QString& CommandReference,
                                            const QString& strFullCommand, bool SilentMode,
                                            bool Internal) {
    if (CommandReference == RemoteReference && !(remoteAllowed_ && remoteAllowed_())) {
        DebugLog(QStringLiteral("Failed - macro lines from remote clients are not allowed: ") +
                     strFullCommand,
                 hvGeneral::dbmAll);
        return Fail;
    }
    const CallerRunGuard run(*this, Caller, CommandReference == RemoteReference);
    return ProcessMacroInternal(CommandReference, strFullCommand, SilentMode, Internal);
}

QString cCommandProcessor::ProcessPEPTags(const QString& FullCommand) {
    return ExpandPEPTags(FullCommand);
}

qint32 cCommandProcessor::PerformCommandInternal(const QString& CommandReference,
                                                 const QString& CallingReference, bool SilentMode,
                                                 bool Internal) {
    DebugLog(QStringLiteral("Start cCommandProcessor:PerformCommandInternal CMD:") +
                 CommandReference + QStringLiteral(",CallRef:") + CallingReference +
                 Flags(SilentMode, Internal),
             hvGeneral::dbmMax, hvGeneral::hvIndent);
    const DepthGuard depth(*this);
    if (depth.Value() > MaxDepth) {
        DebugLog(QStringLiteral("Failed - commands nested too deeply at Command: ") +
                     CommandReference,
                 hvGeneral::dbmAll);
        DebugLog(QStringLiteral("Finish cCommandProcessor:PerformCommandInternal"),
                 hvGeneral::dbmMax, hvGeneral::hvOutdent);
        return Fail;
    }
    qint32 result = Fail;
    const bool eventSilent = CommandReference.startsWith(QLatin1Char('!'));
    emit StartingCommand(CommandReference, CallingReference, eventSilent);
    if (!Internal) {
        busy_ = true;
        currentCommand_ = CommandReference;
    }
    CommandRecord command;
    if (playout_)
        playout_->GetCommand(CommandReference, command);
    command.CommandText = ExpandPEPTags(command.CommandText);

    switch (command.CommandType) {
        case 0:
            break;
        case 1: {
            QString text = command.CommandText;
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
            result = Success;
            const QStringList pieces = text.split(QLatin1Char('\n'));
            for (const QString& piece : pieces) {
                if (piece.isEmpty()) continue;
                if (ProcessMacroInternal(CommandReference, piece, SilentMode, true) == Exit) {
                    result = Exit;
                    break;
                }
            }
            break;
        }
        case 2:
            emit SerialCommand(command, SilentMode, result);
            break;
        case 3:
            emit TCPCommand(command, SilentMode, result);
            break;
        case 4: {
            if (InRemoteRun()) {
                DebugLog(QStringLiteral("Failed - not allowed from a remote client: program "
                                        "command ") + CommandReference,
                         hvGeneral::dbmAll);
                break;
            }
            const auto option = [&](const QString& name) {
                return FiniteLeadingNumber(hvGeneral::GetParameterEx(command.Parameters, name,
                                                                     QStringLiteral("="), true,
                                                                     QStringLiteral(" "), true));
            };
            // Whole numbers, halves to the even one; far-out values are only clamped.
            const auto level = [&](const QString& name) {
                return int(RoundHalfEven(std::clamp(option(name), -1e6, 1e6)));
            };
            const bool wait = option(QStringLiteral("WaitToEnd")) != 0;
            result = RunProgramLine(command.CommandText, wait, SilentMode,
                                    QStringLiteral("The file specified in Command: ") +
                                        CommandReference + QStringLiteral(" could not be executed."),
                                    level(QStringLiteral("Priority")), level(QStringLiteral("WindowStyle")));
            break;
        }
        default:
            if (!SilentMode)
                MessageService::Show(QStringLiteral("The Command ") + CommandReference +
                                         QStringLiteral(" contained Command Type ") +
                                         QString::number(command.CommandType) +
                                         QStringLiteral(" which is not recognised. Please contact Halvane Ltd."),
                                     MessageService::Icon::Stop);
            break;
    }
    emit FinishedCommand(CommandReference, CallingReference, result, eventSilent);
    Tools4_Common::AddHistoryRecord(directory_.get(), 4, 21, QStringLiteral("Command Executed"),
                                    CommandReference, result == Success ? 1 : 0);
    if (!Internal) {
        busy_ = false;
        currentCommand_.clear();
    }
    DebugLog(QStringLiteral("Finish cCommandProcessor:PerformCommandInternal"), hvGeneral::dbmMax,
             hvGeneral::hvOutdent);
    return result;
}

qint32 cCommandProcessor::RunProgramLine(const QString& program, bool wait, bool SilentMode,
                                         const QString& failMessage, int priority,
                                         int windowStyle) {
    GeneralUtilities::ProgramRun run;
    run.program = program;
    run.wait = wait;
    run.priority = priority;
    run.windowStyle = windowStyle;
    run.pollingIntervalMs = 100;
    run.log = [](const QString& line) { DebugLog(line, hvGeneral::dbmNormal); };
    if (GeneralUtilities::RunProgram(run)) return Success;
    if (!SilentMode) MessageService::Show(failMessage, MessageService::Icon::Warning);
    return Fail;
}

qint32 cCommandProcessor::ProcessMacroInternal(const QString& CommandReference,
                                               const QString& FullCommand, bool SilentMode,
                                               bool Internal) {
    DebugLog(QStringLiteral("Start ProcessMacroInternal CMD:") + CommandReference +
                 QStringLiteral(",Full:") + FullCommand + Flags(SilentMode, Internal),
             hvGeneral::dbmNormal, hvGeneral::hvIndent);
    const DepthGuard depth(*this);
    qint32 result = Fail;
    QString line = FullCommand;
    if (line.contains(QLatin1String("<PEP_"), Qt::CaseInsensitive)) line = ExpandPEPTags(line);

    if (depth.Value() > MaxDepth) {
        DebugLog(QStringLiteral("Failed - commands nested too deeply at line: ") + line,
                 hvGeneral::dbmAll);
    } else if (!line.contains(QLatin1Char(' '))) {
        DebugLog(QStringLiteral("Failed - no Action command (i.e. Play/Cue/Set/Flash etc.)"),
                 hvGeneral::dbmAll);
    } else {
        if (!Internal) {
            busy_ = true;
            currentCommand_ = CommandReference + QLatin1Char(':') + line;
        }
        // Blanks before the keyword and runs of blanks between the parts count as one.
        const NetworkProtocol::LineFields fields =
            NetworkProtocol::SplitCommandLine(line.trimmed(), NetworkProtocol::Blanks::Repeated);
        const QString keyword = fields.Command.toUpper();
        const QString& subCommand = fields.SubCommand;
        const QString& parameters = fields.Arguments;
        if (RefusedFromRemote(keyword, subCommand))
            DebugLog(QStringLiteral("Failed - not allowed from a remote client: ") + line,
                     hvGeneral::dbmAll);
        else
            result = RunKeyword(CommandReference, line, keyword, subCommand, parameters,
                                SilentMode);
    }
    DebugLog(QStringLiteral("Finish ProcessMacroInternal - Result:'") + ResultName(result) +
                 QLatin1Char('\''),
             hvGeneral::dbmNormal, hvGeneral::hvOutdent);
    if (!Internal) {
        busy_ = false;
        currentCommand_.clear();
    }
    DebugLog(QStringLiteral("Finish cCommandProcessor:ProcessMacroInternal"), hvGeneral::dbmMax,
             hvGeneral::hvOutdent);
    return result;
}

bool cCommandProcessor::RefusedFromRemote(const QString& keyword,
                                          const QString& subCommand) const {
    // A stored command run by a remote client may do no more than the client itself.
    if (!InRemoteRun()) return false;
    static const QStringList refused = {
        QStringLiteral("EXECUTE"), QStringLiteral("EXTERNAL"), QStringLiteral("USER"),
        QStringLiteral("CARTRIX"), QStringLiteral("CART"),     QStringLiteral("CARTS"),
        QStringLiteral("AUDIO")};
    if (refused.contains(keyword)) return true;
    const QString sub = subCommand.toUpper();
    return keyword == QLatin1String("COMMAND") &&
           (sub == QLatin1String("DELETE") || sub == QLatin1String("RENAME"));
}

qint32 cCommandProcessor::RunKeyword(const QString& CommandReference, const QString& line,
                                     const QString& keyword, const QString& subCommand,
                                     const QString& parameters, bool SilentMode) {
    const QString sub = subCommand.toUpper();
    const auto is = [&](std::initializer_list<const char*> names) {
        for (const char* name : names)
            if (keyword == QLatin1String(name)) return true;
        return false;
    };
    const auto refuse = [&](const QString& what, const QString& why) {
        DebugLog(what + subCommand, hvGeneral::dbmAll);
        DebugLog(why, hvGeneral::dbmAll);
        return Fail;
    };

    if (is({"REM", "REMARK"})) {
        DebugLog(QStringLiteral("Command: Remark - ") + line, hvGeneral::dbmAll);
        return Success;
    }
    if (is({"IF"})) {
        DebugLog(QStringLiteral("Conditional: Command - ") + line, hvGeneral::dbmAll);
        return ProcessConditionalMacroCommand(CommandReference, line.trimmed(), SilentMode);
    }
    if (is({"EXECUTE", "EXTERNAL"}))
        return RunProgramLine(parameters, sub == QLatin1String("WAIT"), SilentMode,
                              QStringLiteral("The file specified '") + parameters +
                                  QStringLiteral("' could not be executed."));
    if (is({"USER"})) {
        DebugLog(QStringLiteral("Command: User - ") + line, hvGeneral::dbmAll);
        HVDirectory* directory = directory_.get();
        if (sub == QLatin1String("LOGOUT")) {
            if (directory && directory->CurrentContact()) {
                directory->LogOut();
                return Success;
            }
            DebugLog(QStringLiteral("No user logged in"), hvGeneral::dbmMax);
            return Fail;
        }
        if (sub == QLatin1String("LOGIN")) {
            if (parameters.isEmpty()) {
                DebugLog(QStringLiteral("No new Loginname specified"), hvGeneral::dbmMax);
                return Fail;
            }
            const ContactPtr contact = directory ? directory->ContactByLoginName(parameters) : nullptr;
            if (!contact) return Fail;
            if (directory->LogInContact(contact, 4, GeneralUtilities::App().ProductName) == 0)
                return Success;
            DebugLog(QStringLiteral("Failed to login"), hvGeneral::dbmMax);
        }
        return Fail;
    }
    if (is({"COMMAND"})) {
        DebugLog(QStringLiteral("Command: Command - ") + line, hvGeneral::dbmAll);
        if (sub == QLatin1String("RUN")) {
            if (parameters.toUpper() == CommandReference.toUpper()) {
                DebugLog(QStringLiteral("Command Cannot call self recursively"), hvGeneral::dbmAll);
                return Fail;
            }
            return PerformCommandInternal(parameters, QStringLiteral("MACROCMD:") + CommandReference,
                                          SilentMode, true);
        }
        if (sub == QLatin1String("DELETE")) {
            CommandRecord command;
            if (playout_)
                playout_->GetCommand(parameters, command);
            return !command.CommandFile.isEmpty() && QFile::remove(command.CommandFile) ? Success
                                                                                          : Fail;
        }
        if (sub == QLatin1String("RENAME")) {
            const QStringList pieces = parameters.split(QLatin1Char(','));
            if (pieces.size() < 2) {
                DebugLog(QStringLiteral("Failed - missing params: 'OldName,NewName'"),
                         hvGeneral::dbmAll);
                return Fail;
            }
            CommandRecord command;
            if (playout_)
                playout_->GetCommand(pieces[0], command);
            if (command.CommandFile.isEmpty()) return Fail;
            const QString folder = FileSystemUtilities::FolderPart(command.CommandFile);
            const QString name =
                pieces[1] + QLatin1Char('.') + FileSystemUtilities::FileExtension(command.CommandFile);
            QString target;
            // The new name is one file name of the command's own folder.
            if (pieces[1].contains(QLatin1Char('/')) || pieces[1].contains(QLatin1Char('\\')) ||
                !FileSystemUtilities::JoinInFolder(folder, name, target)) {
                DebugLog(QStringLiteral("Failed - invalid new command name: ") + pieces[1],
                         hvGeneral::dbmAll);
                return Fail;
            }
            return QFile::rename(command.CommandFile, target) ? Success : Fail;
        }
        return Fail;
    }
    if (is({"PAD"}))
        return refuse(QStringLiteral("Command: Pad - "), kLiveDisabled);
    if (is({"CARTRIX", "CART", "CARTS", "AUDIO"})) {
        DebugLog(QStringLiteral("Command: Cartrix - ") + subCommand, hvGeneral::dbmAll);
        return ProcessCartrixCommand(subCommand, parameters, SilentMode);
    }
    if (is({"PLAYER"})) return refuse(QStringLiteral("Command: Player - "), kLiveDisabled);
    if (is({"RECORDER"})) return refuse(QStringLiteral("Command: Recorder - "), kLiveDisabled);
    if (is({"SPLIT"})) return refuse(QStringLiteral("Command: Split - "), kOnAirDisabled);
    if (is({"INSTANTCART", "IC"}))
        return refuse(QStringLiteral("Command: Instant Cart - "), kLiveDisabled);
    if (is({"DEBUG", "DEBUGMODE"})) {
        DebugLog(QStringLiteral("Command: DebugMode - ") + subCommand, hvGeneral::dbmAll);
        int level = -2;
        if (sub == QLatin1String("OFF") || sub == QLatin1String("NONE") || sub == QLatin1String("0"))
            level = 0;
        else if (sub == QLatin1String("ON") || sub == QLatin1String("HIGH") ||
                 sub == QLatin1String("MAX") || sub == QLatin1String("10"))
            level = 10;
        else if (sub == QLatin1String("NORMAL") || sub == QLatin1String("MEDIUM") ||
                 sub == QLatin1String("5"))
            level = 5;
        if (level != -2) GeneralUtilities::SetDebugMode(level);
        const int current = GeneralUtilities::DebugMode();
        if (directory_) directory_->SetDebugMode(current);
        if (audioSettings_) audioSettings_->SetDebugMode(current);
        if (playout_) playout_->SetDebugMode(current);
        // The caller learns whether the level was set.
        return level != -2 ? Success : Fail;
    }
    if (is({"HARDWARE"})) {
        DebugLog(QStringLiteral("Command: Hardware - ") + subCommand, hvGeneral::dbmAll);
        if (parameters.isEmpty()) {
            DebugLog(QStringLiteral("Failed - No Hardware Line numbers specified"),
                     hvGeneral::dbmAll);
            return Fail;
        }
        qint32 value;
        if (sub == QLatin1String("SET")) value = HWValueOn;
        else if (sub == QLatin1String("CLEAR")) value = HWValueOff;
        else if (sub == QLatin1String("FLASH")) value = HWValueFlash;
        else if (sub == QLatin1String("PULSE")) value = HWValuePulse;
        else value = -1;
        qint32 result = Fail;
        const QStringList pieces = parameters.split(QLatin1Char(','));
        for (const QString& piece : pieces) {
            const double number = FiniteLeadingNumber(piece);
            if (number <= 0 || number > HWMaxHardwareNo) {
                DebugLog(QStringLiteral("Failed - invalid Hardware Line number: ") +
                             QString::number(number),
                         hvGeneral::dbmAll);
                continue;
            }
            if (value < 0) continue;
            result = Hardware3_FN::SetHardware(static_cast<qint32>(RoundHalfEven(number)), value)
                         ? Success
                         : Fail;
        }
        return result;
    }
    if (is({"LOG", "TRNX"})) return refuse(QStringLiteral("Command: Log - "), kOnAirDisabled);
    if (is({"DASHBOARD"})) return refuse(QStringLiteral("Command: Dashboard - "), kOnAirDisabled);
    if (is({"SEGEDIT"}))
        return refuse(QStringLiteral("Command: SegEdit - "),
                      QStringLiteral("Failed - SegEdit Commands disabled in this product"));
    if (is({"DATABASE", "LIBRARY"}))
        return refuse(QStringLiteral("Command: Library - "),
                      QStringLiteral("Failed - no open Station Database"));
    if (is({"ONAIR"})) return refuse(QStringLiteral("Command: OnAir - "), kLiveDisabled);
    if (is({"WEB", "WEBBROWSER", "WEBVIEW"}))
        return refuse(QStringLiteral("Command: Web View - "), kLiveDisabled);
    if (is({"WAIT"})) return RunWait(subCommand);
    DebugLog(QStringLiteral("Command Unknown"), hvGeneral::dbmAll);
    return Fail;
}

qint32 cCommandProcessor::RunWait(const QString& subCommand) {
    DebugLog(QStringLiteral("Command: Wait - ") + subCommand, hvGeneral::dbmAll);
    if (!InRemoteRun()) {
        DateTimeUtilities::Wait(FiniteLeadingNumber(subCommand), 0);
        return Success;
    }
    // Every run begun while this one waits nests inside its event loop: a remote client's
    // waits are counted so that clients cannot stack up without end.
    const QString caller = runs_.back().caller;
    if (waits_.value(caller) >= MaxWaitsPerCaller || remoteWaits_ >= MaxRemoteWaits) {
        DebugLog(QStringLiteral("Failed - too many waits in progress from remote clients (") +
                     caller + QLatin1Char(')'),
                 hvGeneral::dbmAll);
        return Fail;
    }
    ++waits_[caller];
    ++remoteWaits_;
    DateTimeUtilities::Wait(FiniteLeadingNumber(subCommand), 0);
    --remoteWaits_;
    if (--waits_[caller] <= 0) waits_.remove(caller);
    return Success;
}
