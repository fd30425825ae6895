/*
 * Creates, equips and releases the station's splits, and merges their answers into one for the
 * whole station. ReadSettings comes first, because LoadProfile takes the number of splits from
 * those settings, then makes the splits, hands them the shared objects and has them read their own
 * settings. Once that has succeeded, ProfileLoaded opens the commands that test NotLoaded. Splits
 * are numbered from 1 and stored from 0. Several queries use SplitObjects without a null test and
 * so rely on LoadProfile having filled slots 1 to numberSplits_.
 */
#include "engine/cSplits.h"

#include <QDate>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/utility/FileSystemUtilities.h"
#include "platform/playout/PlaySysAudio.h"
#include "common/cartgroups/CartGroupSplitsView.inl"
#include "common/cartgroups/cCartGroupSplit.h"
#include "common/cartgroups/cCartGroups.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "platform/utility/Service.h"
#include "common/hvGeneral.h"

// The view's member definitions come from the .inl included above. Instantiating them here lets
// other sources use the class without including that file.
template class CartGroupSplitsView<cSplits>;

using hvGeneral::Trace;

namespace {


using Factory = Hook<struct SplitFactoryTag, cSplits::SplitFactory>;

ISplitDisplays* Displays() { return Service<ISplitDisplays>::Registered(); }

// A missing factory and a factory that returns null both end in a plain cSplit, so LoadProfile can
// dereference the result at once.
std::unique_ptr<cSplit> NewSplit() {
    if (const cSplits::SplitFactory& factory = Factory::Get()) {
        if (std::unique_ptr<cSplit> split = factory()) return split;
    }
    return std::make_unique<cSplit>();
}

// The time of the first entry of a break as the log stores it; -1 for an empty break.
float StoredBreakTime(cSplit& split, cSplit::BreakIndex index) {
    const LogItemsPtr items = split.GetBreak(index, 0, true);
    const LogItemPtr first = items ? items->Item(1) : nullptr;
    return first ? first->BreakTime() : -1.0f;
}

}  // namespace

void cSplits::SetSplitFactory(SplitFactory factory) { Factory::Set(std::move(factory)); }

void cSplits::SetSplitDisplays(ISplitDisplays* displays) {
    Service<ISplitDisplays>::Set(displays);
}

cSplits::cSplits()
    : settings_(std::make_unique<cSettings>()),
      zprItems_(std::make_shared<LogItems>()),
      cartGroups_(std::make_unique<cCartGroups>()) {
    // Registration comes last, when the settings, the item list and the cart groups exist, so that
    // the host can answer for them from the start.
    SetSplitsHost(this);
}

cSplits::~cSplits() {
    // Every split's audio ends before any split goes: a player closing raises its end, and the
    // notification it causes looks at all the splits.
    for (const auto& split : SplitObjects)
        if (split) split->TerminateAudio();
    // The loop covers all slots, not just numberSplits_, and ReleaseSplit ignores empty ones. It
    // ends the audio a second time, so TerminateAudio has to bear being repeated.
    for (qint16 index = 1; index <= kMaxSplits; ++index) ReleaseSplit(index);
    // These go only after the splits, and the host registration last, so that Settings() and
    // CartGroups() still answer while a split is being released.
    zprItems_.reset();
    settings_.reset();
    cartGroups_.reset();
    Service<ISplitsHost>::Unset(this);
}

// A split has no termination of its own, so its release ends its audio and keeps its
// cart-group state here.
void cSplits::ReleaseSplit(qint16 index) {
    std::unique_ptr<cSplit>& slot = SplitObjects[index - 1];
    if (!slot) return;
    slot->TerminateAudio();
    slot->WriteCartGroups(false);
    slot.reset();
}

// True tells the caller to stop, and the exit line is already written by then. ValidGroup has the
// opposite sense: true there means carry on.
bool cSplits::NotLoaded(Trace& trace) const {
    if (ProfileLoaded) return false;
    trace.Exit(QStringLiteral(" : No Splits Profile loaded"));
    return true;
}

bool cSplits::ValidGroup(qint16 group, Trace& trace) {
    if (group >= 1 && group <= cCartGroups::kNumberCartGroups) return true;
    trace.Exit(QStringLiteral(" : Invalid Group Number"));
    return false;
}

