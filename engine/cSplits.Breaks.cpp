// Break commands of the splits object: one break date, the same command on every split.
#include "hardware/HWActionTable.h"
#include "hardware/Hardware3_FN.h"
#include "engine/ILinkManager.h"
#include "platform/audioengine/Player.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "engine/cSplits.h"
#include "common/hvGeneral.h"

using hvGeneral::Trace;

namespace {

// Kinds of output line for SetMiscOutputLines. BreakDump pulses the first; BreakPlay switches the
// second on, and UpdateSourceLine switches it off once no split has audio running.
constexpr qint16 kAudioRunEnded = 2;
constexpr qint16 kAudioRunning = 3;

QString DateText(const SDate& date) { return hvGeneral::FormatISO8601(date, false, false); }

// Decides afresh whether the split carries the break, forgetting the moments of the last play.
bool PrepareAgreement(cSplit& split, const SDate& date) {
    for (const auto moment : {cSplit::Moment::AudioCompleted, cSplit::Moment::ReachedExtro,
                              cSplit::Moment::NearEnd})
        split.SetReached(moment, false);
    // The date alone is not enough: a split that did not find the break in its log keeps the date
    // asked for, but has no entries.
    split.SetCorrectBreak(split.CurrentBreak()->Count() >= 1 &&
                          DateTimeUtilities::StampsEqual(split.GetCurrentBreakDate(), date));
    return split.CorrectBreak();
}

// True means off: the exit is then already traced and the caller can return at once.
bool LogFeatureOff(bool enabled, Trace& trace) {
    if (enabled) return false;
    trace.Exit(QStringLiteral(" : Log feature disabled"));
    return true;
}

}  // namespace

void cSplits::SetMiscOutputLines(qint16 kind, qint32 value) {
    Hardware3_FN::SetHardwareItem(HWActionMiscOutput, value, kind, 255, 255, 255, false);
}

QString cSplits::BreakDateText() const {
    return hvGeneral::FormatISO8601(GetCurrentBreakDate(), true, true);
}

// A master that uses XML gets the whole status and the text is dropped. Another master gets the
// text, so an empty one means that only an XML master is told.
void cSplits::TellMasterLog(const QString& text) {
    ILinkManager& link = LinkManager();
    if (link.MasterUsesXML())
        link.SendLogPlayerStatusXMLToMaster();
    else if (!text.isEmpty())
        link.SendMessageToMaster(text);
}

void cSplits::UpdateSplitDisplays(bool onlyCorrect) {
    for (qint16 s = 1; s <= numberSplits_; ++s) {
        cSplit& split = *SplitObjects[s - 1];
        if (!onlyCorrect || split.CorrectBreak()) emit split.UpdateDisplay(true);
    }
}

// The lowest status among the splits wins. Closed comes back when no split has a lower one, and
// also when there are no splits.
qint32 cSplits::LogStatus() const {
    qint32 status = Player::StatusClosed;
    for (qint16 s = 1; s <= numberSplits_; ++s)
        status = std::min(status, SplitObjects[s - 1]->LogStatus());
    return status;
}

bool cSplits::BreakCueSD(const SDate& sdBreak, bool ForceSet, bool bUpdateDisplay,
                         qint32 CommReference, bool QueueIfLogRunning) {
    Trace trace(QStringLiteral("SetCurrentAdBreakTimeSD"),
                QStringLiteral(":") + DateText(sdBreak) + QStringLiteral(":QueueIfLogRunning:") +
                    (QueueIfLogRunning ? QStringLiteral("Yes") : QStringLiteral("No")));
    trace.SetFinishLine(QStringLiteral("Finish BreakCueSD"));
    Q_UNUSED(CommReference);
    if (LogFeatureOff(logFeature_, trace) || NotLoaded(trace)) return false;
    if (sdBreak.Day <= 0) return trace.Exit(QStringLiteral(" as invalid date")), false;
    if (QueueIfLogRunning && logRunning_) {
        trace.Log(QStringLiteral("Log is Running, Queuing Cue command until finished"));
        // Just one cue can wait, so a later one replaces it. BreakDump carries it out when the
        // running log ends, and true here means accepted, not yet cued.
        queuedBreak_ = sdBreak;
        return true;
    }
    // Every split gets the command, even after one has succeeded; a single success is enough for
    // the result.
    bool cued = false;
    for (qint16 s = 1; s <= numberSplits_; ++s) {
        if (SplitObjects[s - 1]->BreakCueSD(sdBreak, ForceSet, bUpdateDisplay)) cued = true;
    }
    // A direct cue cancels a waiting one. Day 0 marks the queue as empty, which is what BreakDump
    // tests.
    queuedBreak_ = SDate{0, -1};
    TellMasterLog(QString());
    return cued;
}

