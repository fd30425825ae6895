#pragma once
#include <functional>
#include <memory>

#include "platform/audioengine/AudioDecoder.h"
#include "platform/audioengine/AudioOutput.h"

// What the players play through: the program installs the sound card's outputs and the audio
// file decoder once at start-up, before any Players object exists. Nothing installed (or a
// factory that gives none) means the clock-paced null output and carts timed from their
// store lengths.
namespace AudioBackend {

// `output` is the output number of the engine's settings (AudioSettings::PlayerOutput).
using OutputFactory = std::function<std::unique_ptr<AudioOutput>(int output)>;
using DecoderFactory = std::function<std::unique_ptr<AudioDecoder>()>;

void SetOutputFactory(OutputFactory factory);
void SetDecoderFactory(DecoderFactory factory);

// Never none.
std::unique_ptr<AudioOutput> CreateOutput(int output);
// None when no decoder is installed.
std::unique_ptr<AudioDecoder> CreateDecoder();

}  // namespace AudioBackend
