#pragma once
#include <cstdint>
#include <memory>

#include "platform/audioengine/AudioDecoder.h"
#include "platform/playout/PlaySysAudio.h"

// Reads a cart's audio file from the store through the audio file library, which hands out
// 16-bit frames at the file's rate and channels; they leave here as floats. Files of more than
// two channels are refused. Used on the UI thread, not the audio thread.
class CartAudioDecoder final : public AudioDecoder {
public:
    explicit CartAudioDecoder(PlaySysAudioPtr store);
    ~CartAudioDecoder() override;
    CartAudioDecoder(const CartAudioDecoder&) = delete;
    CartAudioDecoder& operator=(const CartAudioDecoder&) = delete;

    // Opens the file the store keeps for the cart's number; the item's own AudioFile is not
    // used, so nothing but the store names the path.
    bool Open(const HDItem& item) override;
    double Length() const override;
    int SampleRate() const override { return rate_; }
    int Channels() const override { return channels_; }
    int Read(float* buffer, int frames) override;
    // A position before the start is the start; one beyond the end is refused and the
    // position stays.
    bool Seek(double seconds) override;

private:
    struct File;
    void Close();
    // Read, or with no buffer the frames passed over.
    int Take(float* buffer, int frames);

    PlaySysAudioPtr store_;
    std::unique_ptr<File> file_;
    int64_t frames_ = 0;
    int rate_ = 0;
    int channels_ = 0;
};

// Makes every player read its carts from `store`, and the store convert the audio it imports
// through the audio file library.
void InstallCartDecoder(const PlaySysAudioPtr& store);
