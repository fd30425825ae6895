#pragma once
#include <QString>

// The format of a cart's audio: the store's file type code (2 WAV, 4 MP3, 8 Ogg Vorbis,
// 16 WMA, 32 MP2), the WAVE format tag (1 PCM, 17 IMA ADPCM, ...), sample rate, channels, bits
// per sample and, for the compressed kinds, the bit rate in kbit/s.
//
// FormatString is its text form, the one kept in settings:
//   "Type=2;Tag=1;Rate=44100;Channels=2;Bits=16;Kbps=0"
// The six keys in any order, each once; a text with a key missing, an unknown key or a value
// out of range is refused and leaves the format as it was.
class AudioFormat {
public:
    int TypeCode() const { return typeCode_; }
    void SetTypeCode(int code) { typeCode_ = code; }
    int FormatTag() const { return formatTag_; }
    void SetFormatTag(int tag) { formatTag_ = tag; }
    int SampleRate() const { return sampleRate_; }
    void SetSampleRate(int rate) { sampleRate_ = rate; }
    int Channels() const { return channels_; }
    void SetChannels(int channels) { channels_ = channels; }
    int BitsPerSample() const { return bitsPerSample_; }
    void SetBitsPerSample(int bits) { bitsPerSample_ = bits; }
    int Bitrate() const { return bitrate_; }
    void SetBitrate(int kbps) { bitrate_ = kbps; }
    // The WMA writer's profile: its number and, when not empty, its text (which wins). Not
    // part of FormatString.
    int WmaProfile() const { return wmaProfile_; }
    void SetWmaProfile(int profile) { wmaProfile_ = profile; }
    const QString& WmaProfileText() const { return wmaProfileText_; }
    void SetWmaProfileText(const QString& text) { wmaProfileText_ = text; }
    // Chooses the WMA profile nearest to a bit rate (kbit/s), rate and channel count: the
    // profile number is the bit rate, the text names all three.
    void PickWmaProfile(int kbps, int rate, int channels);

    // An independent copy.
    AudioFormat Clone() const { return *this; }
    // A readable description: "WAV PCM 16 bit, 44100 Hz, Stereo", "MP3 128 kbit/s, 44100 Hz,
    // Mono", "WAV IMA ADPCM, 22050 Hz, Stereo".
    QString Description() const;

    QString FormatString() const;
    bool SetFormatString(const QString& text);

    // True when every value lies in the range that FormatString accepts.
    bool IsValid() const;
    static bool IsKnownTypeCode(int code);

    bool operator==(const AudioFormat&) const = default;

private:
    int typeCode_ = 2;
    int formatTag_ = 1;
    int sampleRate_ = 44100;
    int channels_ = 2;
    int bitsPerSample_ = 16;
    int bitrate_ = 0;
    int wmaProfile_ = 0;
    QString wmaProfileText_;
};
