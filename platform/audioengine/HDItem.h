#pragma once
#include <QString>
#include <array>
#include <memory>

#include "platform/audioengine/AudioFormat.h"
#include "platform/audioengine/ItemAction.h"

// A cart: its texts, lengths and markers (seconds, single precision), its audio file and
// format, and what it does at its points. Carts are shared objects: a break, a player and a
// list may hold the same cart, and a change through one is seen by all (HDItemPtr).
//
// Indexed members: the intro, hook and extro markers come in three sets, index 1 to 3; the
// audio start, end and length, the play-log value and the actions have one value, index 1;
// the texts `Artist` are 1 to 3 and `Notes` has index 1. A getter outside its range gives 0
// or an empty value and a setter outside it changes nothing.
class HDItem {
public:
    // Parts of a cart that the store reads and saves (`ReadParts`, PlaySysAudio).
    static constexpr int PartTexts = 1;  // title, texts, notes, reconcile text, colours
    static constexpr int PartAudio = 2;  // lengths, markers, file type, format, end type,
                                         // play-log value, actions
    static constexpr int PartKillDate = 128;
    static constexpr int PartAll = 0xFFFF;
    static constexpr int MarkerSets = 3;
    static constexpr int ArtistCount = 3;

    enum class Action { Start, Marker31, Marker32, Marker41, Marker42, Extro, Count };

    QString HDReference() const { return reference_; }
    void SetHDReference(const QString& reference) { reference_ = reference; }
    // False when the cart has no audio file.
    bool Exists() const { return exists_; }
    void SetExists(bool exists) { exists_ = exists; }

    QString Title() const { return title_; }
    void SetTitle(const QString& title) { title_ = title; }
    QString Artist(int index) const;
    void SetArtist(int index, const QString& text);
    // Notes(1): the first free text; a list cart (length 0) lists its carts there.
    QString Notes(int index = 1) const;
    void SetNotes(int index, const QString& text);

    // What an exported audio file tells players beside its title, artist and notes: the
    // copyright, the category (genre), the web address and the year (0 for none).
    QString Copyright() const { return copyright_; }
    void SetCopyright(const QString& text) { copyright_ = text; }
    QString Category() const { return category_; }
    void SetCategory(const QString& text) { category_ = text; }
    QString WebAddress() const { return webAddress_; }
    void SetWebAddress(const QString& text) { webAddress_ = text; }
    qint32 Year() const { return year_; }
    void SetYear(qint32 year) { year_ = year; }
    // The title written to reconcile files: the cart's own reconcile text, or its title when
    // it has none.
    QString ReconcileText() const;
    QString OwnReconcileText() const { return reconcileText_; }
    void SetReconcileText(const QString& text) { reconcileText_ = text; }

    float Length() const { return length_; }
    void SetLength(float seconds) { length_ = seconds; }
    // The target length a cart list gives the cart; not stored with the cart.
    float ListLength() const { return listLength_; }
    void SetListLength(float seconds) { listLength_ = seconds; }
    float AudioLength(int index = 1) const { return index == 1 ? audioLength_ : 0.0f; }
    void SetAudioLength(int index, float seconds);
    float AudioStart(int index = 1) const { return index == 1 ? audioStart_ : 0.0f; }
    void SetAudioStart(int index, float seconds);
    float AudioEnd(int index = 1) const { return index == 1 ? audioEnd_ : 0.0f; }
    void SetAudioEnd(int index, float seconds);

    // Extro(1) is the cart's playable length.
    float Extro(int index = 1) const { return Marker(extro_, index); }
    void SetExtro(int index, float seconds) { SetMarker(extro_, index, seconds); }
    float IntroStart(int index = 1) const { return Marker(introStart_, index); }
    void SetIntroStart(int index, float seconds) { SetMarker(introStart_, index, seconds); }
    float IntroEnd(int index = 1) const { return Marker(introEnd_, index); }
    void SetIntroEnd(int index, float seconds) { SetMarker(introEnd_, index, seconds); }
    float HookStart(int index = 1) const { return Marker(hookStart_, index); }
    void SetHookStart(int index, float seconds) { SetMarker(hookStart_, index, seconds); }
    float HookEnd(int index = 1) const { return Marker(hookEnd_, index); }
    void SetHookEnd(int index, float seconds) { SetMarker(hookEnd_, index, seconds); }
    float SegueStart() const { return segueStart_; }
    void SetSegueStart(float seconds) { segueStart_ = seconds; }
    float SegueEnd() const { return segueEnd_; }
    void SetSegueEnd(float seconds) { segueEnd_ = seconds; }

    // Day number (automation dates) after which the cart is no longer wanted; 0 for none.
    qint32 KillDate() const { return killDate_; }
    void SetKillDate(qint32 day) { killDate_ = day; }

