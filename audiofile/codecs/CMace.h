// MACE 3:1 and 6:1 decoder (Macintosh audio compression of AIFF-C files, "MAC3" and "MAC6").
// Decodes only. Every 8-bit MACE sample is widened to 16 bits (x 256) at the file's own rate,
// interleaved by channel.
#pragma once

#include <cstdint>

class CMace {
public:
    enum Variant { Mace3 = 1, Mace6 = 2 };

    // Clears both channels' state. Returns false (and decodes nothing afterwards) for a
    // variant other than 1 or 2 or a channel count other than 1 or 2.
    bool Configure(int variant, int channels);

    // Decodes the whole packet groups of n bytes (2 x channels bytes for 3:1, channels bytes
    // for 6:1); returns the bytes consumed, kCodecError when not configured. `produced` is in
    // bytes: 6 x consumed for 3:1, 12 x consumed for 6:1. The state carries over between calls,
    // so a stream cut into chunks decodes as one.
    int Decode(const uint8_t* src, int16_t* dst, int n, int& produced);

    // Bytes of output per source byte for the configured variant (0 when not configured).
    int OutputBytesPerByte() const { return variant_ == Mace3 ? 6 : variant_ == Mace6 ? 12 : 0; }

private:
    struct Channel {
        int16_t index = 0;
        int16_t level = 0;
        int16_t factor = 0;
        int16_t previous2 = 0;
        int16_t previous = 0;
    };
    static int TableValue(Channel& ch, int code, bool wide);
    static int16_t Mace3Sample(Channel& ch, int code, bool wide);
    static void Mace6Samples(Channel& ch, int code, bool wide, int16_t* out, int step);

    Channel state_[2];
    int variant_ = 0;
    int channels_ = 0;
};
