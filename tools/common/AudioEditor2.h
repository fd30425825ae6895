#pragma once
// The audio editor the cart processor's audio batch drives: one audio file held in memory as
// 16-bit frames, changed in place (channels, level, length) and saved in any format the audio
// file library writes. Every call answers true or false and never throws; LastError() tells
// why the last one failed. The save format is set before SaveFile, as the editor control's
// save-format object was.
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/audioengine/AudioFormat.h"
#include "platform/component/model/Dispatch.h"

class AudioEditor2 {
public:
    // Library file types of SaveFile (the editor control's numbers).
    enum FileType { TypeWav = 1, TypeMp3 = 2, TypeOgg = 6, TypeWma = 11, TypeMp2 = 12 };

    bool OpenFile(const QString& path);
    bool CloseFile();
    bool IsOpen() const { return open_; }

    // Only the channel count changes (1 or 2): a rate other than the audio's own is refused.
    bool ConvertFormat(int sampleRate, int channels);
    // The whole audio to `percent` (1 to 100) of full scale by its peak. Silence stays silent.
    bool Normalise(float percent, int flags = 0);
    // Speed in percent, the pitch kept: 100 keeps the length, 105 makes it 1/1.05 as long.
    // Refused outside 50..200.
    bool TimeStretch(float speedPercent);

    // The selection is always the whole audio.
    void SelectAll() {}
    int64_t Length() const { return channels_ > 0 ? int64_t(samples_.size()) / channels_ : 0; }
    // Milliseconds of `frames` at the audio's rate.
    double PositionToTime(int64_t frames) const;
    int SampleRate() const { return rate_; }
    // The audio as interleaved 16-bit frames.
    const std::vector<int16_t>& Samples() const { return samples_; }
    int Channels() const { return channels_; }

    // Save formats; each sets the format SaveFile writes. Values out of range fail in SaveFile.
    void SetFormatPCM(int rate, int channels, int bits);
    void SetFormatMP3Ex(int bitrate, int channels, int frequency);
    void SetFormatOggVorbis(int rate, int channels, int kbps);
    void SetFormatMP2(int rate, int kbps, int channels);
    // Windows Media Audio 2 through the audio file library's WMA component.
    void SetFormatWMA(int rate, int channels, int kbps);
    // A WAV of the codec, rate and channels of `sampleFile` (an empty file of that kind made by
    // CreateAudioFile); false when it cannot be read.
    bool SetFormatLikeSample(const QString& sampleFile);
    // The format of the opened file at the audio's present channel count.
    void SetFormatOwn();
    const ::AudioFormat& SaveFormat() const { return save_; }

    // Writes the audio to `path` in the save format (`fileType` 0: the type of the format).
    // A failed save leaves no file at `path` when there was none.
    bool SaveFile(const QString& path, bool flag = false, int fileType = 0);

    QString LastError() const { return error_; }

private:
    bool Fail(const QString& why);
    // Writes the audio as WMA through the library's WMA component.
    bool SaveWma(const QString& path);
    // Hands the audio to `write` in blocks; false when a block was refused.
    bool WriteBlocks(const std::function<com::HRESULT(com::SafeArray&)>& write) const;

    std::vector<int16_t> samples_;
    int rate_ = 0;
    int channels_ = 0;
    bool open_ = false;
    ::AudioFormat opened_;
    ::AudioFormat save_;
    QString error_;
};
