/*
 * Connects the configured cards to the line table: input bits become line states, and line states
 * become output bytes. LoadSettings closes what is open, forgets the remembered bytes and
 * failures, then opens each card by its type and starts the timer. Each tick runs UpdateHardware,
 * which hands a card to the poll routine for its type. Inputs reach the registered callback only
 * when a line's state changes. Serial inputs take a detour: the poll only sends a request, and
 * SerialReceived handles the reply later. Both paths do nothing while checkingEnabled_ is false.
 */
#include "hardware/cHardwareManager3.h"

#include <QStringBuilder>
#include <cmath>

#include "platform/hwdrivers/AdvantechDriver.h"
#include "platform/utility/Conversions.h"
#include "platform/hwdrivers/DAQNaviDriver.h"
#include "hardware/Hardware3_FN.h"
#include "common/MessageService.h"
#include "platform/hwdrivers/JoystickDriver.h"
#include "common/Tools4_Common.h"
#include "platform/hwdrivers/SerialIOCard.h"
#include "common/hvGeneral.h"

using hvGeneral::dbmMax;
using hvGeneral::DebugLog;
using namespace Hardware3_FN;

namespace {

constexpr int kSerialLines = 8;
// The hat directions of hat lines 1 to 4: forward, back, left, right.
constexpr qint32 kHatAngles[4] = {0, 18000, 27000, 9000};

// The last port of `lines` lines: lines / 8 - 1 rounded half to even; -1 when there is none.
int LastPort(int lines) { return Conversions::RoundHalfEven32(lines / 8.0 - 1.0); }

// Board kinds whose output ports are numbered after their input ports; OutputPortNumber adds the
// shift. Kind 153 counts only on a DAQNavi card.
bool MovesOutputPorts(qint32 boardKind, bool daq) {
    return boardKind == 6 || boardKind == 8 || boardKind == 9 || boardKind == 39 || (daq && boardKind == 153);
}

QString CardNumber(int card) { return QString::number(card); }

// Turns a raw level into a line state and reports a change. An active-low line that reads 0 gives
// false != true, so it is on. PrevState is stored before the callback runs, so whatever the
// callback sets off finds this change already dealt with.
void ApplyInput(int card, int line, bool reading) {
    HWLineInfo& info = HWCards[card].Lines[line];
    info.State = reading != info.ActiveLow;
    if (info.PrevState != info.State) {
        info.PrevState = info.State;
        if (IHardware3Callback* callback = Service<IHardware3Callback>::Registered())
            callback->ProcessHardware(qint16(card), qint16(line));
    }
}

}  // namespace

// The timer is only set up here; LoadSettings starts it. The -1 equals no output byte, so the
// first serial mask counts as changed.
cHardwareManager3::cHardwareManager3(QObject* parent) : QObject(parent) {
    timer_.setInterval(PollIntervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        hvGeneral::Guarded([this] { UpdateHardware(PollInputs | PollOutputs); });
    });
    lastSerialOutput_.fill(-1);
}

cHardwareManager3::~cHardwareManager3() { CloseCards(); }

void cHardwareManager3::CloseCards() {
    // Polling stops before anything is closed, because the box of a failing close lets timer ticks
    // through and a tick would poll half-closed cards.
    timer_.stop();
    checkingEnabled_ = false;
    for (int card = 1; card <= HWMaxCards; ++card) {
        serial_[size_t(card)].reset();
        HWCardInfo& info = HWCards[card];
        if (info.DriverHandle != 0) {
            if (const qint32 code = AdvantechDriver().DeviceClose(info.DriverHandle))
                hvGeneral::ShowProblem(
                    QStringLiteral("disconnecting from the Advantech Card for Hardware Card ") % CardNumber(card),
                    GetAdvantechErrorText(code), silent_);
            info.DriverHandle = 0;
        }
        for (IDAQNaviControl* control : {DAQInput(card), DAQOutput(card)})
            if (control && control->Initialised()) control->Release();
    }
}

