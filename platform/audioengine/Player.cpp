/*
 * Plays one cart or a list of carts and reports its course as events. Carts become entries whose
 * points are sorted on a millisecond clock; Advance moves that clock by what the output says was
 * heard and raises the points it passes. Separately, Feed decodes, stretches and writes sound
 * ahead of the clock, possibly into later entries, and shares entries_ and the open decoders with
 * it. A slot may call back into the player or delete it, which is why the code checks the result
 * of Raise, QPointer guards and generation_ after events.
 */
#include "platform/audioengine/Player.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

#include "platform/audioengine/AudioBackend.h"
#include "platform/utility/Clock.h"
#include "platform/utility/DateTimeUtilities.h"

namespace {

// Cart times beyond this (100 hours) are taken as damaged and limited.
constexpr double kMaxSeconds = 359999;

// A stored time in seconds: 0 for a value that is not a positive number.
double Seconds(float value) {
    // Infinity gives 0 like NaN and -3, not the limit; 500000 gives 359999.
    return std::isfinite(value) && value > 0 ? std::min<double>(value, kMaxSeconds) : 0;
}

int Percent(int value) { return std::clamp(value, 0, 100); }

constexpr qint32 kMarkerEvents[] = {Player::EventIntroStart, Player::EventIntroEnd,
                                    Player::EventHookStart, Player::EventHookEnd};

}  // namespace

Player::Player(qint16 number, QObject* parent)
    : QObject(parent), number_(number), outputNumber_(number), list_(*this) {}

Player::~Player() = default;

// ---- Entries and their times -----------------------------------------------------------------

Player::Entry Player::MakeEntry(const HDItemPtr& item, float ratio,
                                const QString& schedulerReference) {
    Entry e;
    e.item = item;
    e.schedulerReference = schedulerReference;
    e.ratio = ratio;
    e.start = Seconds(item->AudioStart(1));
    e.end = e.start;
    // The first of the three times that lies after the start becomes the end. With start 2, no
    // audio end and a length of 30, the end is 30; when none lies after the start, the entry has
    // no length.
    for (const float end : {item->AudioEnd(1), item->AudioLength(1), item->Extro(1)}) {
        if (Seconds(end) > e.start) {
            e.end = Seconds(end);
            break;
        }
    }
    const double extro = Seconds(item->Extro(1));
    e.extro = extro > 0 ? std::clamp(extro, e.start, e.end) : e.end;
    Time(e);
    return e;
}

// Clock time runs from the entry's start and includes the stretch: with start 2 and ratio 1.05,
// second 32 falls at 31500 ms.
double Player::ClockMs(const Entry& entry, double seconds) {
    // Whole milliseconds, so that a stretched length lands on the clock time it names.
    return static_cast<double>(std::llround((seconds - entry.start) * entry.ratio * 1000.0));
}

// Must run again whenever end or extro changes, since the points and both clock times are derived
// from them. Markers at 0 count as unset, and those outside start to end are left out.
void Player::Time(Entry& e) {
    e.extroMs = ClockMs(e, e.extro);
    e.endMs = ClockMs(e, e.end);
    e.points.clear();
    const float markers[] = {e.item->IntroStart(1), e.item->IntroEnd(1), e.item->HookStart(1),
                             e.item->HookEnd(1)};
    for (int kind = IntroStartPoint; kind <= HookEndPoint; ++kind) {
        const double at = Seconds(markers[kind]);
        if (at > 0 && at >= e.start && at <= e.end)
            e.points.push_back({ClockMs(e, at), static_cast<PointKind>(kind)});
    }
    e.points.push_back({e.extroMs, ExtroPoint});
    e.points.push_back({e.endMs, EndPoint});
    // Stability matters for equal times: markers stay ahead of the extro and the extro ahead of
    // the end, which fall together when a cart has no extro.
    std::stable_sort(e.points.begin(), e.points.end(),
                     [](const Point& a, const Point& b) { return a.ms < b.ms; });
}

// Opens the item and shortens the entry when the audio is shorter than the stored times say: an
// end of 30 with 28.5 s of audio becomes 28.5, and a later extro moves with it. Longer audio
// changes nothing. Without a decoder the stored times stand and the result is true.
bool Player::Fit(Entry& e, AudioDecoder* decoder) {
    if (!decoder) return true;
    if (!decoder->Open(*e.item)) return false;
    const double length = decoder->Length();
    if (std::isfinite(length) && length > 0 && length < e.end) {
        e.end = std::max(e.start, length);
        e.extro = std::min(e.extro, e.end);
        Time(e);
    }
    return true;
}

