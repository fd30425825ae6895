/*
 * Builds carts whose neighbouring values differ, so that a field lost or swapped in a round trip
 * shows up in a comparison. AllFields starts from StoredFields at its default base and adds to it.
 * The base shifts the times only; texts, format, colours and actions stay the same for every base.
 */
#pragma once
// Carts with every field set to a value of its own, for the round-trip tests of the engine's
// objects and of the cart store.
#include "platform/audioengine/HDItem.h"

namespace SampleCarts {

// Every field the store keeps, none at its default.
inline HDItem StoredFields(float base = 1.0f) {
    HDItem c;
    c.SetTitle(QStringLiteral("Spring Sale – «ÄÖÜ»"));
    c.SetArtist(1, QStringLiteral("Voice One"));
    c.SetArtist(2, QStringLiteral("Client"));
    c.SetArtist(3, QStringLiteral("Agency, Ltd"));
    c.SetNotes(1, QStringLiteral("100,101,"));
    c.SetReconcileText(QStringLiteral("SALE"));
    c.SetLength(base + 29.5f);
    c.SetAudioLength(1, base + 30.25f);
    c.SetAudioStart(1, base + 0.125f);
    c.SetAudioEnd(1, base + 30.0f);
    // With base 1, set 1 gets extro 30, intro 1.5 to 2.5 and hook 12 to 17; set 2 would get 31, 2
    // to 4 and 13 to 18, so mixed-up sets show.
    for (int i = 1; i <= HDItem::MarkerSets; ++i) {
        c.SetExtro(i, base + 28.0f + i);
        c.SetIntroStart(i, base + 0.5f * i);
        c.SetIntroEnd(i, base + 1.5f * i);
        c.SetHookStart(i, base + 10.0f + i);
        c.SetHookEnd(i, base + 15.0f + i);
    }
    c.SetSegueStart(base + 27.0f);
    c.SetSegueEnd(base + 29.0f);
    c.SetKillDate(45678);
    c.SetFileType(4);
    AudioFormat f;
    f.SetTypeCode(4);
    f.SetFormatTag(85);
    f.SetSampleRate(48000);
    f.SetChannels(1);
    f.SetBitsPerSample(0);
    f.SetBitrate(192);
    c.SetAudioFormat(f);
    c.SetEndType(2);
    // The literal exceeds the qint32 range; the cast keeps its bits and gives the negative number
    // -2147483633.
    c.SetBackColour(static_cast<qint32>(0x8000000F));
    c.SetForeColour(static_cast<qint32>(0x80000012));
    c.SetPlayLogValue(1, base + 3.75f);
    const HDItem::Action actions[] = {HDItem::Action::Start,    HDItem::Action::Marker31,
                                      HDItem::Action::Marker32, HDItem::Action::Marker41,
                                      HDItem::Action::Marker42, HDItem::Action::Extro};
    int n = 0;
    // The array's order fixes the numbers, as n rises once per action: Start gets CMD1, 291 and 1,
    // Marker41 gets CMD4, 294 and 0.
    for (const HDItem::Action a : actions) {
        ItemAction action;
        action.SetCommandText(QStringLiteral("CMD%1").arg(++n));
        action.SetHardwareNumber(290 + n);
        action.SetHardwareValue(n % 4);
        c.SetAction(a, 1, action);
    }
    return c;
}

// StoredFields and the fields that only live in memory.
inline HDItem AllFields() {
    HDItem c = StoredFields();
    c.SetHDReference(QStringLiteral("10001"));
    c.SetExists(true);
    // Unlike the length of 30.5 and the audio length of 31.25 that base 1 gives, so the three
    // cannot be confused unnoticed.
    c.SetListLength(31.5f);
    c.SetAudioFile(QStringLiteral("/store/10001-100000/10001.mp3"));
    c.SetPlayFactor(1.05f);
    c.SetReadDay(45000);
    c.SetReadSeconds(36000.125);
    c.SetReadParts(HDItem::PartAll);
    c.SetCopyright(QStringLiteral("Radio North 2026"));
    c.SetCategory(QStringLiteral("Podcast"));
    c.SetWebAddress(QStringLiteral("http://podcasts.example.org/show.mp3"));
    c.SetYear(2026);
    return c;
}

}  // namespace SampleCarts
