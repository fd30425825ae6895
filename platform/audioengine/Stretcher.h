#pragma once
// Turns a cart's samples into an output's: stretched in time by the player's ratio (the pitch
// kept), converted to the output's rate and channel count. Interleaved floats in and out.
#include <memory>
#include <vector>

namespace soundtouch {
class SoundTouch;
}

class Stretcher {
public:
    Stretcher();
    ~Stretcher();

    // `ratio` is output time over cart time (2 plays a cart twice as long). A change of any
    // value drops what is held.
    void Configure(int inRate, int inChannels, double ratio, int outRate, int outChannels);

    void Put(const float* frames, int count);
    // Up to `count` output frames; 0 when none is ready.
    int Receive(float* frames, int count);
    // The rest of what was put in comes out; call at the end of the audio.
    void Flush();
    void Clear();
    // Frames held that Receive has not given yet.
    int Pending() const;

private:
    void ToOutputChannels(const float* in, int frames, float* out) const;

    std::unique_ptr<soundtouch::SoundTouch> touch_;
    bool passThrough_ = true;
    int inRate_ = 0, inChannels_ = 0, outRate_ = 0, outChannels_ = 0;
    double ratio_ = 1;
    std::vector<float> held_;     // pass-through frames, in the cart's channels
    std::vector<float> scratch_;  // one block in the cart's channels
};
