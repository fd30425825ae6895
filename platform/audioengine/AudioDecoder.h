#pragma once

class HDItem;

// Reads a cart's audio file as samples. A player opens one for the item it plays; where none
// is installed (AudioBackend.h) the cart is timed from the lengths the store gives it.
class AudioDecoder {
public:
    virtual ~AudioDecoder() = default;

    // Opens the cart's audio file; false when it cannot be played.
    virtual bool Open(const HDItem& item) = 0;
    // Seconds of audio in the file; 0 when the decoder cannot tell.
    virtual double Length() const = 0;
    virtual int SampleRate() const = 0;
    virtual int Channels() const = 0;
    // Reads up to `frames` interleaved frames from the present position into `buffer`; the
    // number read, 0 at the end of the file.
    virtual int Read(float* buffer, int frames) = 0;
    // Moves to `seconds` from the start of the file; false when it cannot.
    virtual bool Seek(double seconds) = 0;
};
