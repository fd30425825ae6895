/*
 * Holds one cart's values and turns them into named text pairs and back. Accessors that take an
 * index check it before they touch a field, so a wrong index does not reach an array. Serialise
 * and Deserialise share the name tables at the top and walk them with the same loops, so both must
 * change together when a field is added. Deserialise fills a fresh HDItem and assigns it over the
 * object only after the reads have succeeded.
 */
#include "platform/audioengine/HDItem.h"

#include "platform/audioengine/SerialText.h"

namespace {

// Pair names of the actions in the text form, in the order of HDItem::Action.
constexpr const char* kActionNames[][3] = {
    {"StartCmd", "StartHw", "StartVal"}, {"M31Cmd", "M31Hw", "M31Val"},
    {"M32Cmd", "M32Hw", "M32Val"},       {"M41Cmd", "M41Hw", "M41Val"},
    {"M42Cmd", "M42Hw", "M42Val"},       {"ExtroCmd", "ExtroHw", "ExtroVal"},
};
// The rows must follow the order of the pointer arrays in Serialise and Deserialise: extro, intro
// start, intro end, hook start, hook end. Row 1, column 2 is IntroStart3 and names introStart_[2].
constexpr const char* kMarkerNames[][HDItem::MarkerSets] = {
    {"Extro1", "Extro2", "Extro3"},          {"IntroStart1", "IntroStart2", "IntroStart3"},
    {"IntroEnd1", "IntroEnd2", "IntroEnd3"}, {"HookStart1", "HookStart2", "HookStart3"},
    {"HookEnd1", "HookEnd2", "HookEnd3"},
};
constexpr const char* kArtistNames[] = {"Artist1", "Artist2", "Artist3"};

}  // namespace

// Callers count from 1 and the array from 0: index 3 reads artist_[2], while 0 and 4 give an empty
// string.
QString HDItem::Artist(int index) const {
    return index >= 1 && index <= ArtistCount ? artist_[index - 1] : QString();
}

void HDItem::SetArtist(int index, const QString& text) {
    if (index >= 1 && index <= ArtistCount) artist_[index - 1] = text;
}

QString HDItem::Notes(int index) const { return index == 1 ? notes_ : QString(); }

void HDItem::SetNotes(int index, const QString& text) {
    if (index == 1) notes_ = text;
}

QString HDItem::ReconcileText() const { return reconcileText_.isEmpty() ? title_ : reconcileText_; }

void HDItem::SetAudioLength(int index, float seconds) {
    if (index == 1) audioLength_ = seconds;
}

void HDItem::SetAudioStart(int index, float seconds) {
    if (index == 1) audioStart_ = seconds;
}

void HDItem::SetAudioEnd(int index, float seconds) {
    if (index == 1) audioEnd_ = seconds;
}

void HDItem::SetPlayLogValue(int index, float value) {
    if (index == 1) playLogValue_ = value;
}

// The shared range check behind the intro, hook and extro getters; the caller picks the marker
// array, and index 2 reads its slot 1.
float HDItem::Marker(const Markers& markers, int index) {
    return index >= 1 && index <= MarkerSets ? markers[index - 1] : 0.0f;
}

void HDItem::SetMarker(Markers& markers, int index, float seconds) {
    if (index >= 1 && index <= MarkerSets) markers[index - 1] = seconds;
}

ItemAction HDItem::GetAction(Action which, int index) const {
    // Action::Count is the size of actions_ and has no slot there, so it must be turned away
    // before it is used as an index.
    if (index != 1 || which == Action::Count) return {};
    return actions_[static_cast<int>(which)];
}

void HDItem::SetAction(Action which, int index, const ItemAction& action) {
    if (index == 1 && which != Action::Count) actions_[static_cast<int>(which)] = action;
}