bool cSplits::ReadSettings(const QString& Profilename) {
    Trace trace(QStringLiteral("ReadSettings"), QStringLiteral(":") + Profilename);
    // The dialog opens only when the read fails, since && skips the second call otherwise. A
    // confirmed dialog counts as success and goes on to the cart groups.
    if (!settings_->ReadSettings(Profilename) && !settings_->DisplaySettings()) {
        trace.Exit(QStringLiteral(" : Settings cancelled"));
        return false;
    }
    cartGroups_->ReadCartGroupInfo();
    return true;
}

bool cSplits::LoadProfile(const QString& Profilename) {
    Trace trace(QStringLiteral("LoadProfile"), QStringLiteral(":") + Profilename);
    // Keeps the count within the array: 20 becomes 12 and -1 becomes 0. Split() uses the new limit
    // from here on, so surplus splits are already out of its reach when they are released below.
    numberSplits_ = std::clamp<qint16>(settings_->NumberSplits(), 0, kMaxSplits);
    for (qint16 index = 1; index <= numberSplits_; ++index) {
        if (!SplitObjects[index - 1]) SplitObjects[index - 1] = NewSplit();
        // Splits that stay are handed everything again as well. This must come before ReadSettings
        // below, so that a split has its store, features and folder when it reads.
        HandOver(*SplitObjects[index - 1]);
    }
    // Going from 12 splits to 3 releases 4 to 12; slots that are already empty are passed over.
    for (qint16 index = numberSplits_ + 1; index <= kMaxSplits; ++index) ReleaseSplit(index);

    for (qint16 index = 1; index <= numberSplits_; ++index) {
        cSplit& split = *SplitObjects[index - 1];
        // A split that reads its settings needs nothing more here; InitialiseAudio is called only
        // after its dialog was confirmed.
        if (split.ReadSettings(Profilename, index)) continue;
        if (!split.DisplaySettings()) {
            trace.Exit(QStringLiteral(" : Split %1 settings cancelled").arg(index));
            return false;
        }
        if (!split.InitialiseAudio()) {
            trace.Exit(QStringLiteral(" : Split %1 audio failed").arg(index));
            return false;
        }
    }
    // Has to be set before the next call, because CheckCartGroupNames does nothing while it is
    // false. The early returns above leave it as it was.
    ProfileLoaded = true;
    CheckCartGroupNames();
    return true;
}

bool cSplits::CheckCartGroupNames() {
    Trace trace(QStringLiteral("CheckCartGroupNames"));
    if (ProfileLoaded) CartGroupSplits::NameUnnamedGroups(*this);
    return true;
}

bool cSplits::CheckForCGUpdates() {
    bool reloaded = cartGroups_ && cartGroups_->CheckForCGUpdates();
    // The split's call stands before the ||, so one reload does not keep the later splits from
    // looking. The definitions were renewed first, and names are filled in only after the last
    // split.
    for (qint16 s = 1; s <= numberSplits_; ++s)
        if (cSplit* split = Split(s)) reloaded = split->CheckForCGUpdates() || reloaded;
    if (reloaded) CheckCartGroupNames();
    return reloaded;
}

// What the program hands the splits object, every split takes too: those made later in
// LoadProfile as well as those already there.
void cSplits::HandOver(cSplit& split) const {
    split.SetCartStore(cartStore_);
    split.SetPlayout(playout_);
    split.SetLogFeatureEnabled(logFeature_);
    split.SetCartGroupFeatureEnabled(cartGroupFeature_);
    split.SetDirectory(directory_);
    split.SetProfileFolder(profileFolder_);
}

// All six values go out whichever one changed, so a setter must store its own member before
// calling this. It walks the whole array and skips empty slots.
void cSplits::HandOverToSplits() const {
    for (const auto& split : SplitObjects)
        if (split) HandOver(*split);
}

void cSplits::SetCartStore(std::shared_ptr<PlaySysAudio> store) {
    cartStore_ = std::move(store);
    HandOverToSplits();
}

void cSplits::SetPlayout(std::shared_ptr<PlaySysGeneral> playout) {
    playout_ = std::move(playout);
    HandOverToSplits();
}

void cSplits::SetLogFeatureEnabled(bool on) {
    logFeature_ = on;
    if (settings_) settings_->SetLogFeatureEnabled(on);
    HandOverToSplits();
}

void cSplits::SetCartGroupFeatureEnabled(bool on) {
    cartGroupFeature_ = on;
    if (settings_) settings_->SetCartGroupFeatureEnabled(on);
    HandOverToSplits();
}

void cSplits::SetDirectory(std::shared_ptr<HVDirectory> directory) {
    directory_ = std::move(directory);
    HandOverToSplits();
}