// ---- Loading and cueing ----------------------------------------------------------------------

void Player::SetTimeStretchRatio(float ratio) {
    // The ratio is copied into an entry when it is made, so a change here reaches carts added
    // later, not those already loaded.
    ratio_ = std::isfinite(ratio) && ratio > 0 ? std::clamp(ratio, MinRatio, MaxRatio) : 1.0f;
}

void Player::SetVolume(int percent) { volume_ = Percent(percent); }

int Player::VolumePercent() const { return current_ >= 0 ? volumePercent_ : volume_; }

int Player::UseVolume(int volume) const {
    if (volume >= 0) return Percent(volume);
    return current_ >= 0 ? volumePercent_ : volume_;
}

bool Player::ListAddList(const HDItemList& list) {
    if (status_ == StatusLocked) return false;
    if (!listMode_ && status_ != StatusClosed) return false;
    for (int i = 1; i <= list.Count(); ++i) {
        const HDItemPtr item = list.Item(i);
        if (item) entries_.push_back(MakeEntry(item, ratio_, list.SchedulerReference(i)));
    }
    if (listMode_) return true;
    listMode_ = true;
    current_ = -1;
    listLog_ = nullptr;
    listBaseMs_ = 0;
    status_ = StatusOpen;
    ++generation_;
    Raise(EventOpen, QString());
    return true;
}

bool Player::BecomeCurrent(int index) {
    current_ = index;
    elapsedMs_ = 0;
    nextPoint_ = 0;
    Entry& e = entries_[static_cast<size_t>(index)];
    // The sound written ahead has the item open and fitted already: it is not opened again.
    if (feedValid_ && feedIndex_ == static_cast<size_t>(index) && feedDecoder_) {
        decoder_.reset();
        return true;
    }
    decoder_ = AudioBackend::CreateDecoder();
    if (Fit(e, decoder_.get())) return true;
    // A list item that cannot be decoded passes at once, as an item without length.
    decoder_.reset();
    e.end = e.extro = e.start;
    Time(e);
    return false;
}

bool Player::CueList(int volume) {
    if (!listMode_ || entries_.empty()) return false;
    if (status_ == StatusPlaying || status_ == StatusLocked) return false;
    if (output_) output_->Stop();
    feedValid_ = false;
    feedDecoder_.reset();
    volumePercent_ = UseVolume(volume);
    BecomeCurrent(0);
    currentStarted_ = false;
    listLog_ = nullptr;
    listBaseMs_ = 0;
    status_ = StatusCued;
    // The number taken here shows after EventCued whether a slot has already moved the player on,
    // for instance by playing; the item change would then come late and is left out.
    const quint64 generation = ++generation_;
    const QString reference = CurrentReference();
    if (!Raise(EventCued, reference, 1)) return true;
    if (generation_ == generation) Raise(EventItemChanged, reference, 1, 0);
    return true;
}

bool Player::LoadSingle(const HDItemPtr& item, int volume, bool announce) {
    Entry e = MakeEntry(item, ratio_, QString());
    std::unique_ptr<AudioDecoder> decoder = AudioBackend::CreateDecoder();
    // The new item is opened before the old one is closed, so a cart that cannot be read leaves
    // the player as it was.
    if (!Fit(e, decoder.get())) return false;
    if (status_ != StatusClosed) {
        QPointer<Player> alive(this);
        CloseItem(0);
        if (!alive || status_ != StatusClosed) return false;
    }
    entries_.assign(1, std::move(e));
    feedValid_ = false;
    feedDecoder_.reset();
    listMode_ = false;
    current_ = 0;
    elapsedMs_ = 0;
    nextPoint_ = 0;
    currentStarted_ = false;
    decoder_ = std::move(decoder);
    volumePercent_ = volume >= 0 ? Percent(volume) : volume_;
    status_ = StatusCued;
    ++generation_;
    if (announce) Raise(EventCued, item->HDReference());
    return true;
}