QString HDItem::Serialise() const {
    SerialText::Writer w;
    w.Add("HDItem", 1);
    w.Add("Ref", reference_);
    w.Add("Exists", exists_);
    w.Add("Title", title_);
    for (int i = 0; i < ArtistCount; ++i) w.Add(kArtistNames[i], artist_[i]);
    w.Add("Notes1", notes_);
    // The field itself is written, not ReconcileText(), or a title standing in for an empty text
    // would come back as the cart's own.
    w.Add("Reconcile", reconcileText_);
    w.Add("Length", length_);
    w.Add("ListLength", listLength_);
    w.Add("AudioLength", audioLength_);
    w.Add("AudioStart", audioStart_);
    w.Add("AudioEnd", audioEnd_);
    const Markers* markers[] = {&extro_, &introStart_, &introEnd_, &hookStart_, &hookEnd_};
    for (int m = 0; m < 5; ++m)
        for (int i = 0; i < MarkerSets; ++i) w.Add(kMarkerNames[m][i], (*markers[m])[i]);
    w.Add("SegueStart", segueStart_);
    w.Add("SegueEnd", segueEnd_);
    w.Add("KillDate", killDate_);
    w.Add("FileType", fileType_);
    w.Add("AudioFile", audioFile_);
    w.Add("Format", format_.FormatString());
    w.Add("EndType", endType_);
    w.Add("BackColour", backColour_);
    w.Add("ForeColour", foreColour_);
    w.Add("PlayLogValue", playLogValue_);
    for (int a = 0; a < static_cast<int>(Action::Count); ++a) {
        // An action is spread over three pairs; action 1 writes M31Cmd, M31Hw and M31Val.
        w.Add(kActionNames[a][0], actions_[a].CommandText());
        w.Add(kActionNames[a][1], actions_[a].HardwareNumber());
        w.Add(kActionNames[a][2], actions_[a].HardwareValue());
    }
    w.Add("PlayFactor", playFactor_);
    w.Add("ReadDay", readDay_);
    w.Add("ReadSeconds", readSeconds_);
    w.Add("ReadParts", readParts_);
    // Only a cart that carries them writes them, so that every other text stays as it was.
    if (!copyright_.isEmpty()) w.Add("Copyright", copyright_);
    if (!category_.isEmpty()) w.Add("Category", category_);
    if (!webAddress_.isEmpty()) w.Add("WebAddress", webAddress_);
    if (year_ != 0) w.Add("Year", year_);
    return w.Text();
}

bool HDItem::Deserialise(const QString& text) {
    SerialText::Reader r;
    // Starting at 0 keeps a version that was not read from passing as version 1.
    qint32 version = 0;
    if (!r.Parse(text)) return false;
    r.Get("HDItem", version);
    if (!r.Ok() || version != 1) return false;

    // Reading into a new item means that fields start from their defaults, not from this cart's
    // old values, and that each early return leaves this cart as it was.
    HDItem item;
    r.Get("Ref", item.reference_);
    r.Get("Exists", item.exists_);
    r.Get("Title", item.title_);
    for (int i = 0; i < ArtistCount; ++i) r.Get(kArtistNames[i], item.artist_[i]);
    r.Get("Notes1", item.notes_);
    r.Get("Reconcile", item.reconcileText_);
    r.Get("Length", item.length_);
    r.Get("ListLength", item.listLength_);
    r.Get("AudioLength", item.audioLength_);
    r.Get("AudioStart", item.audioStart_);
    r.Get("AudioEnd", item.audioEnd_);
    Markers* markers[] = {&item.extro_, &item.introStart_, &item.introEnd_, &item.hookStart_,
                          &item.hookEnd_};
    for (int m = 0; m < 5; ++m)
        for (int i = 0; i < MarkerSets; ++i) r.Get(kMarkerNames[m][i], (*markers[m])[i]);
    r.Get("SegueStart", item.segueStart_);
    r.Get("SegueEnd", item.segueEnd_);
    r.Get("KillDate", item.killDate_);
    // Serialise leaves these four out when they are empty or 0 and otherwise writes them last, so
    // reading has to go by name and not by position.
    r.Get("Copyright", item.copyright_);
    r.Get("Category", item.category_);
    r.Get("WebAddress", item.webAddress_);
    r.Get("Year", item.year_);
    r.Get("FileType", item.fileType_);
    r.Get("AudioFile", item.audioFile_);
    // SetFormatString can refuse a text, so the format passes through a string and a refusal ends
    // the read.
    QString format = item.format_.FormatString();
    r.Get("Format", format);
    if (!item.format_.SetFormatString(format)) return false;
    r.Get("EndType", item.endType_);
    r.Get("BackColour", item.backColour_);
    r.Get("ForeColour", item.foreColour_);
    r.Get("PlayLogValue", item.playLogValue_);
    for (int a = 0; a < static_cast<int>(Action::Count); ++a) {
        QString command;
        qint32 number = 0;
        qint32 value = 0;
        r.Get(kActionNames[a][0], command);
        r.Get(kActionNames[a][1], number);
        r.Get(kActionNames[a][2], value);
        item.actions_[a].SetCommandText(command);
        item.actions_[a].SetHardwareNumber(number);
        item.actions_[a].SetHardwareValue(value);
    }
    r.Get("PlayFactor", item.playFactor_);
    r.Get("ReadDay", item.readDay_);
    r.Get("ReadSeconds", item.readSeconds_);
    r.Get("ReadParts", item.readParts_);
    // One check covers the reads above it, so a new field needs its Get before this line.
    if (!r.Ok()) return false;
    *this = item;
    return true;
}