void cHardwareManager3::LoadSettings(bool CheckAfterLoad) {
    hvGeneral::Trace trace(QStringLiteral("frmHardwareManager3:LoadSettings"), QString(), dbmMax);
    // The timer of an earlier load may still be running, and boxes shown while opening cards let
    // its ticks through. With checking off, UpdateHardware returns at once until the cards are
    // ready.
    checkingEnabled_ = false;
    bool wantTimer = false;
    for (int card = 1; card <= HWMaxCards; ++card) {
        HWCardInfo& info = HWCards[card];
        // Both states start off, so an input that is already on at load is reported as a change by
        // the first poll.
        for (int line = 1; line <= info.TotalLines; ++line) {
            info.Lines[line].PrevState = false;
            info.Lines[line].State = false;
        }
        lastSerialOutput_[size_t(card)] = -1;
        cardProblem_[size_t(card)].clear();
        serial_[size_t(card)].reset();
        // Ports sized by the card: the highest port number an output may be written to.
        const int portCount = std::max(0, LastPort(info.Inputs)) + std::max(0, LastPort(info.Outputs)) + 2;
        // With 16 inputs and 16 outputs portCount is 1 + 1 + 2 = 4, which leaves room for output
        // port 1 moved to 16 / 8 + 1 = 3. The -1 entries make the first poll write each output
        // port.
        ports_[size_t(card)] = {std::vector<qint32>(size_t(portCount), -1), std::vector<bool>(size_t(portCount)),
                                std::vector<bool>(size_t(portCount))};
        for (IDAQNaviControl* control : {DAQInput(card), DAQOutput(card)})
            if (control && control->Initialised()) control->Release();
        // A device the last load opened is closed before it is opened again.
        if (info.DriverHandle != 0) {
            AdvantechDriver().DeviceClose(info.DriverHandle);
            info.DriverHandle = 0;
        }

        switch (info.Type) {
        case HWCardSerial:
            // Any other port number opens nothing. The timer is wanted even when the open fails,
            // so pulses on the card's lines still end.
            if (info.Reference >= 1 && info.Reference <= 16) {
                OpenSerial(card);
                wantTimer = true;
            }
            break;
        case HWCardJoystick:
            // Any joystick the driver counts is enough to want the timer, not just this card's, so
            // that PollJoystick can notice this one being plugged in later.
            wantTimer = wantTimer || JoystickDriver().NumDevs() > 0;
            CheckJoystick(card);
            break;
        case HWCardAdvantech:
            OpenAdvantech(card, wantTimer);
            break;
        case HWCardDAQNavi:
            OpenDAQNavi(card, wantTimer);
            break;
        default:
            break;
        }
    }
    checkingEnabled_ = CheckAfterLoad;
    // A timer that is already running is left alone; starting it again would restart its interval.
    if (wantTimer && !timer_.isActive()) {
        DebugLog(QStringLiteral("Enabling Timer"), dbmMax);
        timer_.start();
    }
    emit LinesChanged();
}

// The port goes into serial_ only once it is open and configured. After a failed open the entry
// stays null, which PollSerial and SerialReceived take as no card.
void cHardwareManager3::OpenSerial(int card) {
    const HWCardInfo& info = HWCards[card];
    auto port = std::make_unique<SerialIOCard>();
    port->SerialDeviceMap = SerialDeviceMap;
    QString error;
    if (!port->Open(info.Reference, error)) {
        hvGeneral::ShowProblem(QStringLiteral("opening Serial Port ") % QString::number(info.Reference) %
                                   QStringLiteral(" for serial I/O card"),
                               error, silent_);
        return;
    }
    quint8 inputs = 0;
    for (int line = 1; line <= kSerialLines; ++line)
        if (info.Lines[line].Type == HWLineInput) inputs |= quint8(1u << (line - 1));
    port->Send(SerialIOProtocol::ConfigureMessage(inputs));
    port->OnReceived = [this, card] {
        hvGeneral::Guarded([this, card] { SerialReceived(card); });
    };
    serial_[size_t(card)] = std::move(port);
}

void cHardwareManager3::OpenAdvantech(int card, bool& wantTimer) {
    HWCardInfo& info = HWCards[card];
    IAdvantechDriver& driver = AdvantechDriver();
    qint32 handle = 0;
    if (const qint32 code = driver.DeviceOpen(info.Reference, handle)) {
        hvGeneral::ShowProblem(QStringLiteral("connecting to the Advantech Card for Hardware Card ") % CardNumber(card),
                               GetAdvantechErrorText(code), silent_);
        return;
    }
    // Stored before the features are asked for, so that a device whose features fail is still
    // closed by CloseCards or the next load.
    info.DriverHandle = handle;
    AdvantechFeatures features;
    if (const qint32 code = driver.DeviceGetFeatures(handle, features)) {
        hvGeneral::ShowProblem(QStringLiteral("getting information about the Advantech Card for Hardware Card ") %
                                   CardNumber(card),
                               GetAdvantechErrorText(code), silent_);
        return;
    }
    info.BoardKind = qint16(features.BoardKind);
    wantTimer = true;
    // Outputs that are on when the program starts stay on and show as on.
    for (int port = 0; port <= LastPort(info.Outputs); ++port) {
        quint16 present = 0;
        if (const qint32 code = driver.DioGetCurrentDOByte(handle, qint16(port), present)) {
            hvGeneral::ShowProblem(QStringLiteral("reading data from the Advantech Card for Hardware Card ") %
                                       CardNumber(card),
                                   GetAdvantechErrorText(code), silent_);
            // The port's lines stay off, as LoadSettings reset them.
            continue;
        }
        for (int bit = 0; bit < 8; ++bit) {
            const int line = info.Inputs + 8 * port + bit + 1;
            if (line > info.TotalLines) break;
            HWLineInfo& output = info.Lines[line];
            output.State = bool((present >> bit) & 1u) != output.ActiveLow;
            output.PrevState = output.State;
        }
    }
}