bool Player::CueItem(const HDItemPtr& item, int volume) {
    if (status_ == StatusLocked) return false;
    if (item) return LoadSingle(item, volume, true);
    // A null item cues again what is loaded: a list goes to its first entry, a single cart back to
    // its start.
    if (listMode_) return CueList(volume);
    if (current_ < 0 || status_ == StatusPlaying) return false;
    if (output_) output_->Stop();
    feedValid_ = false;
    volumePercent_ = UseVolume(volume);
    elapsedMs_ = 0;
    nextPoint_ = 0;
    currentStarted_ = false;
    if (decoder_) decoder_->Seek(entries_.front().start);
    status_ = StatusCued;
    ++generation_;
    Raise(EventCued, CurrentReference());
    return true;
}

// ---- Playing ---------------------------------------------------------------------------------

void Player::EnsureOutput() {
    if (output_ && openOutput_ == outputNumber_) return;
    output_ = AudioBackend::CreateOutput(outputNumber_);
    output_->SetBufferMs(bufferMs_);
    openOutput_ = outputNumber_;
}

bool Player::Start() {
    EnsureOutput();
    output_->SetGain(static_cast<float>(volumePercent_) / 100.0f);
    // An item resumed after a pause keeps its log; one that has not started since it was cued gets
    // a new one.
    const bool fresh = !currentStarted_;
    if (fresh) {
        const Entry& e = entries_[static_cast<size_t>(current_)];
        currentStarted_ = true;
        itemLog_ = NewLog(e.item, e.schedulerReference, 0);
        if (listMode_) {
            list_.current_ = itemLog_;
            if (!listLog_) {
                auto list = std::make_shared<HDItem>();
                list->SetHDReference(QStringLiteral("LIST"));
                list->SetTitle(QStringLiteral("List"));
                list->SetExists(true);
                listLog_ = NewLog(list, QString(), 0);
            }
        }
    }
    // The order counts: RestartFeed stops the output, so it comes before Start, and Feed writes
    // nothing until the status is playing.
    if (!feedValid_) RestartFeed();
    output_->Start();
    status_ = StatusPlaying;
    Feed(StartLead());
    ++generation_;
    Raise(EventPlaying, CurrentReference(), static_cast<float>(ListIndex()), fresh ? 1.0f : 0.0f);
    return true;
}

bool Player::PlayItem(const HDItemPtr& item, int volume) {
    if (status_ == StatusLocked) return false;
    if (item) return LoadSingle(item, volume, false) && Start();
    switch (status_) {
        case StatusPlaying:
            if (volume >= 0) {
                volumePercent_ = Percent(volume);
                output_->SetGain(static_cast<float>(volumePercent_) / 100.0f);
            }
            return true;
        case StatusPaused:
        case StatusCued:
            volumePercent_ = UseVolume(volume);
            return Start();
        case StatusOpen: {
            QPointer<Player> alive(this);
            if (!CueItem(nullptr, volume)) return false;
            // CueItem returns true even when a slot of its event deleted the player, so alive is
            // tested before status_ is read.
            return alive && status_ == StatusCued && Start();
        }
        default:
            return false;
    }
}

bool Player::PauseItem() {
    if (status_ != StatusPlaying) return false;
    QPointer<Player> alive(this);
    // Raises the points passed up to now while the status is still playing; it may also end the
    // item, and then there is nothing to pause. What was heard between this and Pause is collected
    // by TakeUnheard.
    Advance();
    if (!alive || status_ != StatusPlaying) return false;
    output_->Pause();
    TakeUnheard();
    UpdateDurations();
    status_ = StatusPaused;
    ++generation_;
    Raise(EventPaused, CurrentReference(), static_cast<float>(ListIndex()));
    return true;
}

bool Player::Seek(double seconds, const HDItemPtr& item, int volume) {
    QPointer<Player> alive(this);
    if (item && !CueItem(item, volume)) return false;
    if (!alive) return false;
    if (status_ == StatusPlaying) {
        Advance();
        if (!alive) return false;
    }
    if (current_ < 0 ||
        (status_ != StatusPlaying && status_ != StatusPaused && status_ != StatusCued))
        return false;
    if (!item && volume >= 0) volumePercent_ = Percent(volume);
    const Entry& e = entries_[static_cast<size_t>(current_)];
    const double target = std::isfinite(seconds) ? std::clamp(seconds, e.start, e.end) : e.start;
    elapsedMs_ = ClockMs(e, target);
    // Points before the target are passed without events, one exactly on it is still to come: with
    // points at 1000, 5000 and 9000 ms, a seek to 5000 raises the second one next.
    nextPoint_ = 0;
    while (nextPoint_ < e.points.size() && e.points[nextPoint_].ms < elapsedMs_) ++nextPoint_;
    if (decoder_) decoder_->Seek(target);
    feedValid_ = false;
    if (status_ == StatusPlaying && output_ && output_->TakesSamples()) {
        RestartFeed();
        output_->Start();
        Feed(StartLead());
    }
    UpdateDurations();
    ++generation_;
    return true;
}

