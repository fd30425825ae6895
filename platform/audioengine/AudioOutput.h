#pragma once

// Where a player's sound goes: one output of the sound card, or no card at all. The player
// starts, pauses and stops it and asks it how much sound was heard since it last asked; that
// answer, not a timer, moves the player on, so positions and events follow what the listener
// hears. Used on the user-interface thread only.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // Starts, or resumes after Pause; the sound heard counts from here.
    virtual void Start() = 0;
    // Holds the sound; what was heard before still comes out of TakePlayedMs.
    virtual void Pause() = 0;
    // Ends the sound and drops what was heard but not yet taken.
    virtual void Stop() = 0;
    // Milliseconds of sound heard since the previous call.
    virtual double TakePlayedMs() = 0;
    // 0 (silent) to 1 (full level).
    virtual void SetGain(float gain) = 0;
    // True once the device was lost: the player stops and asks to be closed.
    virtual bool Failed() const = 0;

    // A sound card output takes the sound itself: the player writes interleaved float frames
    // in the output's own rate and channel count, as many as FramesWanted asks, ahead of what
    // is heard. An output paced by the clock takes none.
    virtual bool TakesSamples() const { return false; }
    virtual int SampleRate() const { return 44100; }
    virtual int Channels() const { return 2; }
    // Frames the output can take now without dropping any.
    virtual int FramesWanted() const { return 0; }
    // Queues the frames to be heard after those written before; the number taken.
    virtual int Write(const float* /*interleaved*/, int /*frames*/) { return 0; }
    // How much sound it holds ahead of what is heard; taken only before the first Start.
    virtual void SetBufferMs(int /*ms*/) {}
};
