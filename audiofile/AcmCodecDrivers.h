#pragma once

// Offers the library's codecs to the compression manager: each format tag an installed codec's
// row lets it convert, and IEEE float samples, so that the manager can open streams for them,
// describe them and suggest their PCM form. Safe to call more than once.
namespace HlvAUDIOFILE2Lib {

void RegisterCodecDrivers();

}  // namespace HlvAUDIOFILE2Lib