bool Player::HasNext() const {
    return listMode_ && current_ + 1 < static_cast<int>(entries_.size());
}

void Player::Advance() {
    // advancing_ stops a second run when a slot calls PauseItem or Seek, which call Advance
    // themselves.
    if (status_ != StatusPlaying || advancing_ || !output_) return;
    if (output_->Failed()) {
        OutputFailed();
        return;
    }
    Feed();
    double left = output_->TakePlayedMs();
    if (!(left > 0)) return;
    QPointer<Player> alive(this);
    const quint64 generation = generation_;
    // A pause, seek or close made by a slot raises generation_. The loop then stops, since the
    // time left and the next point were worked out for the earlier state.
    const auto undisturbed = [&] { return generation_ == generation && status_ == StatusPlaying; };
    advancing_ = true;
    while (true) {
        const Entry& e = entries_[static_cast<size_t>(current_)];
        // Each pass goes to the next point or uses up the time. From 4900 with 300 ms heard and a
        // point at 5000, 100 are used, the event is raised, and the other 200 lead to 5200.
        if (nextPoint_ >= e.points.size() || e.points[nextPoint_].ms > elapsedMs_ + left) {
            elapsedMs_ += left;
            break;
        }
        const Point point = e.points[nextPoint_++];
        // A point may already lie at or behind the clock, after a seek onto it or after
        // TakeUnheard added time at a pause; it is raised without using any of the time.
        if (point.ms > elapsedMs_) {
            left -= point.ms - elapsedMs_;
            elapsedMs_ = point.ms;
        }
        UpdateDurations();
        const QString reference = CurrentReference();
        const auto position = static_cast<float>(Position());
        if (point.kind <= HookEndPoint) {
            // False means the player is gone, so not even advancing_ may be reset.
            if (!Raise(kMarkerEvents[point.kind], reference, position)) return;
            if (!undisturbed()) break;
            continue;
        }
        if (point.kind == ExtroPoint) {
            if (!Raise(EventExtro, reference, position)) return;
            if (!undisturbed()) break;
            // A single cart, and the last item of a list, play their tail to the end.
            if (!HasNext()) continue;
        }
        // With a next item the extro ends this one; the last item comes here at its end point.
        // HasNext is asked again after the event because its slot may have appended entries.
        if (listMode_) {
            if (!FinishListItem()) return;
            if (!undisturbed()) break;
            if (HasNext()) {
                if (!StartNextListItem(left)) return;
                if (!undisturbed()) break;
                continue;
            }
        }
        if (!EndOfAudio()) return;
        break;
    }
    advancing_ = false;
    if (!undisturbed()) return;
    UpdateDurations();
    Raise(EventPosition, CurrentReference(), static_cast<float>(Position()),
          static_cast<float>(SecondsRemaining()));
}

bool Player::FinishListItem() {
    UpdateDurations();
    list_.previous_ = itemLog_;
    return Raise(EventItemFinished, CurrentReference(), static_cast<float>(ListIndex()));
}

bool Player::StartNextListItem(double leftMs) {
    // elapsedMs_ must be added before BecomeCurrent sets it to 0. generation_ stays as it is, so
    // Advance goes on in the same loop with the time left, and the output runs on without a stop.
    listBaseMs_ += elapsedMs_;
    BecomeCurrent(current_ + 1);
    currentStarted_ = true;
    const Entry& e = entries_[static_cast<size_t>(current_)];
    // The item began `leftMs` before now, where the previous one reached its extro.
    itemLog_ = NewLog(e.item, e.schedulerReference, leftMs);
    list_.current_ = itemLog_;
    return Raise(EventItemChanged, CurrentReference(), static_cast<float>(ListIndex()), 1);
}

bool Player::EndOfAudio() {
    output_->Stop();
    feedValid_ = false;
    if (autoClose_) {
        QPointer<Player> alive(this);
        CloseItem(0);
        return alive;
    }
    // Open keeps the entries, so a later PlayItem without a cart cues them again and plays from
    // the start.
    status_ = StatusOpen;
    ++generation_;
    return Raise(EventCloseRequest, CurrentReference(), static_cast<float>(Position()));
}

