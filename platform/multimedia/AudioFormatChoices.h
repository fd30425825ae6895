#pragma once
#include <QString>
#include <vector>

#include "platform/audioengine/AudioFormat.h"

// What a format chooser offers: the kinds of file the cart tools write, and for each kind the
// sample rates, channel counts and bit rates that both the audio file library and the copy
// engine accept. A format built from these choices is one the copy engine can write.
struct AudioFormatKind {
    int typeCode;      // 2 WAV, 4 MP3, 8 Ogg Vorbis, 16 WMA, 32 MP2
    int formatTag;     // WAV only: 1 PCM, 17 IMA ADPCM; 0 for the other kinds
    QString name;      // "WAV PCM", "WAV IMA ADPCM", "MP3", "Ogg Vorbis", "WMA", "MP2"
    QString extension; // without the dot
    std::vector<int> sampleRates;
    std::vector<int> bitrates;  // kbit/s; empty for the kinds without one (WAV)
};

// The kinds whose type code is in `typeMask` (type codes are bits: 0x7FFF offers every kind).
std::vector<AudioFormatKind> AudioFormatChoices(int typeMask = 0x7FFF);
// The kind a format belongs to, or nullptr when no kind offered has its type code and tag.
const AudioFormatKind* AudioFormatKindOf(const AudioFormat& format);
// True when the format is one of the choices: its kind, one of the kind's rates, 1 or 2
// channels and, for the kinds with bit rates, one of them.
bool IsOfferedFormat(const AudioFormat& format);
// Channel counts every kind offers.
inline std::vector<int> AudioFormatChannelChoices() { return {1, 2}; }