bool cSplits::BreakCueInPlayers(qint32 CommReference) {
    Trace trace(QStringLiteral("BreakCueInPlayers"),
                QStringLiteral(":CommReference:") + QString::number(CommReference));
    if (NotLoaded(trace)) return false;
    if (LogStatus() == Player::StatusPlaying)
        return trace.Exit(QStringLiteral(" as already playing")), false;
    const SDate current = GetCurrentBreakDate();
    for (qint16 s = 1; s <= numberSplits_; ++s) {
        cSplit& split = *SplitObjects[s - 1];
        // The agreement is tested first so that it is decided afresh for each split, even one
        // whose player is already open and needs no cue.
        if (PrepareAgreement(split, current) && split.LogStatus() == Player::StatusClosed)
            split.BreakCueCurrentIntoPlayer();
    }
    TellMasterLog(QString());
    return true;
}

// A result of 0 means no limit, which is also the answer without settings or with a negative
// setting.
double cSplits::LateBreakLimitSeconds() const {
    // Minutes times 60 in double: a large 16-bit setting must not wrap.
    return settings_ ? qMax<qint32>(settings_->DropLateLogItems, 0) * 60.0 : 0.0;
}

// The deadline itself is already too late. With a setting of 5 minutes a break at 36000 has its
// deadline at 36300, and at 36300 it is past the limit. A break without a valid date or time is
// not judged late.
bool cSplits::PastLateBreakLimit(const SDate& sdBreak, const SDate& now) const {
    const double limit = LateBreakLimitSeconds();
    if (limit <= 0 || sdBreak.Day <= 0 || sdBreak.Seconds < 0) return false;
    const SDate deadline = DateTimeUtilities::AddSeconds(sdBreak, limit);
    return DateTimeUtilities::CompareStamps(now, deadline) >= 0;
}

// An empty text means there is no objection. Past the first line a limit above 0 is certain, and
// with it that settings_ is set.
QString cSplits::LatePlayRefusal(const SDate& sdBreak) const {
    if (!PastLateBreakLimit(sdBreak, DateTimeUtilities::Now())) return QString();
    return QStringLiteral("Break %1 not played: more than %2 min past its time")
        .arg(DateTimeUtilities::StampText(sdBreak, 2))
        .arg(settings_->DropLateLogItems);
}