void Player::OutputFailed() {
    TakeUnheard();
    UpdateDurations();
    // A lost device is not used again: the next play opens the output anew.
    output_.reset();
    feedValid_ = false;
    status_ = StatusOpen;
    ++generation_;
    Raise(EventNotice, CurrentReference(), NoticeOutputFailed);
}

// ---- The sound written ahead ------------------------------------------------------------------

namespace {
// Output frames written per step of the feed.
constexpr int kFeedBlock = 1024;
// A start writes this much sound only, the next advance the rest of what the output takes: the
// splits of a station start their breaks in one tick, and each would otherwise decode a whole
// output's worth (seconds of a sound card's) before the next is heard. Two ticks of the players
// (Players::TickIntervalMs) keep the sound going until the next advance.
constexpr int kStartLeadMs = 100;
}  // namespace

int Player::StartLead() const {
    return output_ ? std::max(1, output_->SampleRate() * kStartLeadMs / 1000) : 0;
}

void Player::RestartFeed() {
    feedValid_ = false;
    if (!output_ || !output_->TakesSamples() || current_ < 0) return;
    // What was written for the old place is dropped; the caller starts the output again.
    output_->Stop();
    const Entry& e = entries_[static_cast<size_t>(current_)];
    // The current item's open file goes on serving, moved to the new place.
    if (feedDecoder_ && feedIndex_ == static_cast<size_t>(current_) && !decoder_)
        decoder_ = std::move(feedDecoder_);
    feedIndex_ = static_cast<size_t>(current_);
    // Both places are set from the clock: at 10500 ms with ratio 1.05 and 48000 Hz the entry has
    // 504000 output frames behind it, and the source goes on 10 s after its start.
    feedFrames_ = elapsedMs_ * output_->SampleRate() / 1000.0;
    feedSeconds_ = std::min(e.end, e.start + elapsedMs_ / (1000.0 * e.ratio));
    feedDecoded_ = false;
    feedDecoder_.reset();
    stretcher_.Clear();
    feedValid_ = true;
}

void Player::Feed(int limit) {
    if (!feedValid_ || status_ != StatusPlaying || !output_ || !output_->TakesSamples()) return;
    const int channels = output_->Channels();
    feedOut_.resize(static_cast<size_t>(kFeedBlock) * channels);
    // FramesWanted is read once, so a call ends after that many frames at most: 2500 wanted go out
    // as 1024, 1024 and 452.
    int wanted = std::min(output_->FramesWanted(), limit);
    while (wanted > 0) {
        int written = 0;
        const int block = std::min(wanted, kFeedBlock);
        if (feedIndex_ >= entries_.size()) {
            // After the last entry the output hears silence until the player stops it, so that
            // what it counts as heard still reaches the end of the player's time.
            std::fill(feedOut_.begin(), feedOut_.begin() + static_cast<long>(block) * channels,
                      0.0f);
            written = block;
        } else if (!FeedEntry(feedOut_.data(), block, written)) {
            // The entry is complete: on to the next one.
            ++feedIndex_;
            feedFrames_ = 0;
            feedDecoded_ = false;
            feedDecoder_.reset();
            if (feedIndex_ < entries_.size()) feedSeconds_ = entries_[feedIndex_].start;
            continue;
        }
        if (written <= 0) break;
        const int taken = output_->Write(feedOut_.data(), written);
        feedFrames_ += taken;
        wanted -= taken;
        if (taken < written) break;
    }
}