// The input and output halves are opened independently, mode 1 and mode 2, so a device that is
// refused for one direction can still serve the other. One accepted half is enough to want the
// timer.
void cHardwareManager3::OpenDAQNavi(int card, bool& wantTimer) {
    const qint32 device = HWCards[card].Reference;
    const struct {
        int mode;
        IDAQNaviControl* control;
        const char* direction;
    } halves[] = {{1, DAQInput(card), ") for input"}, {2, DAQOutput(card), ") for output"}};
    for (const auto& half : halves) {
        if (SelectDAQNaviDevice(device, half.mode, silent_) != 0 || !half.control) continue;
        if (const qint32 error = half.control->SelectDevice(device)) {
            hvGeneral::ReportError(QStringLiteral("initialising the Advantech DAQ Device (") % QString::number(device) %
                                       QLatin1String(half.direction),
                                   error, silent_);
        }
        wantTimer = true;
    }
}

// Builds the levels to put on the card, not the logical states: an active-low line sets its bit
// while it is off. With all eight lines off and only the third active-low, the mask is 4. The loop
// ends at HWMaxLines so that it stays inside the line table.
quint8 cHardwareManager3::OutputMask(int card, int port, bool flashPhase) const {
    const HWCardInfo& info = HWCards[card];
    quint8 mask = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const int line = info.Inputs + 8 * port + bit + 1;
        if (line > HWMaxLines) break;
        const bool on = OutputLineOn(qint16(card), qint16(line), flashPhase);
        if (on != info.Lines[line].ActiveLow) mask |= quint8(1u << bit);
    }
    return mask;
}

// On a board that moves its output ports, 16 inputs take ports 0 and 1, so output port 0 is
// written as port 2.
qint32 cHardwareManager3::OutputPortNumber(int card, int port) const {
    const HWCardInfo& info = HWCards[card];
    if (!MovesOutputPorts(info.BoardKind, info.Type == HWCardDAQNavi)) return port;
    return Conversions::RoundHalfEven32(info.Inputs / 8.0) + port;
}

// Callers skip a port that has no slot. The pointer lasts only until LoadSettings replaces the
// card's vectors.
qint32* cHardwareManager3::LastOutput(int card, qint32 port) {
    std::vector<qint32>& last = ports_[size_t(card)].lastOutput;
    return port >= 0 && size_t(port) < last.size() ? &last[size_t(port)] : nullptr;
}

// Needs to be told of successes too, since a success clears the flag: failed, failed, good, failed
// returns true, false, false, true. A port outside the vector has no memory, so each of its
// failures counts as new.
bool cHardwareManager3::FailureStarts(std::vector<bool>& failing, int port, bool failed) {
    if (port < 0 || size_t(port) >= failing.size()) return failed;
    const bool starts = failed && !failing[size_t(port)];
    failing[size_t(port)] = failed;
    return starts;
}

