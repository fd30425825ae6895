/*
 * Keeps the table of cards and lines and carries out changes to line states. SetHardware is the
 * central path: it splits the number, asks the registered receiver, applies the value and then
 * tells the receiver. SetHardwareItem and the end of a pulse in OutputLineOn go through it as
 * well, so the receiver hears of those changes too. Flashing and pulses are only recorded in the
 * line; OutputLineOn turns them into on or off when polled.
 */
#include "hardware/Hardware3_FN.h"

#include <QDateTime>
#include <algorithm>
#include <exception>

#include "platform/utility/Clock.h"
#include "common/hvGeneral.h"

using hvGeneral::dbmMax;
using hvGeneral::dbmNormal;
using hvGeneral::DebugLevelOn;
using hvGeneral::DebugLog;

namespace Hardware3_FN {

OneBasedArray<HWCardInfo, HWMaxCards> HWCards;

namespace {

// SetHardware runs the receiver's line actions inside itself, and an action may set a line
// whose own action sets the first one again.
int setHardwareDepth = 0;

// Counts the SetHardware calls now running. The destructor takes the count back on every way out,
// early returns and exceptions included; a count left too high would in time make SetHardware
// refuse all calls.
class DepthGuard {
public:
    DepthGuard() { ++setHardwareDepth; }
    ~DepthGuard() { --setHardwareDepth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    // The running call is already counted, so the outermost one sees 1. With a limit of 16 the
    // sixteenth level still works and the seventeenth is refused.
    bool TooDeep() const { return setHardwareDepth > HWMaxSetHardwareDepth; }
};

// Each known value sets State, Flash and PulseEnd together, so nothing of the previous mode
// lingers: a line set to on during a pulse stays on, because its end is dropped.
void ApplyValue(HWLineInfo& line, qint32 value) {
    // Only the pulse's day is cleared: its seconds keep what they held.
    switch (value) {
        case HWValueOff:
            line.State = false;
            line.Flash = false;
            line.PulseEnd.Day = 0;
            break;
        case HWValueOn:
            line.State = true;
            line.Flash = false;
            line.PulseEnd.Day = 0;
            break;
        case HWValueFlash:
            line.State = true;
            line.Flash = true;
            line.PulseEnd.Day = 0;
            break;
        // A pulse on a line already pulsing starts the second afresh from now.
        case HWValuePulse:
            line.State = true;
            line.Flash = false;
            line.PulseEnd = DateTimeUtilities::AddSeconds(DateTimeUtilities::Now(), HWPulseSeconds);
            break;
        default:
            break;
    }
}

bool IsCardNumber(qint32 card) { return card >= 1 && card <= HWMaxCards; }
bool IsLineNumber(qint32 line) { return line >= 1 && line <= HWMaxLines; }

}  // namespace

bool SplitHardwareNo(qint32 hardwareNo, qint16& card, qint16& line) {
    card = 0;
    line = 0;
    if (hardwareNo < 1 || hardwareNo > HWMaxHardwareNo) return false;
    card = static_cast<qint16>((hardwareNo - 1) / HWMaxLines + 1);
    const qint32 rest = hardwareNo % HWMaxLines;
    line = static_cast<qint16>(rest == 0 ? HWMaxLines : rest);
    return true;
}

qint32 HardwareNoOf(qint16 card, qint16 line) { return (card - 1) * HWMaxLines + line; }

HWLineInfo GetHardwareLine(qint32 HardwareNo) {
    qint16 card = 0;
    qint16 line = 0;
    if (!SplitHardwareNo(HardwareNo, card, line)) return HWLineInfo();
    return HWCards[card].Lines[line];
}

bool SetHardware(qint32 HardwareNo, qint32 NewValue) {
    hvGeneral::Trace trace(QStringLiteral("SetHardware"),
                           QStringLiteral(": ") + QString::number(HardwareNo) + QLatin1Char(',') +
                               QString::number(NewValue));
    qint16 card = 0;
    qint16 line = 0;
    if (!SplitHardwareNo(HardwareNo, card, line))
        return trace.Exit(QStringLiteral(" SetHardware : Invalid HardwareNo")), false;

    const DepthGuard depth;
    if (depth.TooDeep()) {
        trace.Exit(QStringLiteral(" SetHardware : Nested more than ") +
                   QString::number(HWMaxSetHardwareDepth) +
                   QStringLiteral(" deep, line actions set each other's lines in a loop"));
        return false;
    }

    if (Service<IHardware3Callback>::Registered()) {
        trace.Log(QStringLiteral("HWCallBack - PreSetHardware"));
        // Starts false, so a receiver that fails before setting it does not stop the change.
        bool cancel = false;
        // The receiver's failure is its own: it is reported and the line change goes on.
        hvGeneral::Guarded([&] {
            if (IHardware3Callback* callback = Service<IHardware3Callback>::Registered())
                callback->PreSetHardware(card, line, NewValue, cancel);
        });
        if (cancel)
            return trace.Exit(QStringLiteral(" SetHardware : Cancelled by HWCallback")), false;
    }

    // Read only after the receiver was asked, so a type changed in that callback already counts.
    if (HWCards[card].Type == HWCardDisabled) return false;
    // Stored before the receiver is told, so it finds the new state in the table. A nested call on
    // the same line from the callbacks below therefore has the last word, while one made in
    // PreSetHardware is overwritten here.
    ApplyValue(HWCards[card].Lines[line], NewValue);

    if (Service<IHardware3Callback>::Registered()) {
        trace.Log(QStringLiteral("HWCallBack - PostSetHardware"));
        hvGeneral::Guarded([&] {
            if (IHardware3Callback* callback = Service<IHardware3Callback>::Registered())
                callback->PostSetHardware(card, line, NewValue);
        });
        trace.Log(QStringLiteral("HWCallBack - ProcessHardware"));
        hvGeneral::Guarded([&] {
            if (IHardware3Callback* callback = Service<IHardware3Callback>::Registered())
                callback->ProcessHardware(card, line);
        });
    }
    return true;
}

// Looks at all 100 lines of a card, not just those within TotalLines, so an Action of 0 also meets
// lines that have no action.
void SetHardwareItem(qint32 Action, qint32 NewValue, qint16 Data1, qint16 Data2, qint16 Data3,
                     qint16 Data4, bool OutputsOnly) {
    const qint16 wanted[] = {Data1, Data2, Data3, Data4};
    for (qint16 card = 1; card <= HWMaxCards; ++card) {
        if (HWCards[card].Type == HWCardDisabled) continue;
        for (qint16 line = 1; line <= HWMaxLines; ++line) {
            const HWLineInfo& info = HWCards[card].Lines[line];
            if (info.Action != Action) continue;
            if (DebugLevelOn(dbmMax)) {
                DebugLog(QStringLiteral("SetHardwareItem:Found Line (Check Params): ") +
                             QString::number(card) + QLatin1Char('-') +
                             QString::number(line).rightJustified(3, QLatin1Char('0')),
                         dbmMax);
            }
            bool matches = !(OutputsOnly && info.Type == HWLineInput);
            // Stops at the first mismatch. Given 5, 255, 0, 0, a line holding 5, 7, 0, 0 matches
            // and one holding 6, 7, 0, 0 does not.
            for (int k = 1; k <= 4 && matches; ++k)
                matches = wanted[k - 1] == 255 || qint32(wanted[k - 1]) == info.ActionData[k];
            if (!matches) continue;
            DebugLog(QStringLiteral("Found Line: OK"), dbmNormal);
            // The result is ignored, so a cancelled line does not keep the later ones from being
            // set.
            SetHardware(HardwareNoOf(card, line), NewValue);
        }
    }
}

bool FlashPhaseAt(qint64 hundredths) {
    // The second modulo brings negative times into 0 to 99, as C++ keeps the sign of the
    // remainder: -90 becomes 10, which is on.
    const qint64 t = ((hundredths % 100) + 100) % 100;
    return t <= 12 || (t >= 25 && t <= 37) || (t >= 50 && t <= 62) || (t >= 75 && t <= 87);
}

bool FlashPhase() {
    const qint64 ms = Clock::Now().time().msecsSinceStartOfDay();
    qint64 hundredths = ms / 10;
    const qint64 rest = ms % 10;
    // 125 ms stays at 12 and is on, 135 ms goes up to 14, and 126 ms goes up to 13, which is off.
    if (rest > 5 || (rest == 5 && hundredths % 2 != 0)) ++hundredths;
    return FlashPhaseAt(hundredths);
}

bool OutputLineOn(qint16 card, qint16 line, bool flashPhase) {
    if (!IsCardNumber(card) || !IsLineNumber(line)) return false;
    const HWLineInfo& info = HWCards[card].Lines[line];
    if (!info.State) return false;
    if (info.Flash) return flashPhase;
    if (info.PulseEnd.Day <= 0) return true;
    // Negative while the end still lies ahead, so the pulse is running.
    if (DateTimeUtilities::SecondsSince(info.PulseEnd) < 0) return true;
    // If the receiver cancels this, the pulse end stays in the line and the next poll tries again;
    // the answer is off either way.
    SetHardware(HardwareNoOf(card, line), HWValueOff);
    return false;
}

void EndPulses() {
    for (qint16 card = 1; card <= HWMaxCards; ++card) {
        if (HWCards[card].Type == HWCardDisabled) continue;
        for (qint16 line = 1; line <= HWMaxLines; ++line) {
            // Called for its side effect of ending a pulse that is due. The result is dropped, so
            // the phase passed makes no difference.
            if (HWCards[card].Lines[line].Type != HWLineInput) OutputLineOn(card, line, true);
        }
    }
}

bool SetCardLineCounts(HWCardInfo& card, qint32 totalLines, qint32 inputs, qint32 povLines,
                       qint32 outputs) {
    const qint32 total = std::clamp(totalLines, 0, HWMaxLines);
    qint32 keptInputs = std::clamp(inputs, 0, total);
    qint32 keptPov = std::clamp(povLines, 0, total);
    qint32 keptOutputs = std::clamp(outputs, 0, total);
    // Below the limit the kinds may overlap, as with 8 lines that count as both 8 inputs and 8
    // outputs, so their sum is not checked there.
    if (totalLines > HWMaxLines) {
        // Lines laid one after the other: the later kinds give way.
        keptPov = std::min(keptPov, total - keptInputs);
        // With 128 lines, 64 inputs and 64 outputs, the total becomes 100, the inputs stay at 64
        // and the outputs drop to 36. The clamps above keep these differences from going negative.
        keptOutputs = std::min(keptOutputs, total - keptInputs - keptPov);
    }
    card.TotalLines = static_cast<qint16>(total);
    card.Inputs = static_cast<qint16>(keptInputs);
    card.POVLines = static_cast<qint16>(keptPov);
    card.Outputs = static_cast<qint16>(keptOutputs);

    // Compared with the arguments as given, so a negative count raised to 0 is reported as a cut
    // too.
    const bool cut = total != totalLines || keptInputs != inputs || keptPov != povLines ||
                     keptOutputs != outputs;
    if (cut) {
        const auto counts = [](qint32 a, qint32 b, qint32 c, qint32 d) {
            return QString::number(a) + QLatin1Char(',') + QString::number(b) + QLatin1Char(',') +
                   QString::number(c) + QLatin1Char(',') + QString::number(d);
        };
        DebugLog(QStringLiteral("Card line counts (total,inputs,POV,outputs) cut to the table: ") +
                     counts(totalLines, inputs, povLines, outputs) + QStringLiteral(" became ") +
                     counts(total, keptInputs, keptPov, keptOutputs),
                 dbmNormal);
    }
    return cut;
}

}  // namespace Hardware3_FN