void cSplits::SetProfileFolder(const QString& folder) {
    profileFolder_ = folder;
    if (settings_) settings_->SetProfileFolder(folder);
    // The settings and the definitions get the folder before the splits do, so a split that turns
    // to them during the hand-over finds the new folder there.
    if (cartGroups_) cartGroups_->SetProfileFolder(folder);
    HandOverToSplits();
}

// The upper limit is the current number of splits, not the array size: with 3 splits, 3 gives slot
// 2 and 4 gives null.
cSplit* cSplits::Split(qint16 Index) const {
    if (Index < 1 || Index > numberSplits_) return nullptr;
    return SplitObjects[Index - 1].get();
}

void cSplits::CheckForFutureLogFiles() {
    ISplitDisplays* displays = Displays();
    if (!displays) return;
    for (qint16 index = 1; index <= numberSplits_; ++index) displays->CheckForFutureLogFiles(index);
}

bool cSplits::IsCartGroupInUse(qint16 GroupNumber, bool MustHaveHDRefs) {
    Trace trace(QStringLiteral("IsCartGroupInUse:"), QString::number(GroupNumber));
    if (NotLoaded(trace) || !ValidGroup(GroupNumber, trace)) return false;
    // A name settles the question without looking at any cart. Unnamed groups, and callers that
    // insist on carts, go on to the search through the splits.
    if (!MustHaveHDRefs) {
        const std::shared_ptr<cCartGroup> definition = cartGroups_->CartGroup(GroupNumber);
        if (definition && !definition->GroupName.isEmpty()) return true;
    }
    return CartGroupSplits::HasCarts(*this, GroupNumber);
}

HDItemPtr cSplits::GetCartGroupFirstHD(qint16 GroupNumber) {
    Trace trace(QStringLiteral("GetCartGroupFirstHD:"), QString::number(GroupNumber));
    if (NotLoaded(trace) || !ValidGroup(GroupNumber, trace)) return nullptr;
    HDItemPtr found = CartGroupSplits::FirstCart(*this, GroupNumber);
    trace.Close(QStringLiteral("Finished GetCartGroupFirstHD - Found: ") +
                (found ? QStringLiteral("True") : QStringLiteral("False")));
    return found;
}

bool cSplits::WriteSplitCartGroups(qint16 split, bool MarkReloadNeeded) {
    cSplit* object = Split(split);
    return object && object->WriteCartGroups(MarkReloadNeeded, false);
}

bool cSplits::CartGroupStretchAvailable() const {
    return settings_ && settings_->TimeStretchCartGroups;
}

bool cSplits::OpenLogFileByDate(qint32 LogDate) {
    // This date serves only the debug line; the splits are given LogDate unchanged.
    const QDate date = DateTimeUtilities::DateTimeOf(LogDate).date();
    Trace trace(QStringLiteral("OpenLogFileByDate:"),
                QLocale().toString(date, QLocale::ShortFormat));
    if (NotLoaded(trace)) return false;
    bool opened = false;
    for (qint16 index = 1; index <= numberSplits_; ++index) {
        // There is no early exit after a success, because the remaining splits have to open their
        // logs as well.
        if (SplitObjects[index - 1]->OpenLogFileByDate(LogDate)) opened = true;
    }
    return opened;
}

float cSplits::BreakTimeOverSplits(float time, BreakFinder find, bool earliest) {
    float result = -1;
    for (qint16 index = 1; index <= numberSplits_; ++index) {
        cSplit& split = *SplitObjects[index - 1];
        // The finder takes its time by reference and may change it. Without a fresh copy, one
        // split's answer would become the starting time for the next.
        float copy = time;
        const cSplit::BreakIndex found = (split.*find)(copy);
        if (found <= 0) continue;
        // The time is read from the stored break rather than from the changed copy. An empty break
        // gives -1 and is skipped, so it cannot pass for the earliest time.
        const float breakTime = StoredBreakTime(split, found);
        if (breakTime < 0) continue;
        // A negative result means nothing has been found yet, so the first time is taken as it is.
        // With 3600 and 3590 from two splits, earliest gives 3590 and latest gives 3600.
        if (result < 0 || (earliest ? breakTime < result : breakTime > result)) result = breakTime;
    }
    return result;
}

float cSplits::GetFirstBreakTimeByTime(float EarliestTime) {
    return BreakTimeOverSplits(EarliestTime, &cSplit::GetFirstBreakIndexByTime, true);
}