    // Type code of the audio file (AudioFormat); 0 when the cart has none.
    int FileType() const { return fileType_; }
    void SetFileType(int code) { fileType_ = code; }
    QString AudioFile() const { return audioFile_; }
    void SetAudioFile(const QString& path) { audioFile_ = path; }
    const ::AudioFormat& AudioFormat() const { return format_; }
    void SetAudioFormat(const ::AudioFormat& format) { format_ = format; }
    int EndType() const { return endType_; }
    void SetEndType(int type) { endType_ = type; }

    qint32 BackColour() const { return backColour_; }
    void SetBackColour(qint32 colour) { backColour_ = colour; }
    qint32 ForeColour() const { return foreColour_; }
    void SetForeColour(qint32 colour) { foreColour_ = colour; }
    float PlayLogValue(int index = 1) const { return index == 1 ? playLogValue_ : 0.0f; }
    void SetPlayLogValue(int index, float value);

    ItemAction GetAction(Action which, int index = 1) const;
    void SetAction(Action which, int index, const ItemAction& action);
    ItemAction StartAction(int index = 1) const { return GetAction(Action::Start, index); }
    ItemAction MarkerAction31(int index = 1) const { return GetAction(Action::Marker31, index); }
    ItemAction MarkerAction32(int index = 1) const { return GetAction(Action::Marker32, index); }
    ItemAction MarkerAction41(int index = 1) const { return GetAction(Action::Marker41, index); }
    ItemAction MarkerAction42(int index = 1) const { return GetAction(Action::Marker42, index); }
    ItemAction ExtroAction(int index = 1) const { return GetAction(Action::Extro, index); }

    // Speed the cart is played at; set by the split before it hands the cart to a player.
    float PlayFactor() const { return playFactor_; }
    void SetPlayFactor(float factor) { playFactor_ = factor; }
    // When the cart was read from the store (day number, seconds since midnight).
    qint32 ReadDay() const { return readDay_; }
    void SetReadDay(qint32 day) { readDay_ = day; }
    double ReadSeconds() const { return readSeconds_; }
    void SetReadSeconds(double seconds) { readSeconds_ = seconds; }
    int ReadParts() const { return readParts_; }
    void SetReadParts(int parts) { readParts_ = parts; }

    // The whole object as text (SerialText.h), and back: Deserialise gives an exact copy of
    // the serialised cart and false (the cart unchanged) for a text that is not one.
    QString Serialise() const;
    bool Deserialise(const QString& text);

    // The cart's information kept inside an exported audio file (HDItem.InfoFile.cpp): a
    // chunk "ORVI" of a RIFF (WAVE) file, a TXXX frame "ORVI" of an MPEG file's ID3v2 tag
    // (with the title and artist frames), or the comment "ORVI" of an Ogg Vorbis stream (with
    // TITLE and ARTIST); each holds Serialise() in UTF-8 and replaces an earlier one, the
    // file's audio and other tags staying as they were. False for a file of another kind or
    // one that cannot be written. ReadInfoFromFile takes the last such record (at most
    // MaxInfoBytes) back into the object; false, the object unchanged, when there is none.
    // `flags` and `silent` are kept for the callers.
    static constexpr qint64 MaxInfoBytes = 1024 * 1024;
    bool WriteInfoToFile(const QString& file, int flags = 4099, bool silent = true) const;
    bool ReadInfoFromFile(const QString& file);

    bool operator==(const HDItem&) const = default;

private:
    using Markers = std::array<float, MarkerSets>;
    static float Marker(const Markers& markers, int index);
    static void SetMarker(Markers& markers, int index, float seconds);

    QString reference_;
    bool exists_ = false;
    QString title_;
    std::array<QString, ArtistCount> artist_;
    QString notes_;
    QString copyright_, category_, webAddress_;
    qint32 year_ = 0;
    QString reconcileText_;
    float length_ = 0;
    float listLength_ = 0;
    float audioLength_ = 0;
    float audioStart_ = 0;
    float audioEnd_ = 0;
    Markers extro_{};
    Markers introStart_{};
    Markers introEnd_{};
    Markers hookStart_{};
    Markers hookEnd_{};
    float segueStart_ = 0;
    float segueEnd_ = 0;
    qint32 killDate_ = 0;
    int fileType_ = 0;
    QString audioFile_;
    ::AudioFormat format_;
    int endType_ = 0;
    qint32 backColour_ = 0;
    qint32 foreColour_ = 0;
    float playLogValue_ = 0;
    std::array<ItemAction, static_cast<int>(Action::Count)> actions_;
    float playFactor_ = 1;
    qint32 readDay_ = 0;
    double readSeconds_ = 0;
    int readParts_ = 0;
};

using HDItemPtr = std::shared_ptr<HDItem>;
