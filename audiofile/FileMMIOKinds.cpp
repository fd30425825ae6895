// The engine's AIFF, AIFF-C and AU kinds (the container is CAiffFile's) and its headerless
// kinds: raw, VOX, G.72x and split channel files. Their data goes through the engine's codecs
// as for WAVE files.
#include <sys/stat.h>

#include <algorithm>
#include <span>
#include <cctype>

#include "audiofile/AudioFile2Lib.h"
#include "audiofile/FileMMIO.h"

namespace HlvAUDIOFILE2Lib {

namespace Tag = mmsystem::FormatTag;
using mmsystem::RiffFile;
using mmsystem::WaveFormatEx;
using mmsystem::WaveFormatRecord;

namespace {

// The size of a file that can be opened for reading, or -1.
int64_t ReadableSize(const std::string& path) {
    // The probe is a local object, so the size is learned without touching the engine's own file.
    // Callers tell failure by a negative result; an empty file gives 0 and counts as readable.
    RiffFile probe;
    if (!probe.Open(path, RiffFile::Access::Read)) return -1;
    return probe.Size();
}

// The extension of the file name part, in lower case, with its dot; empty when none.
std::string LowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot in front of the last slash belongs to a directory name: in "/a.b/take" the dot is at 2
    // and the slash at 4, so the result is empty.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    // The cast matters where char is signed: std::tolower is undefined for negative values other
    // than EOF, which bytes of non-ASCII names would give.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace

// The size probe separates a file that cannot be read (FILEACCESS) from one whose container is not
// understood (FORMATFILE). Format, data start and data length are then copied out of the container
// into the engine's own fields. The kind is set last, so a failed open leaves it as it was.
int16_t FileMMIO::OpenAiff(const std::string& filePath, FileKind type) {
    if (ReadableSize(filePath) < 0) return FILEACCESS;
    if (!aiff.Open(filePath, 1)) return FORMATFILE;
    fileFormat = aiff.format;
    dataStart = aiff.dataStart;
    dataBytes = uint32_t(aiff.dataBytes);
    kind = type;
    return 0;
}

// The format comes from the raw settings, is normalised for writing and handed to the container
// before Create; the data start is taken from the container afterwards.
int16_t FileMMIO::CreateAiff(const std::string& filePath, FileKind type) {
    int16_t described = SetRawFormat();
    // AIFF-C holds IMA ADPCM as Apple's packets.
    if (described == 0) described = NormaliseWriteFormat(true);
    // A refused format returns ahead of aiff.Create, so nothing has been created at the path yet,
    // though fileFormat may already hold the new record.
    if (described < 0) return described;
    aiff.format = fileFormat;
    if (!aiff.Create(filePath, type == FileKind::Au ? CAiffFile::kAu : CAiffFile::kAiff))
        return FILEACCESS;
    dataStart = aiff.dataStart;
    kind = type;
    return 0;
}

// Clears the record first and then fills it by type. After a false return it may be empty or
// partly filled and must not be used; SetRawFormat therefore builds into a local one.
bool FileMMIO::BuildRawFormat(int32_t type, int32_t rate, int32_t channels, int32_t bits,
                              WaveFormatRecord& record) {
    record = {};
    // The record keeps the channel count in 16 bits, hence the upper limit.
    if (rate < 1 || channels < 1 || channels > 0xFFFF) return false;
    WaveFormatEx& f = record.format;
    f.samplesPerSec = uint32_t(rate);
    f.channels = uint16_t(channels);
    switch (type) {
        case PCM:
            if (bits < 1 || bits > 32) return false;
            f.formatTag = Tag::Pcm;
            f.bitsPerSample = uint16_t(bits);
            // Bytes of one sample frame: 16 bits in stereo give 16 * 2 / 8 = 4. A frame under one
            // byte, such as 4 bits mono, gives 0 and is refused by the return at the end.
            f.blockAlign = uint16_t(bits * channels / 8);
            break;
        case ALAW:
        case ULAW:
            f.formatTag = type == ALAW ? Tag::Alaw : Tag::Mulaw;
            f.bitsPerSample = 8;
            f.blockAlign = uint16_t(channels);
            break;
        case GSM:
        case IMA_ADPCM:
        case MS_ADPCM: {
            // The codec's blocks at the rates of the table; any other rate takes its row of
            // 44100 Hz, the average too, but Microsoft ADPCM has none beyond the table.
            const bool tableRate = rate == 8000 || rate == 11025 || rate == 22050 || rate == 44100;
            if (!tableRate && type == MS_ADPCM) return false;
            const CodecTag* coded = CodecTagOf(type == GSM         ? Tag::Gsm610
                                               : type == IMA_ADPCM ? Tag::ImaAdpcm
                                                                   : Tag::MsAdpcm);
            if (coded == nullptr || coded->blocks == nullptr) return false;
            f.samplesPerSec = tableRate ? uint32_t(rate) : 44100;
            const bool described = coded->blocks(record, f.samplesPerSec);
            // The block description is made with the table's rate in the record, then the
            // requested one is put back: 48000 is described as 44100 and stored as 48000.
            // Returning here also skips the average computed at the end, which would overwrite the
            // one belonging to the blocks.
            f.samplesPerSec = uint32_t(rate);
            return described;
        }
        default:
            // Other values up to MS_ADPCM fall back to 8-bit PCM, one byte per channel, and the
            // bits argument is ignored.
            if (type > MS_ADPCM) return false;
            f.formatTag = Tag::Pcm;
            f.bitsPerSample = 8;
            f.blockAlign = uint16_t(channels);
            break;
    }
    // The product is taken in 64 bits and capped, since a large rate would wrap: 2000000000 * 4
    // becomes 4294967295. An ordinary 44100 * 4 gives 176400.
    f.avgBytesPerSec = uint32_t(std::min<uint64_t>(uint64_t(rate) * f.blockAlign, UINT32_MAX));
    return f.blockAlign != 0;
}

// Replaces fileFormat only when the raw settings describe a format; on failure the previous one
// stays.
int16_t FileMMIO::SetRawFormat() {
    WaveFormatRecord record;
    if (!BuildRawFormat(settings.rawCompression, settings.rawRate, settings.rawChannels,
                        settings.rawBits, record))
        return FORMATNOTSUPPORT;
    fileFormat = record;
    return 0;
}

// The sound of a VOX, G.72x or G.723.1 file: 16-bit mono PCM at the kind's rate.
static mmsystem::WaveFormatRecord TelephonyFormat(int32_t rate) {
    mmsystem::WaveFormatRecord record;
    // A negative setting becomes 0 here; cast directly, -1 would turn into a rate of 4294967295.
    record.format = mmsystem::MakePcmFormat(uint32_t(std::max(rate, 0)), 1, 16);
    return record;
}

// Settings are returned unchecked, so callers must cope with zero or less: TelephonyFormat clamps
// negatives and CreateHeaderless refuses both.
int32_t FileMMIO::TelephonyRate(FileKind headerlessKind) const {
    switch (headerlessKind) {
        case FileKind::Vox:
            return settings.voxRate;
        case FileKind::G726:
            return settings.g726Rate;
        case FileKind::G721:
            return settings.g721Rate;
        case FileKind::G723:
            return settings.g723Rate;
        default:
            // G.723.1 frames decode to 8 kHz.
            return 8000;
    }
}

// The table is built once, on the first call, and lives until the program ends, so row pointers
// given out by the lookups stay valid. Lookups return the first matching row, which makes the
// order count if two rows ever share a type.
std::span<const FileMMIO::KindRow> FileMMIO::Kinds() {
    using F = FileMMIO;
    using K = FileKind;
    const auto wave = [](F& e, const std::string& path, K) { return e.ReadWaveHeader(path); };
    // The kind is passed on because several rows share these functions; the lambdas for a single
    // kind ignore it.
    const auto headerless = [](F& e, const std::string& path, K k) {
        return e.OpenHeaderless(path, k);
    };
    const auto createHeaderless = [](F& e, const std::string& path, K k) {
        return e.CreateHeaderless(path, k);
    };
    const auto aiff = [](F& e, const std::string& path, K k) { return e.OpenAiff(path, k); };
    const auto createAiff = [](F& e, const std::string& path, K k) {
        return e.CreateAiff(path, k);
    };
    // clang-format off
    static const KindRow kRows[] = {
        {.kind = K::Wave, .types = {WAV, 0}, .open = wave, .createType = WAV,
         .create = [](F& e, const std::string& path, K) { return e.CreateWave(path); },
         .findData = &F::FindWaveData, .seek = &F::SeekUnits, .finishes = &F::Finishes,
         .complete = &F::CompleteWaveFile},
        {.kind = K::Mpeg, .types = {MP3, MP2},
         .open = [](F& e, const std::string& path, K) { return e.OpenMpeg(path); },
         .createType = MP3,
         .create = [](F& e, const std::string& path, K) { return e.CreateMp3(path); },
         .findData = &F::FindMpegData, .decodedLength = &F::MpegDecodedLength,
         .readBytes = &F::MpegReadBytes, .requestSize = &F::MpegRequestSize,
         .seek = &F::SeekStream, .describe = &F::MpegText, .decode = &F::DecodeMpeg,
         .prepare = &F::PrepareMpegDecoder, .encodeStream = &F::Mp3Stream,
         .streamChunk = &F::Mp3Chunk, .holds = &F::MpegHolds, .finishes = &F::Mp3Finishes,
         .completeClosed = &F::WriteMp3Tag},
        {.kind = K::Vox, .types = {VOX, 0}, .open = headerless, .createType = VOX,
         .create = createHeaderless, .seek = &F::SeekUnits, .describe = &F::VoxText,
         .finishes = &F::Finishes},
        {.kind = K::Raw, .types = {RAW, 0}, .open = headerless, .createType = RAW,
         .create = createHeaderless, .seek = &F::SeekUnits, .prefix = "RAW: ",
         .finishes = &F::Finishes},
        {.kind = K::G726, .types = {G726, 0}, .open = headerless, .createType = G726,
         .create = createHeaderless, .seek = &F::SeekUnits, .describe = &F::G72xText,
         .finishes = &F::Finishes},
        {.kind = K::MpegAcm},
        {.kind = K::Ogg, .types = {OGG, 0},
         .open = [](F& e, const std::string& path, K) { return e.OpenOgg(path); },
         .createType = OGG,
         .create = [](F& e, const std::string& path, K) { return e.CreateOgg(path); },
         .ownFile = true, .decodedLength = &F::StreamDecodedLength,
         .readBytes = &F::StreamReadBytes, .requestSize = &F::StreamRequestSize,
         .seek = &F::SeekStream, .describe = &F::OggText,
         .decode = &F::DecodeOgg, .encodeStream = &F::OggStream, .streamChunk = &F::OggChunk,
         .holds = &F::OggHolds, .finishes = &F::OggFinishes},
        {.kind = K::G721, .types = {G721, 0}, .open = headerless, .createType = G721,
         .create = createHeaderless, .seek = &F::SeekUnits, .describe = &F::G72xText,
         .finishes = &F::Finishes},
        {.kind = K::G723, .types = {G723, 0}, .open = headerless, .createType = G723,
         .create = createHeaderless, .seek = &F::SeekUnits, .describe = &F::G72xText,
         .finishes = &F::Finishes},
        {.kind = K::Avi, .types = {AVI, 0},
         .open = [](F& e, const std::string& path, K) { return e.OpenAvi(path); },
         .ownFile = true, .seek = &F::SeekUnits, .moveData = &F::MoveAvi, .prefix = "AVI: ",
         .read = &F::ReadAvi, .unread = &F::UnreadNothing},
        // The Musepack decoder reads the file itself: a read passes on the count only.
        {.kind = K::Musepack, .types = {MPC, 0},
         .open = [](F& e, const std::string& path, K) { return e.OpenMpc(path); },
         .ownFile = true, .decodedLength = &F::StreamDecodedLength,
         .readBytes = &F::StreamReadBytes, .requestSize = &F::StreamRequestSize,
         .seek = &F::SeekStream, .describe = &F::MpcText,
         .read = &F::ReadMpcCount, .unread = &F::UnreadNothing, .decode = &F::DecodeMpc,
         .holds = &F::MpcHolds},
        // Written only: a Layer II file is read as MPEG audio.
        {.kind = K::Mp2, .createType = MP2,
         .create = [](F& e, const std::string& path, K) { return e.CreateMp2(path); },
         .describe = &F::Mp2Text, .finishes = &F::Finishes},
        {.kind = K::G7231, .types = {kTypeG7231, 0}, .open = headerless, .seek = &F::SeekUnits,
         .describe = &F::G7231Text},
        {.kind = K::Aiff, .types = {kTypeAiff, 0}, .open = aiff, .createType = kTypeAiff,
         .create = createAiff, .ownFile = true, .applePackets = true, .seek = &F::SeekUnits,
         .moveData = &F::MoveAiff, .prefix = "AIFF: ", .read = &F::ReadAiff,
         .unread = &F::UnreadAiff, .write = &F::WriteAiff, .finishes = &F::Finishes,
         .complete = &F::CompleteAiff},
        // Split channel files are described as AIFF, as they always were.
        {.kind = K::Split, .types = {kTypeSplit, 0}, .open = headerless, .seek = &F::SeekUnits,
         .moveData = &F::MoveSplit, .prefix = "AIFF: ", .read = &F::ReadSplit,
         .unread = &F::UnreadSplit},
        {.kind = K::Au, .types = {kTypeAu, 0}, .open = aiff, .createType = kTypeAu,
         .create = createAiff, .ownFile = true, .applePackets = true, .seek = &F::SeekUnits,
         .moveData = &F::MoveAiff, .prefix = "AU: ", .read = &F::ReadAiff,
         .unread = &F::UnreadAiff, .write = &F::WriteAiff, .finishes = &F::Finishes,
         .complete = &F::CompleteAiff},
    };
    // clang-format on
    return kRows;
}

// Finds a row by kind, which also reaches rows that list no file type, such as MpegAcm. Null when
// the kind has no row.
const FileMMIO::KindRow* FileMMIO::RowOf(FileKind kind) {
    for (const KindRow& row : Kinds()) {
        if (row.kind == kind) return &row;
    }
    return nullptr;
}

const FileMMIO::KindRow* FileMMIO::RowOfType(int16_t type) {
    // Rows with one type fill the second slot with 0, so without this check a type of 0 would
    // match the first of them, the Wave row.
    if (type <= 0) return nullptr;
    for (const KindRow& row : Kinds()) {
        if (row.types[0] == type || row.types[1] == type) return &row;
    }
    return nullptr;
}

// Kept apart from RowOfType because opening and creating may lead to different rows: MP2 opens
// through the Mpeg row and is created through the Mp2 row.
const FileMMIO::KindRow* FileMMIO::RowOfCreateType(int16_t type) {
    if (type <= 0) return nullptr;
    for (const KindRow& row : Kinds()) {
        if (row.createType == type) return &row;
    }
    return nullptr;
}

// With no header to read, the whole file is data from byte 0 and the format comes from the
// settings, or is fixed by the kind. The file is merely probed here, not left open in the engine.
int16_t FileMMIO::OpenHeaderless(const std::string& filePath, FileKind type) {
    const int64_t size = ReadableSize(filePath);
    if (size < 0) return FILEACCESS;
    dataStart = 0;
    // Set before the switch because OpenSplit replaces it with the length of both files when it
    // finds a partner.
    dataBytes = Held(uint64_t(size));
    kind = type;
    switch (type) {
        case FileKind::Raw:
            // Raw settings that describe no sound make the file unreadable as such.
            return SetRawFormat() < 0 ? FORMATFILE : 0;
        case FileKind::Split:
            return OpenSplit(filePath, size);
        default:
            // VOX, G.72x and G.723.1 data decode by kind; the G.723.1 frames are never written.
            fileFormat = TelephonyFormat(TelephonyRate(type));
            return 0;
    }
}

// The format is settled before the file is created, so refused settings return without touching
// the path. The kind is set first and stays set even when a later step fails.
int16_t FileMMIO::CreateHeaderless(const std::string& filePath, FileKind type) {
    kind = type;
    if (type == FileKind::Raw) {
        int16_t described = SetRawFormat();
        if (described == 0) described = NormaliseWriteFormat();
        if (described < 0) return described;
    } else {
        const int32_t rate = TelephonyRate(type);
        // A rate of 0 has to be stopped here, as TelephonyFormat would accept it and describe
        // sound at 0 Hz.
        if (rate <= 0 || !MakeCodec(type, false)) return FORMATNOTSUPPORT;
        fileFormat = TelephonyFormat(rate);
    }
    if (!file.Open(filePath, RiffFile::Access::Create)) return FILEACCESS;
    dataStart = 0;
    return 0;
}

// A name ending in .l or .r, in either case, is taken as half of a stereo pair. When the partner
// cannot be opened, or the extension is another one, the file is opened as mono rather than
// refused.
int16_t FileMMIO::OpenSplit(const std::string& filePath, int64_t size) {
    const std::string ext = LowerExtension(filePath);
    uint16_t channels = 1;
    if (ext == ".l" || ext == ".r") {
        // The partner's extension in the case of the given one.
        std::string partner = filePath;
        char& last = partner.back();
        // The extension test leaves four possible letters, so the last branch stands for 'R':
        // "take.L" looks for "take.R" and "take.r" for "take.l".
        last = last == 'l' ? 'r' : last == 'r' ? 'l' : last == 'L' ? 'R' : 'L';
        if (secondFile.Open(partner, RiffFile::Access::Read)) {
            // Positions in a pair are split evenly between the files, which needs equal lengths.
            // Two files of 1000 bytes give 2000 bytes of data.
            if (secondFile.Size() != size) return FORMATFILE;
            channels = 2;
            dataBytes = Held(uint64_t(size) * 2);
        }
    }
    fileFormat = {};
    fileFormat.format = mmsystem::MakePcmFormat(uint32_t(std::max(settings.rawRate, 0)), channels,
                                                16);
    return 0;
}

// The target counts interleaved bytes and is rounded down to a whole stereo frame of 4: 1002 puts
// each file at 500 and dataPos at 1000. If either seek misses, dataPos keeps its old value.
bool FileMMIO::MoveSplit(int64_t target) {
    if (!secondFile.IsOpen()) return MoveFileData(target);
    // Each file holds half of the interleaved bytes.
    const int64_t half = target / 4 * 2;
    if (file.Seek(half, RiffFile::Origin::Begin) != half ||
        secondFile.Seek(half, RiffFile::Origin::Begin) != half)
        return false;
    dataPos = uint32_t(half * 2);
    return true;
}

// Split files hold 16-bit big-endian samples, one channel each; the file opened gives the
// first channel, its partner the second.
bool FileMMIO::UnreadSplit(uint32_t bytes) {
    if (!secondFile.IsOpen()) return file.Seek(-int64_t(bytes), RiffFile::Origin::Current) >= 0;
    // Each file gives half of the interleaved bytes.
    const int64_t half = int64_t(bytes / 2);
    return file.Seek(-half, RiffFile::Origin::Current) >= 0 &&
           secondFile.Seek(-half, RiffFile::Origin::Current) >= 0;
}

// Delivers little-endian samples, interleaved when there is a partner. The result counts bytes
// placed in the buffer over both channels, with -1 for a failure in a pair.
int64_t FileMMIO::ReadSplit(uint8_t* buffer, uint32_t bytes, uint32_t) {
    const auto swap = [](uint8_t* to, const uint8_t* from) {
        to[0] = from[1];
        to[1] = from[0];
    };
    if (!secondFile.IsOpen()) {
        const int64_t got = file.Read(buffer, bytes & ~1u);
        // The bound i + 1 < got keeps a lone last byte out of the swap and skips the loop when the
        // read gave nothing or failed.
        for (int64_t i = 0; i + 1 < got; i += 2) std::swap(buffer[i], buffer[i + 1]);
        return got;
    }
    // Whole stereo frames only: a request of 4099 bytes reads 2048 from each file, and one below 4
    // reads nothing.
    const uint32_t half = bytes / 4 * 2;
    // The work buffer grows when needed and is kept for later reads. Its size is computed in
    // size_t because twice the half could overflow 32 bits.
    if (splitWork.size() < size_t(half) * 2) splitWork.resize(size_t(half) * 2);
    uint8_t* first = splitWork.data();
    uint8_t* second = first + half;
    const int64_t a = file.Read(first, half);
    const int64_t b = secondFile.Read(second, half);
    if (a < 0 || b < 0) return -1;
    // The shorter read decides, cut to whole samples. With 10 and 7 bytes read, 6 are used from
    // each; the first file then steps back 4 and the second 1, so the channels stay in step.
    const int64_t both = std::min(a, b) & ~int64_t(1);
    // What one file gave beyond the other is read again next time.
    if ((a > both && file.Seek(both - a, RiffFile::Origin::Current) < 0) ||
        (b > both && secondFile.Seek(both - b, RiffFile::Origin::Current) < 0))
        return -1;
    // The index runs over one channel's bytes while output advances twice as fast: at i = 2 the
    // first channel goes to bytes 4 and 5, the second to 6 and 7.
    for (int64_t i = 0; i < both; i += 2) {
        swap(buffer + 2 * i, first + i);
        swap(buffer + 2 * i + 2, second + i);
    }
    return both * 2;
}

}  // namespace HlvAUDIOFILE2Lib