bool cSplits::BreakPlay(const SDate& sdBreak, qint32 CommReference) {
    Trace trace(QStringLiteral("BreakPlay"),
                QStringLiteral(":CommReference:") + QString::number(CommReference));
    if (LogFeatureOff(logFeature_, trace) || NotLoaded(trace)) return false;
    if (LogStatus() == Player::StatusPlaying || logRunning_) {
        trace.Log(QStringLiteral("Already playing, so moving on to next break"));
        // Ends the running break without cueing the next one, as the break to play is given by the
        // caller.
        BreakDump(false, 0);
    }
    // The result is not needed: the loop below checks split by split who really has the break.
    // Displays wait until the play has started.
    if (!DateTimeUtilities::StampsEqual(GetCurrentBreakDate(), sdBreak))
        BreakCueSD(sdBreak, false, false, CommReference, false);

    for (qint16 s = 1; s <= numberSplits_; ++s) {
        cSplit& split = *SplitObjects[s - 1];
        if (PrepareAgreement(split, sdBreak)) {
            // A player that is already open was cued before and is left alone. A split whose cue
            // fails drops out, while the others go on.
            if (split.LogStatus() == Player::StatusClosed && !split.BreakCueCurrentIntoPlayer())
                split.SetCorrectBreak(false);
        } else {
            trace.Log(QStringLiteral("(%1) Break is different: ").arg(s) +
                      DateText(split.GetCurrentBreakDate()));
        }
    }

    const cSettings& settings = *settings_;
    // The source is silenced before the first split starts, so that it is not heard over the
    // break; UpdateSourceLine brings it back.
    if (settings.SourceMuteDuringLogPlay && settings.SourceLine > 0) {
        trace.Log(QStringLiteral("Clearing Source Hardware Line"));
        Hardware3_FN::SetHardware(settings.SourceLine, HWValueOff);
    }
    trace.Log(QStringLiteral("Setting Hardware Line : OrvNetAudioRunning"));
    SetMiscOutputLines(kAudioRunning, HWValueOn);
    // Set before the splits start, so that code reached from their play already sees the log as
    // running.
    logRunning_ = true;

    bool anyCorrect = false;
    for (qint16 s = 1; s <= numberSplits_; ++s) {
        cSplit& split = *SplitObjects[s - 1];
        // A split that fails to start is treated from here on like one without the break, and does
        // not hold up the rest.
        if (split.CorrectBreak() && !split.BreakPlay(false)) {
            trace.Log(QStringLiteral("(%1) Failed to Play Break").arg(s));
            split.SetCorrectBreak(false);
        }
        anyCorrect = anyCorrect || split.CorrectBreak();
    }
    // A split without the break counts as done at once. Its near-end report would tell the
    // master again for each such split when no split carries the break, so the flags are set
    // here and the master told once below.
    for (qint16 s = 1; s <= numberSplits_; ++s) {
        cSplit& split = *SplitObjects[s - 1];
        if (split.CorrectBreak()) continue;
        trace.Log(QStringLiteral("(%1) Not Correct Break so notifying near end").arg(s));
        if (anyCorrect) NotifyBreakNearEnd(s, 0);
        for (const auto moment : {cSplit::Moment::NearEnd, cSplit::Moment::ReachedExtro,
                                  cSplit::Moment::AudioCompleted})
            split.SetReached(moment, true);
    }
    if (!anyCorrect) TellMasterBreakNearEnd(0);

    TellMasterLog(QString());
    SendCurrentInfoToZPR();
    trace.Log(QStringLiteral("Updating Split Displays"));
    UpdateSplitDisplays(true);
    // These checks come last because they need the flags set above. When no split plays, no player
    // will report these moments later.
    CheckAllBreaksReachedExtro();
    CheckAllBreaksAudioCompleted();
    return true;
}

bool cSplits::BreakReCueCurrent(qint32 CommReference) {
    Trace trace(QStringLiteral("BreakReCueCurrent"),
                QStringLiteral(":CommReference:") + QString::number(CommReference));
    if (LogFeatureOff(logFeature_, trace) || NotLoaded(trace)) return false;
    // The running state and the waiting cue go first; a cue left in the queue would be carried out
    // by the next dump and move the splits off this break.
    logRunning_ = false;
    queuedBreak_ = SDate{0, -1};
    for (qint16 s = 1; s <= numberSplits_; ++s) SplitObjects[s - 1]->BreakReCueCurrent(false);
    TellMasterLog(QStringLiteral("LOG RECUED ") + BreakDateText());
    UpdateSplitDisplays(false);
    return true;
}