void cHardwareManager3::PollAdvantech(int card, qint32 pollMask, bool flashPhase) {
    const HWCardInfo& info = HWCards[card];
    if (info.DriverHandle == 0) return;
    IAdvantechDriver& driver = AdvantechDriver();
    CardPorts& ports = ports_[size_t(card)];
    if (pollMask & PollInputs) {
        for (int port = 0; port <= LastPort(info.Inputs); ++port) {
            quint16 value = 0;
            const qint32 code = driver.DioReadPortByte(info.DriverHandle, qint16(port), value);
            if (FailureStarts(ports.readFailing, port, code != 0))
                hvGeneral::ShowProblem(QStringLiteral("reading data from the Advantech Card for Hardware Card ") %
                                           CardNumber(card),
                                       GetAdvantechErrorText(code), silent_);
            if (code != 0) continue;  // the port's lines keep their state
            for (int bit = 0; bit < 8 && 8 * port + bit + 1 <= info.Inputs; ++bit)
                ApplyInput(card, 8 * port + bit + 1, (value >> bit) & 1u);
        }
    }
    if (pollMask & PollOutputs) {
        for (int port = 0; port <= LastPort(info.Outputs); ++port) {
            quint16 present = 0;
            driver.DioGetCurrentDOByte(info.DriverHandle, qint16(port), present);
            const quint8 mask = OutputMask(card, port, flashPhase);
            const qint32 number = OutputPortNumber(card, port);
            qint32* last = LastOutput(card, number);
            if (!last) continue;
            // Comparing with the byte read back as well as the last one sent means that a write
            // which did not take is tried again on the next poll, for as long as the card shows
            // something else.
            if (mask != (present & 0xFF) || mask != *last) {
                const qint32 code = driver.DioWritePortByte(info.DriverHandle, qint16(number), 255, mask);
                if (FailureStarts(ports.writeFailing, number, code != 0))
                    hvGeneral::ShowProblem(
                        QStringLiteral("updating the outputs on the Advantech Card for Hardware Card ") % CardNumber(card),
                        GetAdvantechErrorText(code), silent_);
            }
            *last = mask;
        }
    }
}

void cHardwareManager3::PollDAQNavi(int card, bool flashPhase) {
    const HWCardInfo& info = HWCards[card];
    if (info.Reference < 0) return;
    CardPorts& ports = ports_[size_t(card)];
    for (int port = 0; port <= LastPort(info.Inputs); ++port) {
        quint8 value = 0;
        const quint32 code = ReadDAQNaviPort(qint16(card), port, value);
        // A port that cannot be read leaves its lines alone: its stale byte would fire every
        // active-low input.
        if (FailureStarts(ports.readFailing, port, code != 0))
            hvGeneral::ShowProblem(QStringLiteral("reading data from the Advantech DAQNavi card ") % CardNumber(card),
                                   DAQNaviErrorText(code), silent_);
        if (code != 0) continue;
        for (int bit = 0; bit < 8 && 8 * port + bit + 1 <= info.Inputs; ++bit)
            ApplyInput(card, 8 * port + bit + 1, (value >> bit) & 1u);
    }
    for (int port = 0; port <= LastPort(info.Outputs); ++port) {
        const quint8 mask = OutputMask(card, port, flashPhase);
        const qint32 number = OutputPortNumber(card, port);
        qint32* last = LastOutput(card, number);
        // Nothing is read back here, so only the remembered byte decides. It is stored after a
        // failed write too: the warning comes once for a changed mask rather than ten times a
        // second, and the byte is not sent again until the mask changes.
        if (!last || mask == *last) continue;
        const quint32 code = WriteDAQNaviPort(qint16(card), number, mask);
        if (code != 0 && !silent_)
            MessageService::Show(QStringLiteral("There was a problem updating the outputs on the Advantech DAQNavi card ") %
                                     CardNumber(card) % QStringLiteral(", and the error message was:\n\n") %
                                     DAQNaviErrorText(code),
                                 MessageService::Icon::Warning);
        *last = mask;
    }
}

void cHardwareManager3::UpdateHardware(qint32 PollMask) {
    // A report's box lets timer ticks through; a poll never runs inside another.
    if (!checkingEnabled_ || polling_) return;
    // Clearing the flag in a destructor covers exceptions too; a flag left set would block all
    // later polls.
    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(polling_);
    // Taken once for the whole poll, so that flashing lines on different cards switch together.
    const bool flashPhase = FlashPhase();
    for (int card = 1; card <= HWMaxCards; ++card) {
        switch (HWCards[card].Type) {
        case HWCardSerial:
            PollSerial(card, PollMask, flashPhase);
            break;
        case HWCardJoystick:
            if (PollMask & PollInputs) PollJoystick(card);
            break;
        case HWCardAdvantech:
            PollAdvantech(card, PollMask, flashPhase);
            break;
        case HWCardDAQNavi:
            PollDAQNavi(card, flashPhase);
            break;
        default:
            break;
        }
    }
    // Pulses on cards that were not driven this poll (a port that would not open) end too.
    if (PollMask & PollOutputs) EndPulses();
    emit LinesChanged();
}

