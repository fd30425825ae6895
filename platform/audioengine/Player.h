#pragma once
#include <QObject>
#include <QString>
#include <limits>
#include <memory>
#include <vector>

#include "platform/audioengine/AudioDecoder.h"
#include "platform/audioengine/AudioOutput.h"
#include "platform/audioengine/HDItem.h"
#include "platform/audioengine/HDItemList.h"
#include "platform/audioengine/PlayLog.h"
#include "platform/audioengine/PlayerList.h"
#include "platform/audioengine/Stretcher.h"

// One player of a split's Players: it holds one cart, or a list of carts (a break), cues,
// plays, pauses and closes it, and reports what happens as PlayerEvent, on the thread that
// owns it (the user-interface thread), one event at a time. Calls made from an event handler
// take effect at once; the events they raise arrive inside those calls.
//
// Time. A player moves on only when it is advanced (Players' tick), by the sound its output
// heard meanwhile; every point passed in between raises its event in order. A cart plays from
// its AudioStart(1) to its AudioEnd(1) (its AudioLength(1), then its Extro(1), where the end
// is not set), reaches its extro at Extro(1) (at the end when 0) and passes its markers where
// set (above 0). TimeStretchRatio is a duration factor: a cart loaded at 1.1 lasts 1.1 times
// its length. A list moves on to its next item at each item's extro; the last item, like a
// single cart, plays its tail after the extro to its end.
//
// Position, Length and SecondsRemaining are seconds of the cart's own audio; SpeedFactor
// (the ratio of the item) turns them into seconds of clock time.
//
// At the end of the audio the player closes itself with AutoClose; otherwise it stays open
// (14) at the end and asks its host to close it (event 91).
class Player : public QObject {
    Q_OBJECT
public:
    // Status.
    static constexpr qint32 StatusLocked = 1;  // after Players::ShutDown: refuses everything
    static constexpr qint32 StatusPlaying = 5;
    static constexpr qint32 StatusPaused = 9;
    static constexpr qint32 StatusCued = 11;
    static constexpr qint32 StatusOpen = 14;  // a list loaded but not cued; an item at its end
    static constexpr qint32 StatusClosed = 18;

    // SubStatus of a player holding an item (0 when it holds none). Below StageTail the item
    // is audible when playing.
    static constexpr qint32 StageIntro = 5;       // the intro, before its start where set
    static constexpr qint32 StageIntroLate = 10;  // from the intro start to the intro end
    static constexpr qint32 StageBody = 15;       // from the intro end to the extro
    static constexpr qint32 StageTail = 20;       // from the extro to the end

    // Event codes (EventReference). A status change raises the new status as its code.
    // sValue1 is the list position for 5, 224 and 225, the position in the cart for the
    // markers, 61 and 111, the notice for 108. sValue2 is 1 where an item starts from its
    // beginning (5, 224) and 0 where it does not, SecondsRemaining for 111. HDReference is
    // the item's cart (for 18 the cart that was current when it closed).
    static constexpr qint32 EventLocked = 1;
    static constexpr qint32 EventPlaying = 5;
    static constexpr qint32 EventPaused = 9;
    static constexpr qint32 EventCued = 11;
    static constexpr qint32 EventOpen = 14;
    static constexpr qint32 EventClosed = 18;
    static constexpr qint32 EventIntroStart = 31;
    static constexpr qint32 EventIntroEnd = 32;
    static constexpr qint32 EventHookStart = 41;
    static constexpr qint32 EventHookEnd = 42;
    static constexpr qint32 EventExtro = 61;
    static constexpr qint32 EventCloseRequest = 91;
    static constexpr qint32 EventNotice = 108;
    static constexpr qint32 EventPosition = 111;
    static constexpr qint32 EventItemChanged = 224;
    static constexpr qint32 EventItemFinished = 225;
    // Notices (event 108, sValue1).
    static constexpr int NoticeOutputFailed = 3;  // the output was lost; the player stopped

    static constexpr float MinRatio = 0.1f;
    static constexpr float MaxRatio = 10.0f;