bool cSplits::BreakDump(bool bCueNextBreak, qint32 CommReference) {
    Trace trace(QStringLiteral("BreakDump"),
                QStringLiteral(":CommReference:") + QString::number(CommReference));
    if (LogFeatureOff(logFeature_, trace) || NotLoaded(trace)) return false;
    // The players close, and raise their close events, inside the loop below.
    dumpingRunning_ = logRunning_;
    // dumpingRunning_ holds the former state during the loop, since logRunning_ is already off
    // when the close events arrive.
    logRunning_ = false;
    // Taken now, because the splits may be on another break by the time the master is told.
    const QString dumped = BreakDateText();
    for (qint16 s = 1; s <= numberSplits_; ++s) {
        cSplit& split = *SplitObjects[s - 1];
        if (split.CorrectBreak()) split.BreakDump(false);
    }
    dumpingRunning_ = false;
    TellMasterLog(QStringLiteral("LOG DUMPED ") + dumped);
    trace.Log(QStringLiteral("Pulsing Hardware Line : AudioRunEnd"));
    SetMiscOutputLines(kAudioRunEnded, HWValuePulse);
    UpdateSourceLine();
    // A waiting cue goes ahead of the next break, and is carried out even if the caller asked for
    // no next break.
    if (queuedBreak_.Day >= 1) {
        BreakCueSD(queuedBreak_, false, true, 0, false);
        // Cleared here as well, since a cue that is refused early returns before it empties the
        // queue.
        queuedBreak_ = SDate{0, -1};
    } else if (bCueNextBreak) {
        BreakCueNext();
    }
    return true;
}

bool cSplits::BreakCueNext() {
    Trace trace(QStringLiteral("BreakCueNext"));
    if (LogFeatureOff(logFeature_, trace) || NotLoaded(trace)) return false;
    // Passing false matters: with true, BreakDump would call this method again.
    if (LogStatus() != Player::StatusClosed) BreakDump(false, 0);
    SDate next = GetCurrentBreakDate();
    // The small step keeps the current break from being found again: from 36000 the search starts
    // at about 36000.01. Near the end of the day a float moves in steps of about 0.008, so the
    // addition still takes effect.
    const float time = GetFirstBreakTimeByTime(next.Seconds + 0.01f);
    bool forceSet = false;
    if (time >= 0) {
        next.Seconds = time;
    } else {
        // No break is left today, so the next day's log is opened and its first break becomes
        // current. The date then already matches, and the cue must be forced to load the carts.
        OpenLogFileByDate(next.Day + 1);
        next = GetCurrentBreakDate();
        forceSet = true;
    }
    // The splits are called directly and without display updates; the displays follow once, after
    // all splits have moved.
    for (qint16 s = 1; s <= numberSplits_; ++s)
        SplitObjects[s - 1]->BreakCueSD(next, forceSet, false);
    TellMasterLog(QString());
    UpdateSplitDisplays(false);
    return true;
}

// The log is dumped and moved to its next break only when it is running; the cart groups are
// dumped in either case.
bool cSplits::KillAllOutput(qint32 CommReference) {
    Trace trace(QStringLiteral("KillAllOutput"),
                QStringLiteral(":CommReference:") + QString::number(CommReference));
    if (NotLoaded(trace)) return false;
    if (logRunning_) BreakDump(true, 0);
    CartGroupDumpAll(CommReference);
    return true;
}

// Undoes what BreakPlay did to the lines, once the audio allows it. The two tests are separate:
// audio that does not mute lets the source return while the running line stays on. It switches the
// source on but does not mute it.
void cSplits::UpdateSourceLine() {
    Trace trace(QStringLiteral("UpdateSourceLine"));
    bool mutable_ = false;
    bool running = false;
    for (qint16 s = 1; s <= numberSplits_; ++s) {
        const cSplit& split = *SplitObjects[s - 1];
        mutable_ = mutable_ || split.IsMutableAudioRunning();
        running = running || split.IsAudioRunning();
    }
    if (settings_ && settings_->SourceLine > 0 && !mutable_) {
        trace.Log(QStringLiteral("Setting Source Hardware Line"));
        Hardware3_FN::SetHardware(settings_->SourceLine, HWValueOn);
    }
    if (!running) {
        trace.Log(QStringLiteral("Clearing Hardware Line : OrvNetAudioRunning"));
        SetMiscOutputLines(kAudioRunning, HWValueOff);
    }
}
