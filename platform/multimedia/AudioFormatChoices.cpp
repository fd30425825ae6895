/*
 * Holds one fixed table of audio file kinds and answers three questions from it: which kinds a
 * type mask selects, which kind a format belongs to, and whether a format is among the choices.
 * The last question builds on the second, then compares channels, rate and bit rate with the row
 * found.
 */
#include "platform/multimedia/AudioFormatChoices.h"

#include <algorithm>

namespace {

// Built on first use and never changed afterwards, which keeps pointers to its elements valid.
const std::vector<AudioFormatKind>& AllKinds() {
    static const std::vector<AudioFormatKind> kinds = [] {
        // The copy engine's rates are 8000, 11025, 22050, 32000, 33075, 44100, 48000 and 96000;
        // each kind offers the ones its writer takes (the Layer II encoder nothing below
        // 22050 Hz, LAME nothing above 48000 Hz).
        const std::vector<int> all = {8000, 11025, 22050, 32000, 33075, 44100, 48000, 96000};
        const std::vector<int> mp3 = {8000, 11025, 22050, 32000, 44100, 48000};
        const std::vector<int> mp2 = {22050, 32000, 44100, 48000};
        const std::vector<int> ogg = {8000, 11025, 22050, 32000, 44100, 48000, 96000};
        // The order of the rows is the order in which a chooser gets them. The two WAV rows share
        // type code 2 and differ in their tag.
        return std::vector<AudioFormatKind>{
            {2, 1, QStringLiteral("WAV PCM"), QStringLiteral("wav"), all, {}},
            {2, 17, QStringLiteral("WAV IMA ADPCM"), QStringLiteral("wav"), all, {}},
            {4, 0, QStringLiteral("MP3"), QStringLiteral("mp3"), mp3,
             {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
            {8, 0, QStringLiteral("Ogg Vorbis"), QStringLiteral("ogg"), ogg,
             {48, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
            {16, 0, QStringLiteral("WMA"), QStringLiteral("wma"), mp3, {32, 48, 64, 96, 128, 160, 192}},
            {32, 0, QStringLiteral("MP2"), QStringLiteral("mp2"), mp2,
             {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384}},
        };
    }();
    return kinds;
}

}  // namespace

// Returns copies in table order. A mask of 6 gives both WAV kinds and MP3; a mask of 0 gives an
// empty list.
std::vector<AudioFormatKind> AudioFormatChoices(int typeMask) {
    std::vector<AudioFormatKind> offered;
    for (const AudioFormatKind& kind : AllKinds())
        if (kind.typeCode & typeMask) offered.push_back(kind);
    return offered;
}

const AudioFormatKind* AudioFormatKindOf(const AudioFormat& format) {
    for (const AudioFormatKind& kind : AllKinds()) {
        if (kind.typeCode != format.TypeCode()) continue;
        // Among WAV formats just tag 17 goes to the ADPCM row; a WAV format with any other tag is
        // taken as PCM.
        if (kind.typeCode == 2 && (format.FormatTag() == 17) != (kind.formatTag == 17)) continue;
        // Points into the static table, so the caller must not delete it.
        return &kind;
    }
    return nullptr;
}

bool IsOfferedFormat(const AudioFormat& format) {
    const AudioFormatKind* kind = AudioFormatKindOf(format);
    if (!kind || format.Channels() < 1 || format.Channels() > 2) return false;
    auto has = [](const std::vector<int>& list, int value) {
        return std::find(list.begin(), list.end(), value) != list.end();
    };
    // A rate valid for one kind can fail for another: 33075 Hz passes for WAV and is refused for
    // MP3.
    if (!has(kind->sampleRates, format.SampleRate())) return false;
    // An empty list means that the bit rate is not looked at, as for WAV.
    return kind->bitrates.empty() || has(kind->bitrates, format.Bitrate());
}