float cSplits::GetLastBreakTimeByTime(float LatestTime) {
    return BreakTimeOverSplits(LatestTime, &cSplit::GetLastBreakIndexByTime, false);
}

SDate cSplits::GetCurrentBreakDate() const {
    // Day 0 marks "nothing found yet" in the loop and "none" for the caller, so a split's date
    // counts only when its day is positive.
    SDate result{0, -1};
    for (qint16 index = 1; index <= numberSplits_; ++index) {
        const cSplit& split = *SplitObjects[index - 1];
        if (!split.HasLogItems()) continue;
        const SDate current = split.GetCurrentBreakDate();
        if (current.Day <= 0) continue;
        // The comparison is strict, so when two splits have equal dates the lower-numbered split's
        // date stays.
        if (result.Day == 0 || DateTimeUtilities::CompareStamps(current, result) < 0)
            result = current;
    }
    return result;
}

SDate cSplits::GetFirstBreak(const SDate& start) const {
    Trace trace(QStringLiteral("cSplits:GetFirstBreak"),
                QLatin1Char(' ') + DateTimeUtilities::StampText(start), hvGeneral::dbmMax);
    // Seconds are 0 here but -1 in GetCurrentBreakDate; a caller should test the day to recognise
    // "none".
    const SDate none{0, 0};
    if (start.Day <= 0) {
        trace.Exit(QStringLiteral(" cSplits:GetFirstBreak - Not a valid Start Time"));
        return none;
    }
    SDate result = none;
    for (qint16 index = 1; index <= numberSplits_; ++index) {
        const cSplit* split = SplitObjects[index - 1].get();
        if (!split) continue;
        // The search overwrites its argument with the break it finds, so each split needs its own
        // copy of the start.
        SDate found = start;
        // A split without such a break leaves the copy as the start: it contributes nothing.
        if (split->GetFirstBreakIndexBySDate(found) <= 0 || found.Day <= 0) continue;
        if (result.Day == 0 || DateTimeUtilities::CompareStamps(found, result) < 0) result = found;
    }
    return result;
}

bool cSplits::LogCopyInProgress() const {
    for (qint16 index = 1; index <= numberSplits_; ++index) {
        if (SplitObjects[index - 1]->LogCopyInProgress()) return true;
    }
    return false;
}

QStringList cSplits::GetLogFiles(DateValue FirstDate, DateValue LastDate,
                                 qint32& AdLogFileType) const {
    QStringList files;
    // NaN and infinities are turned away before the rounding and casts below, where they would
    // have no usable whole value.
    if (!std::isfinite(FirstDate) || !std::isfinite(LastDate)) return files;
    // In the default rounding mode a half goes to the even day: 45000.5 gives 45000 and 45001.5
    // gives 45002.
    const double first = std::nearbyint(FirstDate);
    const double last = std::nearbyint(LastDate);
    // The range test makes the narrowing to qint32 in the loop lossless.
    if (first > last || first < INT32_MIN || last > INT32_MAX) return files;
    const bool inDestination = settings_ && settings_->LogFilesRecInDestDirectory != 0;
    // Names that are empty or have no file behind them are dropped. Repeats are not filtered, so a
    // path that two kinds or two splits share is listed once for each.
    const auto add = [&files](const QString& path) {
        if (!path.isEmpty() && FileSystemUtilities::FileExists(path)) files << path;
    };
    // The counter is 64 bits wide because the last day may be INT32_MAX; a 32-bit counter would
    // overflow on the step past it and the loop could not end properly.
    for (qint64 day = static_cast<qint64>(first); day <= static_cast<qint64>(last); ++day) {
        const qint32 logDate = static_cast<qint32>(day);
        for (qint16 index = 1; index <= numberSplits_; ++index) {
            const cSplit& split = *SplitObjects[index - 1];
            // The kinds are bits and may be combined: 5 (1 + 4) asks for the source log and the
            // reconcile file of each split and day. The argument is a reference but is only read.
            if (AdLogFileType & 1) add(split.GetSourceLogFileName(logDate, false));
            if (AdLogFileType & 2) add(split.GetDestLogFileName(logDate, false));
            if (AdLogFileType & 4) {
                // The setting moves only the reconcile file between the two folders; without
                // settings it is looked for on the source side.
                add(inDestination ? split.GetDestLogFileName(logDate, true)
                                  : split.GetSourceLogFileName(logDate, true));
            }
        }
    }
    return files;
}
