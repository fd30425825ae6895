/*
 * Turns a log entry into tagged text and back, and gives index-checked access to its texts.
 * Serialise writes a version pair first, then one pair per field, with the cart's own text nested
 * under HD. Deserialise reads the same names into a separate entry and assigns it to the object at
 * the end, so a name must be changed in both methods together.
 */
#include "platform/audioengine/LogItem.h"

#include "platform/audioengine/SerialText.h"

namespace {
constexpr const char* kTextFieldNames[] = {"Text1", "Text2", "Text3"};
}

QString LogItem::TextField(int index) const {
    return index >= 1 && index <= TextFieldCount ? textFields_[index - 1] : QString();
}

void LogItem::SetTextField(int index, const QString& text) {
    if (index >= 1 && index <= TextFieldCount) textFields_[index - 1] = text;
}

QString LogItem::Serialise(int /*flags*/) const {
    SerialText::Writer w;
    w.Add("LogItem", 1);
    w.Add("BreakTime", breakTime_);
    w.Add("SchedRef", schedulerReference_);
    w.Add("Title", title_);
    w.Add("Ref", hdReference_);
    w.Add("Scheduled", scheduledLength_);
    w.Add("Stretch", timeStretchLength_);
    w.Add("AudioLength", audioLength_);
    w.Add("Notes", notes_);
    w.Add("Kind", itemKind_);
    w.Add("Mode", itemMode_);
    w.Add("PresetA", presetA_);
    w.Add("PresetB", presetB_);
    w.Add("FilePos", filePosition_);
    w.Add("LogDate", logDate_);
    for (int i = 0; i < TextFieldCount; ++i) w.Add(kTextFieldNames[i], textFields_[i]);
    if (item_) w.Add("HD", item_->Serialise());
    return w.Text();
}

bool LogItem::Deserialise(const QString& text, bool reset) {
    SerialText::Reader r;
    qint32 version = 0;
    if (!r.Parse(text)) return false;
    // The version is checked before any field is read, so a text of another kind is refused at
    // once.
    r.Get("LogItem", version);
    if (!r.Ok() || version != 1) return false;

    // Reading goes into a copy: a failure further down, even in the nested cart, leaves this
    // object as it was.
    LogItem entry = reset ? LogItem() : *this;
    r.Get("BreakTime", entry.breakTime_);
    r.Get("SchedRef", entry.schedulerReference_);
    r.Get("Title", entry.title_);
    r.Get("Ref", entry.hdReference_);
    r.Get("Scheduled", entry.scheduledLength_);
    r.Get("Stretch", entry.timeStretchLength_);
    r.Get("AudioLength", entry.audioLength_);
    r.Get("Notes", entry.notes_);
    r.Get("Kind", entry.itemKind_);
    r.Get("Mode", entry.itemMode_);
    r.Get("PresetA", entry.presetA_);
    r.Get("PresetB", entry.presetB_);
    r.Get("FilePos", entry.filePosition_);
    r.Get("LogDate", entry.logDate_);
    for (int i = 0; i < TextFieldCount; ++i) r.Get(kTextFieldNames[i], entry.textFields_[i]);
    if (r.Has("HD")) {
        QString cartText;
        r.Get("HD", cartText);
        // A new cart object is filled, not the one held, which others may share through its
        // pointer.
        auto cart = std::make_shared<::HDItem>();
        if (!cart->Deserialise(cartText)) return false;
        entry.item_ = cart;
    }
    if (!r.Ok()) return false;
    *this = entry;
    return true;
}
