/*
 * Holds one factory slot for outputs and one for decoders, kept apart by their tag types, and runs
 * the stored factory on each Create call.
 */
#include "platform/audioengine/AudioBackend.h"

#include "platform/audioengine/NullAudioOutput.h"
#include "platform/utility/Service.h"

namespace AudioBackend {
namespace {

using Outputs = Hook<struct OutputsTag, OutputFactory>;

using Decoders = Hook<struct DecodersTag, DecoderFactory>;

}  // namespace

void SetOutputFactory(OutputFactory factory) { Outputs::Set(std::move(factory)); }

void SetDecoderFactory(DecoderFactory factory) { Decoders::Set(std::move(factory)); }

std::unique_ptr<AudioOutput> CreateOutput(int output) {
    std::unique_ptr<AudioOutput> made;
    if (Outputs::Get()) made = Outputs::Get()(output);
    // Covers both an empty slot and a factory that returned null.
    if (!made) made = std::make_unique<NullAudioOutput>();
    return made;
}

std::unique_ptr<AudioDecoder> CreateDecoder() { return Decoders::Get() ? Decoders::Get()() : nullptr; }

}  // namespace AudioBackend
