/*
 * Holds the table of kinds that the kinds' own files fill, finds rows in it, and gives the
 * fallback behaviour a kind gets when it overrides nothing. The rest works on the shared engine
 * state. A write goes from WriteData to the current kind and from there to the file, and the
 * default MoveData comes back to MoveFileData. For a new raw file, SetRawFormat must fill
 * fileFormat before NormaliseWriteFormat checks it and readies the codec.
 */
#include "audiofile/FileKindIO.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "audiofile/AudioFile2Lib.h"

namespace HlvAUDIOFILE2Lib {

using mmsystem::RiffFile;
namespace Tag = mmsystem::FormatTag;

namespace {

// The table is built on the first call, so kinds can install themselves from static initialisers
// whatever order the files are initialised in.
std::vector<KindRow>& Rows() {
    static std::vector<KindRow> rows;
    return rows;
}

}  // namespace

// --- The kinds' rows. ----------------------------------------------------------------------

bool InstallKind(const KindRow& row) {
    // Adding a row may move the table, so row pointers and spans handed out earlier hold only
    // until the next install.
    Rows().push_back(row);
    // The constant result lets installs be chained with && in the initialiser of a constant.
    return true;
}

std::span<const KindRow> InstalledKinds() { return Rows(); }

const KindRow* KindRowOf(FileKind kind) {
    for (const KindRow& row : Rows()) {
        if (row.kind == kind) return &row;
    }
    return nullptr;
}

const KindRow* KindRowOfType(int16_t type) {
    // Zero marks an empty slot in a row; without this test it would match a kind that opens no
    // type, such as Layer II.
    if (type <= 0) return nullptr;
    for (const KindRow& row : Rows()) {
        if (row.types[0] == type || row.types[1] == type) return &row;
    }
    return nullptr;
}

const KindRow* KindRowOfCreateType(int16_t type) {
    if (type <= 0) return nullptr;
    for (const KindRow& row : Rows()) {
        if (row.createType == type) return &row;
    }
    return nullptr;
}

// --- What most kinds do. -------------------------------------------------------------------

int64_t ReadableSize(const std::string& path) {
    RiffFile probe;
    if (!probe.Open(path, RiffFile::Access::Read)) return -1;
    return probe.Size();
}

int16_t FileKindIO::Open(const std::string&) { return FORMATNOTSUPPORT; }

int16_t FileKindIO::Create(const std::string&) { return FORMATNOTSUPPORT; }

std::optional<uint32_t> FileKindIO::DecodedLength(uint32_t) const { return std::nullopt; }

std::optional<uint32_t> FileKindIO::ReadBytes(uint32_t) const { return std::nullopt; }

std::optional<int32_t> FileKindIO::RequestSize(uint32_t, bool) const { return std::nullopt; }

std::optional<int16_t> FileKindIO::Seek(int32_t, int16_t) { return std::nullopt; }

bool FileKindIO::MoveData(int64_t target) { return e.MoveFileData(target); }

int64_t FileKindIO::Read(uint8_t* buffer, uint32_t bytes, uint32_t) {
    return e.file.Read(buffer, bytes);
}

bool FileKindIO::Unread(uint32_t bytes) {
    // Widened before the sign changes, since negating the unsigned count would wrap to a large
    // forward move.
    return e.file.Seek(-int64_t(bytes), RiffFile::Origin::Current) >= 0;
}

bool FileKindIO::Write(const uint8_t* data, uint32_t bytes) {
    // A short write counts as a failure.
    return e.file.Write(data, bytes) == int64_t(bytes);
}

int32_t FileKindIO::Decode(const uint8_t*, uint32_t, uint8_t*, uint32_t, uint32_t& produced) {
    produced = 0;
    return -1;
}

bool FileKindIO::EncodeStream(const uint8_t*, uint32_t, bool, int32_t&) { return false; }

// --- The raw table. -----------------------------------------------------------------------

bool RawTableRecord(int32_t type, int32_t rate, int32_t channels, int32_t bits,
                    mmsystem::WaveFormatRecord& record) {
    record = {};
    // The channel count must fit the record's 16-bit field.
    if (rate < 1 || channels < 1 || channels > 0xFFFF) return false;
    mmsystem::WaveFormatEx& f = record.format;
    f.samplesPerSec = uint32_t(rate);
    f.channels = uint16_t(channels);
    switch (type) {
        case PCM:
            if (bits < 1 || bits > 32) return false;
            f.formatTag = Tag::Pcm;
            f.bitsPerSample = uint16_t(bits);
            f.blockAlign = uint16_t(bits * channels / 8);
            break;
        case ALAW:
        case ULAW:
            f.formatTag = type == ALAW ? Tag::Alaw : Tag::Mulaw;
            f.bitsPerSample = 8;
            f.blockAlign = uint16_t(channels);
            break;
        default: {
            if (const CodecTag* coded = CodecTagOfRawType(type)) {
                // The codec's blocks at the rates of the table; any other rate takes its row
                // of 44100 Hz, the average too, where the codec's row allows it.
                const bool tableRate =
                    rate == 8000 || rate == 11025 || rate == 22050 || rate == 44100;
                if (coded->blocks == nullptr || (!tableRate && !coded->rawAnyRate)) return false;
                f.samplesPerSec = tableRate ? uint32_t(rate) : 44100;
                const bool described = coded->blocks(record, f.samplesPerSec);
                f.samplesPerSec = uint32_t(rate);
                // Leaves before the common average below, so the average set with the codec's
                // blocks stands.
                return described;
            }
            if (type > MS_ADPCM) return false;
            f.formatTag = Tag::Pcm;
            f.bitsPerSample = 8;
            f.blockAlign = uint16_t(channels);
            break;
        }
    }
    f.avgBytesPerSec = uint32_t(std::min<uint64_t>(uint64_t(rate) * f.blockAlign, UINT32_MAX));
    // Refuses a block of no bytes: 4-bit mono PCM gives 4 * 1 / 8 = 0.
    return f.blockAlign != 0;
}

// --- The engine's state. -------------------------------------------------------------------

bool EngineState::MoveFileData(int64_t target) {
    const int64_t at = file.Seek(int64_t(dataStart) + target, RiffFile::Origin::Begin);
    // One test catches both a failed seek and a position before the data; dataPos then keeps its
    // old value.
    if (at < int64_t(dataStart)) return false;
    dataPos = uint32_t(at - dataStart);
    return true;
}

bool EngineState::WriteData(const uint8_t* data, uint32_t bytes) {
    if (bytes == 0) return true;
    if (!Io().Write(data, bytes)) return false;
    dataPos += bytes;
    // Writing over earlier data does not shrink the size: with 1000 bytes held, 100 written at 200
    // leave 1000, but 100 written at 950 make it 1050.
    dataBytes = std::max(dataBytes, dataPos);
    return true;
}

// True does not promise a codec: `codec` stays empty when no row fits, or when encoding is asked
// of a row that only decodes.
bool EngineState::MakeCodec(FileKind codecKind, bool decode, bool applePackets) {
    codec.reset();
    const CodecRow* row = CodecFor(codecKind, fileFormat.format.formatTag);
    // Formats a codec only decodes are written by the compression manager, if at all.
    if (row == nullptr || (!decode && !row->encodes)) return true;
    codec = row->make();
    const CodecSetup setup{.kind = codecKind, .settings = &settings, .applePackets = applePackets};
    if (decode ? codec->OpenDecoder(fileFormat, setup) : codec->OpenEncoder(fileFormat, setup))
        return true;
    // A codec that failed to open is not kept, so a set `codec` is a ready one.
    codec.reset();
    return false;
}

int16_t EngineState::NormaliseWriteFormat(bool applePackets) {
    mmsystem::WaveFormatEx& f = fileFormat.format;
    if (f.channels == 0 || f.samplesPerSec == 0 || f.extraSize > mmsystem::kMaxExtensionBytes)
        return FORMATNOTSUPPORT;
    if (f.formatTag == mmsystem::FormatTag::Pcm) {
        if (f.bitsPerSample != 8 && f.bitsPerSample != 16 && f.bitsPerSample != 24 &&
            f.bitsPerSample != 32)
            return FORMATNOTSUPPORT;
        // Worked out in 32 bits so that the limit can be tested before narrowing: 65535 channels
        // of 16 bits give 131070, which is refused.
        const uint32_t align = uint32_t(f.channels) * f.bitsPerSample / 8;
        if (align > 0xFFFF ||
            uint64_t(align) * f.samplesPerSec > std::numeric_limits<uint32_t>::max())
            return FORMATNOTSUPPORT;
        // Both fields are derived afresh, whatever the record held: 16-bit stereo at 44100 Hz
        // gives 4 and 176400.
        f.blockAlign = uint16_t(align);
        f.avgBytesPerSec = align * f.samplesPerSec;
    }
    // The record written must describe the data as the codec codes it; the codec is made ready
    // for the file here.
    return MakeCodec(kind, false, applePackets) ? 0 : FORMATNOTSUPPORT;
}

int16_t EngineState::SetRawFormat() {
    // Filled apart from the engine's state, so refused settings leave fileFormat as it was.
    mmsystem::WaveFormatRecord record;
    if (!RawTableRecord(settings.rawCompression, settings.rawRate, settings.rawChannels,
                        settings.rawBits, record))
        return FORMATNOTSUPPORT;
    fileFormat = record;
    return 0;
}

}  // namespace HlvAUDIOFILE2Lib