    explicit Player(qint16 number, QObject* parent = nullptr);
    ~Player() override;

    qint16 Number() const { return number_; }
    qint32 Status() const { return status_; }
    qint32 SubStatus() const;
    // Free text of the host.
    QString Tag() const { return tag_; }
    void SetTag(const QString& tag) { tag_ = tag; }

    // Stops and unloads what the player holds; event 18 is raised before it returns. A closed
    // player raises nothing. `mode` is kept for the callers (who pass 0).
    bool CloseItem(int mode = 0);
    // Loads the carts of `list` (entries without a cart are left out) at the present
    // TimeStretchRatio: into a closed player as a new list (status 14, event 14), or at the end
    // of the list the player holds. False when the player holds a single cart or is locked.
    bool ListAddList(const HDItemList& list);
    PlayerList* List() { return &list_; }
    const PlayerList* List() const { return &list_; }

    // The duration factor of what is loaded next (1 = none); limited to MinRatio..MaxRatio, and
    // 1 for a value that is not a positive number.
    float TimeStretchRatio() const { return ratio_; }
    void SetTimeStretchRatio(float ratio);

    // With a cart: closes what the player holds, loads the cart at the present ratio and plays
    // it. Without one: plays what is cued (a list loaded but not cued is cued first), resumes
    // after a pause; true when already playing. `volume` is a percentage, -1 for as cued (the
    // player's Volume when nothing was cued). False when there is nothing to play, the cart
    // cannot be played or the player is locked.
    bool PlayItem(const HDItemPtr& item = nullptr, int volume = -1);
    // With a cart: closes what the player holds and cues the cart (status 11). Without one:
    // cues the list again from its first item, or the cart held again from its start.
    bool CueItem(const HDItemPtr& item = nullptr, int volume = -1);
    // Holds a playing item where it is (status 9); PlayItem resumes it.
    bool PauseItem();
    // Moves to `seconds` of the cart (limited to its start and end), the cart first cued when
    // one is given. The points jumped over raise no events. False unless an item is cued,
    // playing or paused.
    bool Seek(double seconds, const HDItemPtr& item = nullptr, int volume = -1);
    // Closes what the player holds and gives the ratio, AutoClose and SkipItemCommands their
    // first values; Volume, Tag and output stay.
    void Reset();

    // The player's level, percent: the volume of an item given -1 when nothing was cued.
    int Volume() const { return volume_; }
    void SetVolume(int percent);
    // The volume the item held plays at; Volume when none is held.
    int VolumePercent() const;
    // The output number (AudioSettings::PlayerOutput); a change applies from the next play.
    int Output() const { return outputNumber_; }
    void SetOutput(int output) { outputNumber_ = output; }
    // What the output holds ahead of what is heard; taken when the output is next opened.
    int BufferMs() const { return bufferMs_; }
    void SetBufferMs(int ms) { bufferMs_ = ms; }

    double Position() const;
    double Length() const;
    // Until the extro of the item (of the list's last item in list mode), then until the end.
    double SecondsRemaining() const;
    float SpeedFactor() const;
    HDItemPtr CurrentItem() const;
    QString CurrentReference() const;
    bool ListMode() const { return listMode_; }
    // For the host: whether it runs the items' start commands, and whether it closes the item
    // at its hook end (event 42). Both false at first.
    bool SkipItemCommands() const { return skipItemCommands_; }
    void SetSkipItemCommands(bool skip) { skipItemCommands_ = skip; }
    bool AutoClose() const { return autoClose_; }
    void SetAutoClose(bool autoClose) { autoClose_ = autoClose; }

    // The record of the item playing (none before it starts). In list mode the same as the
    // list's CurrentListItemPlayLog.
    PlayLogPtr ItemPlayLog() const { return itemLog_; }
    // The record of what the last CloseItem closed: the cart, or for a list one record of the
    // whole list (cart "LIST"); none when it closed something that never played.
    PlayLogPtr ClosedItemPlayLog() const { return closedLog_; }

