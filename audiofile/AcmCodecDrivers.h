#pragma once

// Registers the library's own codecs with the compression manager (A-law, u-law, IMA ADPCM,
// Microsoft ADPCM, GSM 6.10), so that it can open streams for their format tags, describe them
// and suggest their PCM form. Safe to call more than once.
namespace HlvAUDIOFILE2Lib {

void RegisterCodecDrivers();

}  // namespace HlvAUDIOFILE2Lib