bool Player::FeedEntry(float* block, int frames, int& written) {
    Entry& e = entries_[feedIndex_];
    const int rate = output_->SampleRate();
    const int channels = output_->Channels();
    if (!feedDecoded_ && !feedDecoder_) {
        // The current item was opened when it was cued: that file is read, not a second one.
        const bool opened = feedIndex_ == static_cast<size_t>(current_) && decoder_;
        feedDecoder_ = opened ? std::move(decoder_) : AudioBackend::CreateDecoder();
        if (!feedDecoder_) {
            // No decoder installed: the cart is heard as silence for the time the store gives.
            feedDecoded_ = true;
        } else if (!opened && !Fit(e, feedDecoder_.get())) {
            // As the player does when the item becomes current: it passes at once.
            feedDecoder_.reset();
            e.end = e.extro = e.start;
            Time(e);
            return false;
        } else {
            feedDecoder_->Seek(feedSeconds_);
            stretcher_.Configure(feedDecoder_->SampleRate(), feedDecoder_->Channels(), e.ratio,
                                 rate, channels);
        }
    }
    // A list moves on at the extro of every item but the last, as the player does.
    const bool cut = listMode_ && feedIndex_ + 1 < entries_.size();
    const double stopAt = cut ? e.extro : e.end;
    // The entry's share in output frames is fixed by the clock, not by what the decoder yields:
    // 28000 ms at 48000 Hz are 1344000 frames. When less than one whole frame remains, false sends
    // Feed to the next entry.
    const double totalFrames = ClockMs(e, stopAt) * rate / 1000.0;
    const int room = static_cast<int>(std::min<double>(frames, totalFrames - feedFrames_));
    if (room <= 0) return false;

    // Decodes until the stretcher can fill the room, or the audio or its stop time is reached. The
    // request is cut to the time left: 1/64 s at 48000 Hz asks for 750 frames, and no time left
    // asks for none.
    while (!feedDecoded_ && stretcher_.Pending() < room) {
        const int inRate = std::max(1, feedDecoder_->SampleRate());
        const int inChannels = std::clamp(feedDecoder_->Channels(), 1, 2);
        const int want = static_cast<int>(
            std::min<double>(kFeedBlock, std::ceil((stopAt - feedSeconds_) * inRate)));
        feedIn_.resize(static_cast<size_t>(std::max(want, 1)) * inChannels);
        const int read = want > 0 ? feedDecoder_->Read(feedIn_.data(), want) : 0;
        if (read <= 0) {
            feedDecoded_ = true;
            stretcher_.Flush();
            break;
        }
        stretcher_.Put(feedIn_.data(), read);
        feedSeconds_ += static_cast<double>(read) / inRate;
    }
    written = stretcher_.Receive(block, room);
    if (written > 0) return true;
    // Nothing more of the cart: silence fills the rest of its time, so that the sound stays
    // with the player's clock.
    std::fill(block, block + static_cast<long>(room) * channels, 0.0f);
    written = room;
    return true;
}

// ---- Closing ---------------------------------------------------------------------------------

void Player::TakeUnheard() {
    if (!output_ || current_ < 0) return;
    const Entry& e = entries_[static_cast<size_t>(current_)];
    // The time is held at the extro or the end, so the next Advance finds that point still pending
    // and acts on it. The outer max keeps the clock from running back.
    const double limit = HasNext() && elapsedMs_ <= e.extroMs ? e.extroMs : e.endMs;
    elapsedMs_ = std::min(elapsedMs_ + output_->TakePlayedMs(), std::max(limit, elapsedMs_));
}

void Player::UpdateDurations() {
    if (!currentStarted_) return;
    if (itemLog_) itemLog_->SetDuration(static_cast<float>(elapsedMs_ / 1000.0));
    // Durations are clock time, stretch included: 28000 ms of earlier items and 1500 ms of this
    // one give 1.5 for the item and 29.5 for the list.
    if (listLog_) listLog_->SetDuration(static_cast<float>((listBaseMs_ + elapsedMs_) / 1000.0));
}

void Player::Unload() {
    if (output_) output_->Stop();
    decoder_.reset();
    feedValid_ = false;
    feedDecoder_.reset();
    stretcher_.Clear();
    entries_.clear();
    listMode_ = false;
    current_ = -1;
    elapsedMs_ = 0;
    listBaseMs_ = 0;
    nextPoint_ = 0;
    currentStarted_ = false;
    itemLog_ = nullptr;
    listLog_ = nullptr;
}

bool Player::CloseItem(int mode) {
    Q_UNUSED(mode);
    if (status_ == StatusClosed || status_ == StatusLocked) return true;
    if (status_ == StatusPlaying) TakeUnheard();
    UpdateDurations();
    // Log and reference are taken before Unload clears them, and the event comes last, when the
    // player is closed and a slot may load again.
    closedLog_ = listMode_ ? listLog_ : itemLog_;
    const QString reference = CurrentReference();
    Unload();
    status_ = StatusClosed;
    ++generation_;
    Raise(EventClosed, reference);
    return true;
}