    // Moves the player on by what its output played since the last call (Players' tick).
    void Advance();
    // Closes what the player holds and refuses everything from then on (event 1).
    void Lock();

signals:
    void PlayerEvent(qint32 EventReference, const QString& HDReference, float sValue1,
                     float sValue2, const QString& strValue1, const QString& strValue2);

private:
    friend class PlayerList;

    enum PointKind {
        IntroStartPoint,
        IntroEndPoint,
        HookStartPoint,
        HookEndPoint,
        ExtroPoint,
        EndPoint
    };
    struct Point {
        double ms;  // clock milliseconds from the item's start
        PointKind kind;
    };
    struct Entry {
        HDItemPtr item;
        QString schedulerReference;
        double ratio = 1;
        double start = 0;  // seconds of the cart
        double extro = 0;
        double end = 0;
        double extroMs = 0;
        double endMs = 0;
        std::vector<Point> points;  // in the order they are reached
    };

    static Entry MakeEntry(const HDItemPtr& item, float ratio, const QString& schedulerReference);
    static void Time(Entry& entry);
    static double ClockMs(const Entry& entry, double seconds);
    static bool Fit(Entry& entry, AudioDecoder* decoder);

    bool CueList(int volume);
    bool LoadSingle(const HDItemPtr& item, int volume, bool announce);
    bool Start();
    bool BecomeCurrent(int index);
    bool StartNextListItem(double leftMs);
    bool FinishListItem();
    bool EndOfAudio();
    void OutputFailed();
    void Unload();
    void TakeUnheard();
    void UpdateDurations();
    void EnsureOutput();
    // Writes the sound ahead to an output that takes samples, from where the feed stands.
    // At most `limit` frames at once (a start writes a short lead only).
    void Feed(int limit = std::numeric_limits<int>::max());
    int StartLead() const;
    // The feed starts again where the player stands; the output's queue is dropped and the
    // output left stopped.
    void RestartFeed();
    bool FeedEntry(float* block, int frames, int& written);
    bool HasNext() const;
    int ListIndex() const { return listMode_ ? current_ + 1 : 0; }
    int UseVolume(int volume) const;
    PlayLogPtr NewLog(const HDItemPtr& item, const QString& schedulerReference, double msAgo) const;
    // Emits the event; false when a handler destroyed the player.
    bool Raise(qint32 code, const QString& reference, float value1 = 0, float value2 = 0);

    const qint16 number_;
    qint32 status_ = StatusClosed;
    QString tag_;
    float ratio_ = 1;
    int volume_ = 100;
    int volumePercent_ = 100;
    int outputNumber_;
    int openOutput_ = -1;
    int bufferMs_ = 2000;
    bool skipItemCommands_ = false;
    bool autoClose_ = false;

    std::vector<Entry> entries_;
    bool listMode_ = false;
    int current_ = -1;
    double elapsedMs_ = 0;   // clock time heard of the current item
    double listBaseMs_ = 0;  // clock time heard of the list before the current item
    size_t nextPoint_ = 0;
    bool currentStarted_ = false;

    PlayLogPtr itemLog_;
    PlayLogPtr listLog_;
    PlayLogPtr closedLog_;
    PlayerList list_;

    std::unique_ptr<AudioOutput> output_;
    std::unique_ptr<AudioDecoder> decoder_;

    // The sound written ahead of what is heard: its own decoder, an entry and the output
    // frames written of it, so that every entry fills exactly its clock time.
    bool feedValid_ = false;
    size_t feedIndex_ = 0;
    double feedFrames_ = 0;     // output frames written of the feed's entry
    bool feedDecoded_ = false;  // the entry's audio is all read (or cannot be)
    std::unique_ptr<AudioDecoder> feedDecoder_;
    double feedSeconds_ = 0;  // cart time of the next frame to read
    Stretcher stretcher_;
    std::vector<float> feedIn_, feedOut_;
    // Counts the changes made from outside a running Advance, so that it stops when a handler
    // closed, paused, moved or reloaded the player.
    quint64 generation_ = 0;
    bool advancing_ = false;
};
