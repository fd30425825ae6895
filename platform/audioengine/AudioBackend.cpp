#include "AudioBackend.h"

#include "NullAudioOutput.h"

namespace AudioBackend {
namespace {

OutputFactory& Outputs() {
    static OutputFactory factory;
    return factory;
}

DecoderFactory& Decoders() {
    static DecoderFactory factory;
    return factory;
}

}  // namespace

void SetOutputFactory(OutputFactory factory) { Outputs() = std::move(factory); }

void SetDecoderFactory(DecoderFactory factory) { Decoders() = std::move(factory); }

std::unique_ptr<AudioOutput> CreateOutput(int output) {
    std::unique_ptr<AudioOutput> made;
    if (Outputs()) made = Outputs()(output);
    if (!made) made = std::make_unique<NullAudioOutput>();
    return made;
}

std::unique_ptr<AudioDecoder> CreateDecoder() { return Decoders() ? Decoders()() : nullptr; }

}  // namespace AudioBackend