// Volume and output number survive; a locked player stays locked, since CloseItem leaves it alone.
void Player::Reset() {
    QPointer<Player> alive(this);
    CloseItem(0);
    if (!alive) return;
    ratio_ = 1;
    autoClose_ = false;
    skipItemCommands_ = false;
    closedLog_ = nullptr;
    list_.current_ = nullptr;
    list_.previous_ = nullptr;
}

void Player::Lock() {
    if (status_ == StatusLocked) return;
    QPointer<Player> alive(this);
    CloseItem(0);
    if (!alive) return;
    output_.reset();
    status_ = StatusLocked;
    ++generation_;
    Raise(EventLocked, QString());
}

// ---- What the player holds -------------------------------------------------------------------

HDItemPtr Player::CurrentItem() const {
    return current_ >= 0 ? entries_[static_cast<size_t>(current_)].item : nullptr;
}

QString Player::CurrentReference() const {
    const HDItemPtr item = CurrentItem();
    return item ? item->HDReference() : QString();
}

double Player::Position() const {
    if (current_ < 0) return 0;
    const Entry& e = entries_[static_cast<size_t>(current_)];
    // Turns clock time back into cart seconds: with start 2 and ratio 1.05, 10500 ms give 12. The
    // limit takes up the rounding of ClockMs.
    return std::min(e.end, e.start + elapsedMs_ / (1000.0 * e.ratio));
}

double Player::Length() const {
    if (current_ < 0) return 0;
    const Entry& e = entries_[static_cast<size_t>(current_)];
    return e.end - e.start;
}

double Player::SecondsRemaining() const {
    if (current_ < 0) return 0;
    const Entry& e = entries_[static_cast<size_t>(current_)];
    // Counts to the extro until that is reached, then to the end. A list adds each later entry up
    // to its extro: at ratio 1, 18000 ms left here and entries of 20000 and 30000 give 68.
    double ms =
        elapsedMs_ < e.extroMs ? e.extroMs - elapsedMs_ : std::max(0.0, e.endMs - elapsedMs_);
    if (listMode_) {
        for (size_t i = static_cast<size_t>(current_) + 1; i < entries_.size(); ++i)
            ms += entries_[i].extroMs;
    }
    return ms / (1000.0 * e.ratio);
}

float Player::SpeedFactor() const {
    return current_ >= 0 ? static_cast<float>(entries_[static_cast<size_t>(current_)].ratio)
                         : ratio_;
}

qint32 Player::SubStatus() const {
    if (current_ < 0) return 0;
    const Entry& e = entries_[static_cast<size_t>(current_)];
    if (elapsedMs_ >= e.extroMs) return StageTail;
    const double introEnd = Seconds(e.item->IntroEnd(1));
    // With an intro from 5 to 12 s, start 0 and ratio 1, second 3 is StageIntro, 7 StageIntroLate
    // and 12 StageBody. Without a usable intro start it stays StageIntro up to the intro end.
    if (introEnd > e.start && elapsedMs_ < ClockMs(e, introEnd)) {
        const double introStart = Seconds(e.item->IntroStart(1));
        const bool late =
            introStart > e.start && introStart < introEnd && elapsedMs_ >= ClockMs(e, introStart);
        return late ? StageIntroLate : StageIntro;
    }
    return StageBody;
}

PlayLogPtr Player::NewLog(const HDItemPtr& item, const QString& schedulerReference,
                          double msAgo) const {
    auto log = std::make_shared<PlayLog>();
    log->SetHDItem(item);
    log->SetSchedulerReference(schedulerReference);
    // Dating back by msAgo gives an item that began within the last advance its own start, which
    // may lie on the day before: 40 ms ago at 20 ms past midnight.
    const SDate at = DateTimeUtilities::DateToStamp(
        QDateTime::fromMSecsSinceEpoch(Clock::NowMs() - std::llround(msAgo), Qt::LocalTime));
    log->SetStartDay(at.Day);
    log->SetStartTime(at.Seconds);
    if (item->PlayLogValue(1) != 0) log->SetFlags(PlayLog::FlagPlayLogValue);
    return log;
}

// Slots run inside emit when connected directly, and one may delete the player. False tells the
// caller so; it must then return without touching a member.
bool Player::Raise(qint32 code, const QString& reference, float value1, float value2) {
    QPointer<Player> alive(this);
    emit PlayerEvent(code, reference, value1, value2, QString(), QString());
    return !alive.isNull();
}
