#include "cHardwareManager3.h"

#include <QStringBuilder>

#include "Hardware3_FN.h"
#include "JoystickDriver.h"
#include "SerialIOCard.h"
#include "hvGeneral.h"

using hvGeneral::dbmMax;
using hvGeneral::DebugLog;
using namespace Hardware3_FN;

namespace {

constexpr int kSerialLines = 8;
// The hat directions of hat lines 1 to 4: forward, back, left, right.
constexpr qint32 kHatAngles[4] = {0, 18000, 27000, 9000};

void ApplyInput(int card, int line, bool reading) {
    HWLineInfo& info = HWCards[card].Lines[line];
    info.State = reading != info.ActiveLow;
    if (info.PrevState != info.State) {
        info.PrevState = info.State;
        if (HWCallBack) HWCallBack->ProcessHardware(qint16(card), qint16(line));
    }
}

}  // namespace

cHardwareManager3::cHardwareManager3(QObject* parent) : QObject(parent) {
    timer_.setInterval(PollIntervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        hvGeneral::Guarded("cHardwareManager3 poll", [this] { UpdateHardware(PollInputs | PollOutputs); });
    });
    lastSerialOutput_.fill(-1);
}

cHardwareManager3::~cHardwareManager3() = default;

void cHardwareManager3::LoadSettings(bool CheckAfterLoad) {
    hvGeneral::Trace trace(QStringLiteral("frmHardwareManager3:LoadSettings"), QString(), dbmMax);
    checkingEnabled_ = false;
    bool wantTimer = false;
    for (int card = 1; card <= HWMaxCards; ++card) {
        HWCardInfo& info = HWCards[card];
        for (int line = 1; line <= info.TotalLines; ++line) {
            info.Lines[line].PrevState = false;
            info.Lines[line].State = false;
        }
        lastSerialOutput_[size_t(card)] = -1;
        serial_[size_t(card)].reset();

        switch (info.Type) {
        case HWCardSerial:
            if (info.Reference >= 1 && info.Reference <= 16) {
                OpenSerial(card);
                wantTimer = true;
            }
            break;
        case HWCardJoystick:
            wantTimer = wantTimer || JoystickDriver().NumDevs() > 0;
            break;
        default:
            break;
        }
    }
    checkingEnabled_ = CheckAfterLoad;
    if (wantTimer && !timer_.isActive()) {
        DebugLog(QStringLiteral("Enabling Timer"), dbmMax);
        timer_.start();
    }
    emit LinesChanged();
}

void cHardwareManager3::OpenSerial(int card) {
    const HWCardInfo& info = HWCards[card];
    auto port = std::make_unique<SerialIOCard>();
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
        hvGeneral::Guarded("cHardwareManager3 serial reply", [this, card] { SerialReceived(card); });
    };
    serial_[size_t(card)] = std::move(port);
}

void cHardwareManager3::UpdateHardware(qint32 PollMask) {
    if (!checkingEnabled_) return;
    const bool flashPhase = FlashPhase();
    for (int card = 1; card <= HWMaxCards; ++card) {
        switch (HWCards[card].Type) {
        case HWCardSerial:
            PollSerial(card, PollMask, flashPhase);
            break;
        case HWCardJoystick:
            if (PollMask & PollInputs) PollJoystick(card);
            break;
        default:
            break;
        }
    }
    emit LinesChanged();
}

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

void cHardwareManager3::PollJoystick(int card) {
    const HWCardInfo& info = HWCards[card];
    JoystickPosition position;
    if (!JoystickDriver().GetPosEx(info.Reference, position)) return;
    for (int line = 1; line <= info.Inputs && line <= 32; ++line)
        ApplyInput(card, line, (position.Buttons >> (line - 1)) & 1u);
    for (int hat = 1; hat <= info.POVLines; ++hat)
        ApplyInput(card, info.Inputs + hat, hat <= 4 && position.POV == kHatAngles[hat - 1]);
}

void cHardwareManager3::SerialReceived(int card) {
    SerialIOCard* port = serial_[size_t(card)].get();
    if (!port || !checkingEnabled_) return;  // replies wait in the port until checking is back
    for (QByteArray reply; checkingEnabled_ && port->TakeReply(reply);) {
        quint8 levels = 0;
        if (!SerialIOProtocol::ParseInputReply(reply, levels)) continue;
        for (int line = 1; line <= kSerialLines; ++line) {
            HWLineInfo& info = HWCards[card].Lines[line];
            if (info.Type == HWLineInput) info.State = bool((levels >> (line - 1)) & 1u) != info.ActiveLow;
        }
        for (int line = 1; line <= kSerialLines; ++line) {
            HWLineInfo& info = HWCards[card].Lines[line];
            if (info.PrevState == info.State) continue;
            info.PrevState = info.State;
            if (HWCallBack) HWCallBack->ProcessHardware(qint16(card), qint16(line));
        }
    }
    emit LinesChanged();
}