// Input lines leave their bits at 0 in the mask; outputs 2 and 5 at high level give 2 + 16 = 18.
// The read message only asks for the levels. The answer arrives through OnReceived and is applied
// in SerialReceived.
void cHardwareManager3::PollSerial(int card, qint32 pollMask, bool flashPhase) {
    SerialIOCard* port = serial_[size_t(card)].get();
    if (!port || !port->IsOpen() || HWCards[card].Reference <= 0) return;
    bool wantRead = false;
    quint8 mask = 0;
    for (int line = 1; line <= kSerialLines; ++line) {
        const HWLineInfo& info = HWCards[card].Lines[line];
        if (info.Type == HWLineInput && (pollMask & PollInputs)) wantRead = true;
        if (info.Type == HWLineOutput && (pollMask & PollOutputs)) {
            const bool on = OutputLineOn(qint16(card), qint16(line), flashPhase);
            if (on != HWCards[card].Lines[line].ActiveLow) mask |= quint8(1u << (line - 1));
        }
    }
    if (mask != lastSerialOutput_[size_t(card)] && (pollMask & PollOutputs))
        port->Send(SerialIOProtocol::WriteMessage(mask));
    if (wantRead && (pollMask & PollInputs)) port->Send(SerialIOProtocol::ReadMessage());
    lastSerialOutput_[size_t(card)] = mask;
}

// Only CheckJoystick fills these texts; the other card types report a failed open in a box. A card
// number out of range gives an empty text.
QString cHardwareManager3::CardProblem(int card) const {
    return card >= 1 && card <= HWMaxCards ? cardProblem_[size_t(card)] : QString();
}

void cHardwareManager3::CheckJoystick(int card) {
    // Its lines would simply never change: the engineer is told why, here and in the log.
    JoystickCaps caps;
    // Caps that can be read mean the joystick is there, so the card has no problem to note.
    if (JoystickDriver().GetDevCaps(HWCards[card].Reference, caps)) return;
    cardProblem_[size_t(card)] =
        QStringLiteral("no joystick %1 is connected").arg(HWCards[card].Reference);
    const QString text =
        QStringLiteral("Hardware Card %1: no joystick %2 is connected; the card's lines stay off until it is")
            .arg(card)
            .arg(HWCards[card].Reference);
    hvGeneral::DebugLog(text, hvGeneral::dbmNormal);
    if (!Tools4_Common::AppLogFileName().isEmpty()) Tools4_Common::WriteAppLog(QString(), text);
}

void cHardwareManager3::PollJoystick(int card) {
    const HWCardInfo& info = HWCards[card];
    JoystickPosition position;
    if (!JoystickDriver().GetPosEx(info.Reference, position)) return;
    if (!cardProblem_[size_t(card)].isEmpty()) {
        // Plugged in since.
        cardProblem_[size_t(card)].clear();
        emit LinesChanged();
    }
    // Button 1 is bit 0, and only the first 32 lines are read as buttons.
    for (int line = 1; line <= info.Inputs && line <= 32; ++line)
        ApplyInput(card, line, (position.Buttons >> (line - 1)) & 1u);
    for (int hat = 1; hat <= info.POVLines; ++hat)
        ApplyInput(card, info.Inputs + hat, hat <= 4 && position.POV == kHatAngles[hat - 1]);
}

void cHardwareManager3::SerialReceived(int card) {
    SerialIOCard* port = serial_[size_t(card)].get();
    if (!port || !checkingEnabled_) return;  // replies wait in the port until checking is back
    // Checking is tested again before each reply because a callback may have switched it off; the
    // replies not yet taken then stay in the port.
    for (QByteArray reply; checkingEnabled_ && port->TakeReply(reply);) {
        quint8 levels = 0;
        if (!SerialIOProtocol::ParseInputReply(reply, levels)) continue;
        // All states of the reply are set before the first callback runs, so a callback that looks
        // at another input of this card sees its new level, not the old one.
        for (int line = 1; line <= kSerialLines; ++line) {
            HWLineInfo& info = HWCards[card].Lines[line];
            if (info.Type == HWLineInput) info.State = bool((levels >> (line - 1)) & 1u) != info.ActiveLow;
        }
        for (int line = 1; line <= kSerialLines; ++line) {
            HWLineInfo& info = HWCards[card].Lines[line];
            if (info.PrevState == info.State) continue;
            info.PrevState = info.State;
            if (IHardware3Callback* callback = Service<IHardware3Callback>::Registered())
            callback->ProcessHardware(qint16(card), qint16(line));
        }
    }
    emit LinesChanged();
}
