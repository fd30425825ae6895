/*
 * Moves sound between an audio file and the caller's array in three stages: coded data bytes, file
 * PCM and array samples. A kind object picked from a table knows the file's layout, a decoder or
 * encoder (the kind's own, a codec or the compression manager) handles the coding, and a converter
 * changes rate, channels and sample size. `dataPos`, `pcmPos` and `arrayPos` track the same place
 * in the three units. `mode` is 1 for a created file, 2 for reading, 3 for reading and writing,
 * and -1 when closed. Open or Create must succeed before data moves, and Close completes a written
 * file and reports errors kept until then.
 */
#include "audiofile/FileMMIO.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "audiofile/AcmCodecDrivers.h"
#include "audiofile/AudioFile2Lib.h"

namespace HlvAUDIOFILE2Lib {

using mmsystem::RiffFile;
using mmsystem::WaveFormatEx;
using mmsystem::WaveFormatRecord;
namespace Tag = mmsystem::FormatTag;

namespace {

// The MPEG settings block with every field 0.
LameParams ZeroMpegSettings() {
    // Filling an object with `memset` is valid only for a trivially copyable type, so a field with
    // its own constructor or owned memory stops the build here instead of being overwritten.
    static_assert(std::is_trivially_copyable_v<LameParams>);
    LameParams params;
    std::memset(static_cast<void*>(&params), 0, sizeof params);
    return params;
}

}  // namespace

FileMMIO::FileMMIO() {
    RegisterCodecDrivers();
    settings.mpeg = ZeroMpegSettings();
    settings.mpeg.bitrate = 128;
    settings.mpeg.channels = 2;
    settings.mpeg.frequency = 44100;
}

// The result is dropped here, so a caller who must know whether a written file was completed has
// to call Close itself. After that, this second call finds nothing to finish.
FileMMIO::~FileMMIO() { Close(); }

// Leaves `mode`, `readOpen`, the three formats and the settings alone; OpenRead and Create set
// what they need of those. It discards the kind and the codec without completing a file, so an
// open file must go through Close first.
void FileMMIO::ResetState() {
    dataStart = dataBytes = dataPos = 0;
    pcmTotal = arrayTotal = pcmPos = arrayPos = 0;
    kind = FileKind::Wave;
    kindIO.reset();
    acmDriver = 0;
    formatText.clear();
    pendingPcm.clear();
    finishError = 0;
    codec.reset();
}

// The new kind object is built before the old one is released by the assignment, so `make` runs
// while the previous kind still exists.
void FileMMIO::UseKind(const KindRow& row) {
    kindIO = row.make(*this);
    kind = row.kind;
}

// --- Formats. ------------------------------------------------------------------------------

WaveFormatEx FileMMIO::PcmFormOf(const WaveFormatEx& file, bool limitChannels) const {
    uint32_t rate = file.samplesPerSec;
    uint32_t channels = limitChannels ? std::min<uint16_t>(file.channels, 2) : file.channels;
    uint32_t bits = 16;
    // Samples of 8 or 16 bits keep their size and everything else becomes 16 bits. A 24-bit PCM
    // file therefore gets a 16-bit PCM form and goes through a decoder, not the direct path.
    if (file.formatTag == Tag::Pcm && (file.bitsPerSample == 8 || file.bitsPerSample == 16))
        bits = file.bitsPerSample;
    // A codec with a fixed PCM rate overrides the header's rate and channels, including a channel
    // count already limited to two.
    if (const CodecTag* coded = CodecTagOf(file.formatTag); coded && coded->pcmRate != 0) {
        rate = coded->pcmRate;
        channels = coded->pcmChannels;
    }
    // A record that cannot describe its frames is refused by the callers.
    if (channels == 0 || rate == 0 || channels * bits / 8 > 0xFFFF ||
        uint64_t(rate) * channels * bits / 8 > std::numeric_limits<uint32_t>::max())
        return {};
    // The empty format returned above has a `blockAlign` of 0, which is what callers test. For
    // example, 40000 channels of 16 bits would need 80000 bytes a frame, more than the 16-bit
    // field holds, and is refused.
    return mmsystem::MakePcmFormat(rate, uint16_t(channels), uint16_t(bits));
}

// When these three fields agree the converter is bypassed: decoded samples go straight into the
// caller's buffer, and written ones straight to the file or encoder.
bool FileMMIO::FormatsMatch() const {
    return arrayFormat.channels == pcmFormat.channels &&
           arrayFormat.samplesPerSec == pcmFormat.samplesPerSec &&
           arrayFormat.bitsPerSample == pcmFormat.bitsPerSample;
}

// True when data bytes and file PCM bytes are the same bytes, so that one count serves for both
// `dataPos` and `pcmPos`.
bool FileMMIO::DirectPcm() const {
    const WaveFormatEx& f = fileFormat.format;
    if (codec || f.formatTag != Tag::Pcm || (f.bitsPerSample != 8 && f.bitsPerSample != 16))
        return false;
    // Kinds with a decoder of their own say PCM of what they decode.
    return !Io().DecodesItself();
}

// This covers plain requests. With `toEnd` set, ReadOnce takes the remaining data up to the
// request plus `kReadSlack`, even for matching formats.
bool FileMMIO::ReadsWithinRequest() const {
    // Plain samples go straight to the caller's buffer, no more than asked for.
    return readOpen && DirectPcm() && FormatsMatch() && !readConverter.NeedsConversion;
}

// --- Open. ---------------------------------------------------------------------------------

int16_t FileMMIO::Open(const std::string& filePath, int16_t type, int16_t access) {
    if (access != READ && access != READWRITE) return 0;
    // Exceptions stop here and become error codes, so callers need to check only the result.
    try {
        return OpenRead(filePath, type, access == READWRITE);
    } catch (const std::bad_alloc&) {
        return MEMORY;
    } catch (...) {
        return UNEXPECTED;
    }
}

int16_t FileMMIO::OpenRead(const std::string& filePath, int16_t type, bool readWrite) {
    // Close has to come before ResetState, because completing a written file still needs the kind,
    // the codec and the pending samples that ResetState throws away.
    if (mode != -1 || file.IsOpen()) Close();
    ResetState();
    fileFormat = {};
    pcmFormat = arrayFormat = {};
    // The range test relies on the numeric order of the type constants from WAV to G723. A type
    // inserted between them becomes writable in place without further change.
    if (readWrite && !((type >= WAV && type <= G723) || type == MP2)) return FORMATNOTSUPPORT;
    readOpen = true;
    dataStart = 0;
    // Set before anything is opened, so an error return further down leaves `mode` at 2 or 3 until
    // Close. The test at the top of the next OpenRead cleans up after such a failure.
    mode = readWrite ? 3 : 2;

    int16_t result = RunReader(filePath, type);
    if (result < 0) return result;
    FileKindIO& io = Io();
    // Data a kind decodes by itself would need its encoder to be written in place; read only.
    if (readWrite && io.DecodesItself()) return FORMATNOTSUPPORT;
    // A kind that owns its file has opened it by its own means; the others share `file`, which
    // must be open before FindData looks for the data.
    if (!io.OwnsFile() &&
        !file.Open(filePath, readWrite ? RiffFile::Access::ReadWrite : RiffFile::Access::Read))
        return FILEACCESS;
    if ((result = io.FindData()) < 0) return result;

    // Reading limits the PCM form to two channels. Opening for writing keeps the file's count,
    // because the samples written back must have the file's own layout.
    pcmFormat = PcmFormOf(fileFormat.format, !readWrite);
    if (pcmFormat.blockAlign == 0) return FORMATFILE;
    arrayFormat = pcmFormat;
    if (arrayFormat.bitsPerSample == 8) arrayFormat.bitsPerSample = 16;
    // Low rates are raised and odd rates near 11025 are pulled to it. An 8-bit mono file at 6000
    // Hz is delivered as 16-bit mono at 8000 Hz, and one at 11500 Hz comes out at 11025 Hz.
    if (arrayFormat.samplesPerSec < 8000) arrayFormat.samplesPerSec = 8000;
    if (arrayFormat.samplesPerSec > 11025 && arrayFormat.samplesPerSec < 12000)
        arrayFormat.samplesPerSec = 11025;
    // Rebuilds the whole record, since the changes above touched the rate and sample size but not
    // the block size and byte rate that depend on them.
    arrayFormat = mmsystem::MakePcmFormat(arrayFormat.samplesPerSec, arrayFormat.channels, 16);

    // Must precede the array total below, which is derived from the `pcmTotal` set here.
    if ((result = PrepareDecoder()) < 0) return result;
    readConverter.SetInputFormat(pcmFormat.samplesPerSec, pcmFormat.channels,
                                 pcmFormat.bitsPerSample);
    readConverter.SetOutputFormat(arrayFormat.samplesPerSec, arrayFormat.channels,
                                  arrayFormat.bitsPerSample);
    readConverter.Prepare();
    arrayTotal = readConverter.DestinationLength(pcmTotal);
    if (readWrite) {
        // If the codec in use can also encode, it serves both directions; otherwise the
        // compression manager needs a second stream, from PCM to the file's format.
        if (!CodecEncodes()) {
            if (!writeStream.Open(mmsystem::acm::RecordOf(pcmFormat), fileFormat)) return ACMDRIVER;
            acmDriver = writeStream.Driver();
        }
        // The mirror image of the read converter: array samples go in and file PCM comes out.
        writeConverter.SetInputFormat(arrayFormat.samplesPerSec, arrayFormat.channels, 16);
        writeConverter.SetOutputFormat(pcmFormat.samplesPerSec, pcmFormat.channels,
                                       pcmFormat.bitsPerSample);
        writeConverter.Prepare();
    }
    dataPos = pcmPos = arrayPos = 0;
    DescribeFormat();
    return 0;
}

int16_t FileMMIO::RunReader(const std::string& filePath, int16_t type) {
    const KindRow* row = KindRowOfType(type);
    if (row == nullptr) return FORMATNOTSUPPORT;
    UseKind(*row);
    const int16_t result = kindIO->Open(filePath);
    // A kind may find that another reads the file.
    const std::optional<FileKind> other = kindIO->ReadBy();
    // An error from the first kind wins over any handover.
    if (result < 0 || !other) return result;
    const KindRow* otherRow = KindRowOf(*other);
    if (otherRow == nullptr) return FORMATNOTSUPPORT;
    // Replaces the first kind's object and opens the same path again. The second kind is not asked
    // for a further handover, so there is at most one.
    UseKind(*otherRow);
    return kindIO->Open(filePath);
}

int16_t FileMMIO::PrepareDecoder() {
    // Kinds that decode by themselves have their lengths already.
    FileKindIO& io = Io();
    if (io.DecodesItself()) return io.PrepareDecoder();
    // False means the format is refused. True without a codec means that the compression manager
    // must decode it.
    if (!MakeCodec(kind, true, io.ApplePackets())) return FORMATFILE;
    if (!codec) {
        if (!readStream.Open(fileFormat, mmsystem::acm::RecordOf(pcmFormat))) return ACMDRIVER;
        acmDriver = readStream.Driver();
    }
    // DecodedLength asks the codec for its units or the stream for its sizes, so one of them has
    // to be ready by now.
    pcmTotal = DecodedLength(dataBytes);
    return 0;
}

// The table row alone is not enough: `codec` must exist too, since a row may be found while the
// compression manager does the work.
bool FileMMIO::CodecEncodes() const {
    const CodecRow* row = CodecFor(kind, fileFormat.format.formatTag);
    return codec && row != nullptr && row->encodes;
}

// --- Create. -------------------------------------------------------------------------------

int16_t FileMMIO::Create(const std::string& filePath, int16_t type) {
    try {
        if (mode != -1 || file.IsOpen()) Close();
        // Unlike OpenRead, `fileFormat` is not cleared, so a format set before the call reaches
        // the kind's Create.
        ResetState();
        settings.mpegDecoderType = 2;
        pcmFormat = {};
        // AVI, Musepack, G.723.1 and split files are never written.
        const KindRow* row = KindRowOfCreateType(type);
        if (row == nullptr) return FORMATNOTSUPPORT;
        UseKind(*row);
        int16_t result = kindIO->Create(filePath);
        if (result < 0) return result;

        pcmFormat = PcmFormOf(fileFormat.format, false);
        if (pcmFormat.blockAlign == 0) return FORMATNOTSUPPORT;
        // The array side has 16 bits at the file's rate and channels. An 8-bit PCM file therefore
        // passes through the write converter, while a 16-bit one matches and bypasses it.
        arrayFormat = mmsystem::MakePcmFormat(pcmFormat.samplesPerSec, pcmFormat.channels, 16);
        if ((result = PrepareEncoder()) < 0) return result;
        writeConverter.SetInputFormat(arrayFormat.samplesPerSec, arrayFormat.channels, 16);
        writeConverter.SetOutputFormat(pcmFormat.samplesPerSec, pcmFormat.channels,
                                       pcmFormat.bitsPerSample);
        writeConverter.Prepare();
        dataPos = dataBytes = pcmPos = pcmTotal = arrayPos = arrayTotal = 0;
        // Set after the kind, the encoder and the converter are ready, so that Write refuses with
        // FILEACCESS after a Create that failed.
        mode = 1;
        readOpen = false;
        DescribeFormat();
        return 0;
    } catch (const std::bad_alloc&) {
        return MEMORY;
    } catch (...) {
        return UNEXPECTED;
    }
}

int16_t FileMMIO::PrepareEncoder() {
    // ResetState cleared `codec`, so one found here was made while the kind created the file.
    if (codec) return 0;
    // A kind that encodes its stream by itself, when its encoder could be opened.
    if (Io().EncodesStream() && Io().Finishes()) return 0;
    // Source and destination are the reverse of PrepareDecoder: PCM goes in and the file's format
    // comes out.
    if (!writeStream.Open(mmsystem::acm::RecordOf(pcmFormat), fileFormat)) return ACMDRIVER;
    acmDriver = writeStream.Driver();
    return 0;
}

// --- Close. --------------------------------------------------------------------------------

int16_t FileMMIO::Close() {
    // The first error is the one returned; later steps still run but do not replace it.
    int16_t result = 0;
    const int16_t was = mode;
    try {
        if (was == 1 || was == 3) {
            // Samples the converter or the block coder still hold are not left out of the file.
            if (DirectPcm()) {
                // What is left from a failed write was reported then; only the tail follows.
                pendingPcm.clear();
                // Plain PCM needs no whole units, so the converter's tail is written as it comes.
                // `pcmPos` grows before the kind completes the file below.
                if (!FlushWriteConverter() ||
                    !WriteData(pendingPcm.data(), uint32_t(pendingPcm.size())))
                    finishError = FILEACCESS;
                else
                    pcmPos += uint32_t(pendingPcm.size());
                pendingPcm.clear();
            } else {
                FinishOgg(nullptr, 0);
            }
            // Also picks up an error from a FinishOgg call made earlier by the caller, which
            // returns nothing itself.
            result = finishError;
            writeStream.Close();
            readStream.Close();
            FileKindIO& io = Io();
            // The order matters: the kind completes its file while it is still open, then the file
            // is closed, and CompleteClosed does what has to wait for that.
            const int16_t completed = io.Complete(was == 1);
            if (result == 0) result = completed;
            if (file.IsOpen() && !file.Close() && result == 0) result = FILEACCESS;
            if (!io.CompleteClosed() && result == 0) result = FILEACCESS;
        } else {
            readStream.Close();
            writeStream.Close();
            file.Close();
        }
    } catch (...) {
        if ((was == 1 || was == 3) && result == 0) result = FORMATFILE;
    }
    // Repeats the closing done above, so that an exception on the way still leaves no stream or
    // file open and the object ready for another Open or Create. The three formats are not
    // cleared.
    kindIO.reset();
    codec.reset();
    file.Close();
    readStream.Close();
    writeStream.Close();
    dataPos = arrayPos = dataBytes = arrayTotal = dataStart = 0;
    pcmPos = pcmTotal = 0;
    pendingPcm.clear();
    finishError = 0;
    // Work buffers are kept while a file is open and given back when it closes.
    for (int i = 0; i < 2; ++i) {
        work[i].reset();
        workSize[i] = 0;
    }
    mode = -1;
    readOpen = false;
    formatText.clear();
    return result;
}

// --- Read. ---------------------------------------------------------------------------------

int32_t FileMMIO::Read(uint8_t** buffer, int32_t bytes, bool toEnd) {
    // The converter's look-ahead may hold back all that one short read decoded: read on, so
    // that nothing comes back only at the end of the data. Each pass takes data or ends.
    for (;;) {
        const uint32_t before = dataPos;
        const uint32_t pcmBefore = pcmPos;
        const int32_t made = ReadOnce(buffer, bytes, toEnd);
        // Passes that made nothing wrote no output, so the next one can start at the same place in
        // the buffer. ReadOnce also gives 0 after an exception; if the positions stood still, the
        // loop ends.
        if (made != 0) return made;
        if (dataPos < dataBytes && dataPos != before) continue;
        // Samples the decoder still held went into the converter without coming out yet.
        if (pcmPos != pcmBefore) continue;
        // Nothing more decodes (the end, a partial last unit, a damaged end): what the
        // converter still holds back ends the stream.
        if (!readOpen || !readConverter.NeedsConversion || bytes <= 0 || buffer == nullptr ||
            *buffer == nullptr)
            return 0;
        const int32_t tail = readConverter.Flush(
            *buffer, int32_t(std::min<uint64_t>(uint64_t(bytes) + kReadSlack, INT32_MAX)));
        arrayPos += uint32_t(tail);
        return tail;
    }
}

int32_t FileMMIO::ReadOnce(uint8_t** buffer, int32_t bytes, bool toEnd) {
    try {
        if (bytes <= 0 || buffer == nullptr || *buffer == nullptr || !readOpen) return 0;
        // The end of the data is not yet the end of the sound: a decoder may still hold samples to
        // hand out.
        if ((dataPos >= dataBytes && !DecoderHolds()) || arrayFormat.blockAlign == 0 ||
            pcmFormat.blockAlign == 0)
            return 0;
        uint8_t* out = *buffer;
        const uint32_t n = uint32_t(bytes);
        const uint32_t remaining = dataBytes - dataPos;
        // Output may exceed the request by up to `kReadSlack`, so the caller's buffer must have
        // that room unless ReadsWithinRequest holds.
        const uint32_t capacity = Held(uint64_t(n) + kReadSlack);
        const uint32_t pcmAlign = pcmFormat.blockAlign;
        uint32_t consumed = 0;
        uint32_t pcmMade = 0;
        uint32_t arrayMade = 0;

        if (DirectPcm()) {
            const bool match = FormatsMatch();
            uint32_t want = toEnd ? remaining : match ? n : readConverter.InputSize(n);
            want = std::min({want, remaining, match ? capacity : PcmBytesFitting(capacity)});
            // Rounds down to whole frames: with 4-byte frames a matching request of 1003 bytes
            // reads 1000.
            want -= want % pcmAlign;
            uint8_t* target = match ? out : AllocWork(0, want);
            if (want == 0 || target == nullptr) return 0;
            const int64_t got = ReadData(target, want, want);
            if (got <= 0) return 0;
            // Whole frames only: a partial frame at the end of the data is never delivered.
            const uint32_t whole = uint32_t(got) - uint32_t(got) % pcmAlign;
            // The odd bytes go back so that the file's place agrees with `dataPos`. With 4-byte
            // frames, 1002 bytes read give 1000 taken and 2 returned. If only a partial frame is
            // left, nothing is consumed, and Read sees no progress and stops.
            if (whole != uint32_t(got)) UnreadData(uint32_t(got) - whole);
            consumed = pcmMade = whole;
            if (match) {
                arrayMade = whole;
            } else {
                int32_t made = 0;
                readConverter.Convert(target, out, int32_t(whole), made);
                readConverter.Reprime(made);
                arrayMade = uint32_t(made);
            }
        } else {
            const uint32_t c = ReadDataBytes(n, toEnd);
            // The extra 4096 bytes are the same margin that ReadData is given as capacity below,
            // so the two must change together.
            uint8_t* data = AllocWork(0, uint64_t(c) + 4096);
            // Samples the decoder holds come out with no more data.
            const bool holds = DecoderHolds();
            if ((c == 0 && !holds) || data == nullptr) return 0;
            const int64_t got = c == 0 ? 0 : ReadData(data, c, c + 4096);
            if (got < 0 || (got == 0 && !holds)) return 0;
            const bool match = FormatsMatch();
            // Without new data only what the decoder holds comes out: as much as fits. A few
            // bytes still decode whole frames (the rest of one begun before them), so the room
            // is never less than a few of the largest frames.
            const uint32_t pcmCapacity =
                match    ? capacity
                : got == 0 ? PcmBytesFitting(capacity)
                           : std::min(PcmBytesFitting(capacity),
                                      std::max(DecodedLength(uint32_t(got)), kMinDecodeRoom));
            // Uses the second work buffer because the first still holds the coded data being
            // decoded.
            uint8_t* pcm = match ? out : AllocWork(1, pcmCapacity);
            if (pcm == nullptr) return 0;
            uint32_t decoded = 0;
            const int32_t taken = Code(true, data, uint32_t(got), pcm, pcmCapacity, decoded);
            if (taken < 0) {
                // A conversion that fails yields nothing; its bytes count as read.
                consumed = uint32_t(got);
            } else {
                consumed = uint32_t(taken);
                // A decoder may leave part of a unit untouched; those bytes are given back to
                // start the next read.
                if (consumed < uint32_t(got)) UnreadData(uint32_t(got) - consumed);
                pcmMade = decoded;
                if (match) {
                    arrayMade = decoded;
                } else if (decoded > 0) {
                    int32_t made = 0;
                    readConverter.Convert(pcm, out, int32_t(decoded), made);
                    readConverter.Reprime(made);
                    arrayMade = uint32_t(made);
                }
            }
        }
        // Moved first, since the test for the end needs the new place. If the decoder still holds
        // samples when the data runs out, the flush here is skipped and left to Read, once nothing
        // more decodes.
        dataPos += consumed;
        // The converter's look-ahead holds the last outputs back until the data ends.
        if (dataPos >= dataBytes && readConverter.NeedsConversion && consumed > 0 &&
            !DecoderHolds())
            arrayMade += uint32_t(
                readConverter.Flush(out + arrayMade, int32_t(capacity - std::min(capacity, arrayMade))));
        pcmPos += pcmMade;
        arrayPos += arrayMade;
        return int32_t(arrayMade);
    } catch (...) {
        // An exception looks to the caller like a read that yielded nothing.
        return 0;
    }
}

int64_t FileMMIO::ReadData(uint8_t* buffer, uint32_t bytes, uint32_t capacity) {
    return Io().Read(buffer, bytes, capacity);
}

bool FileMMIO::UnreadData(uint32_t bytes) {
    if (bytes == 0) return true;
    return Io().Unread(bytes);
}

// Codes with the kind's own decoder, the file's codec or the compression manager; decoding
// failures are -1, encoding failures ACMDRIVER.
int32_t FileMMIO::Code(bool decode, const uint8_t* source, uint32_t bytes, uint8_t* destination,
                       uint32_t capacity, uint32_t& produced) {
    // Returns the source bytes taken, which may be fewer than offered, and puts the output size in
    // `produced`. Callers must keep or give back the remainder.
    produced = 0;
    const int32_t failure = decode ? -1 : ACMDRIVER;
    FileKindIO& io = Io();
    if (decode && io.DecodesItself())
        return io.Decode(source, bytes, destination, capacity, produced);
    if (codec) {
        const int32_t taken = codec->Code(decode, source, bytes, destination, capacity, produced);
        return taken < 0 ? failure : taken;
    }
    uint32_t used = bytes;
    if (AcmConvert(decode ? readStream : writeStream, source, used, destination, capacity,
                   produced) < 0)
        return failure;
    return int32_t(used);
}

int32_t FileMMIO::AcmConvert(mmsystem::acm::Stream& stream, const uint8_t* source,
                             uint32_t& sourceBytes, uint8_t* destination, uint32_t capacity,
                             uint32_t& destinationBytes) {
    destinationBytes = 0;
    const uint32_t size = stream.DestinationSize(sourceBytes);
    // Too little input for any output is no failure: nothing is taken, and the caller keeps its
    // bytes for later.
    if (size == 0) {
        sourceBytes = 0;
        return 0;
    }
    uint32_t used = 0;
    uint32_t made = 0;
    if (!stream.Convert(source, sourceBytes, destination,
                        std::min<uint32_t>(capacity, Held(uint64_t(size) + 1024)), used, made))
        return ACMDRIVER;
    sourceBytes = used;
    destinationBytes = made;
    // The sign is what Code looks at; the real counts travel back through the two reference
    // parameters.
    return used > 0 ? 1 : 0;
}

uint8_t* FileMMIO::AllocWork(int index, uint64_t bytes) {
    // Adds half again plus 8192 bytes, so a request for 10000 gets 23192. The old block is freed
    // before the new one is made: its contents are lost, and pointers from an earlier call with
    // the same index are no longer valid. On failure the size stays 0, so a later call tries
    // again.
    const uint64_t size = bytes + bytes / 2 + 8192;
    if (workSize[index] < size) {
        work[index].reset();
        workSize[index] = 0;
        work[index].reset(new (std::nothrow) uint8_t[size]);
        if (!work[index]) return nullptr;
        workSize[index] = size;
    }
    return work[index].get();
}

int16_t FileMMIO::ProbeAcm() {
    // Overwrites `pcmFormat` even when the probe then fails. The stream is a local one, so what
    // lasts from a success is the driver's id.
    pcmFormat = PcmFormOf(fileFormat.format, false);
    mmsystem::acm::Stream probe;
    if (pcmFormat.blockAlign == 0 || !probe.Open(fileFormat, mmsystem::acm::RecordOf(pcmFormat)))
        return -1;
    acmDriver = probe.Driver();
    return 0;
}

// --- Write. --------------------------------------------------------------------------------

int32_t FileMMIO::Write(const uint8_t* buffer, int32_t bytes) {
    try {
        if (mode != 1 && mode != 3) return FILEACCESS;
        if (bytes <= 0 || buffer == nullptr) return 0;
        const uint32_t n = uint32_t(bytes);
        const uint32_t c = writeConverter.OutputSize(n);
        // Checked before the converter runs, while nothing has been consumed. If a unit takes 4608
        // PCM bytes and only 1000 are at hand, the result is 0 and the caller must offer the same
        // bytes again with more.
        if (WriteDataEstimate(Held(uint64_t(c) + pendingPcm.size())) == 0) return 0;

        uint32_t taken = 0;
        if (FormatsMatch()) {
            if (DirectPcm()) {
                if (!WriteData(buffer, n)) return FILEACCESS;
                pcmPos += n;
                taken = n;
            } else {
                const int32_t result = EncodeAndWrite(buffer, n);
                if (result < 0) return result;
                // May be less than `n`, since the coder takes whole units; in this branch nothing
                // is kept back, and the caller has to offer the rest again.
                taken = uint32_t(result);
            }
        } else {
            // Converted samples a block coder leaves stay here, in file PCM, for the next
            // write: the converter has moved past them and cannot make them again.
            const size_t held = pendingPcm.size();
            // Room for the estimate plus a margin, because the converter may make somewhat more
            // than estimated; the size is cut to the real amount afterwards.
            pendingPcm.resize(held + c + kConvertMargin);
            int32_t made = 0;
            writeConverter.Convert(buffer, pendingPcm.data() + held, bytes, made);
            writeConverter.Reprime(made);
            pendingPcm.resize(held + uint32_t(made));
            if (DirectPcm()) {
                if (!WriteData(pendingPcm.data(), uint32_t(pendingPcm.size()))) return FILEACCESS;
                pcmPos += uint32_t(pendingPcm.size());
                pendingPcm.clear();
            } else {
                const int32_t result =
                    EncodeAndWrite(pendingPcm.data(), uint32_t(pendingPcm.size()));
                if (result < 0) return result;
                // Drops what was encoded and keeps the remainder at the front, so the next
                // converted samples follow in order.
                pendingPcm.erase(pendingPcm.begin(), pendingPcm.begin() + result);
            }
            // The converter took the whole input, so all of it counts as written even if some
            // waits in `pendingPcm`.
            taken = n;
        }
        arrayTotal += taken;
        arrayPos += taken;
        return int32_t(taken);
    } catch (const std::bad_alloc&) {
        return MEMORY;
    } catch (...) {
        return UNEXPECTED;
    }
}

int32_t FileMMIO::EncodeAndWrite(const uint8_t* pcm, uint32_t bytes) {
    int32_t streamed = 0;
    // A kind that encodes its own stream takes over here, and `streamed` carries either the bytes
    // taken or a negative error.
    if (Io().EncodeStream(pcm, bytes, false, streamed)) return streamed;
    const uint32_t estimate = WriteDataEstimate(bytes);
    uint8_t* coded = AllocWork(0, uint64_t(estimate) + 4096);
    if (coded == nullptr) return MEMORY;
    uint32_t codedBytes = 0;
    const int32_t taken = Code(false, pcm, bytes, coded, estimate + 4096, codedBytes);
    if (taken < 0) return taken;
    if (!WriteData(coded, codedBytes)) return FILEACCESS;
    // Counts the PCM the coder took, after its output has reached the file.
    pcmPos += uint32_t(taken);
    return taken;
}

void FileMMIO::FinishOgg(const uint8_t* bytes, int32_t count) {
    // Returns nothing, so failures are kept in `finishError` until Close reports them.
    try {
        FileKindIO& io = Io();
        if ((mode != 1 && mode != 3) || !io.Finishes() || DirectPcm()) return;
        // The caller's last bytes join what the coder has not taken yet.
        if (count > 0 && bytes != nullptr) {
            if (FormatsMatch()) {
                pendingPcm.insert(pendingPcm.end(), bytes, bytes + count);
            } else {
                const size_t held = pendingPcm.size();
                pendingPcm.resize(held + writeConverter.OutputSize(uint32_t(count)) +
                                  kConvertMargin);
                int32_t made = 0;
                writeConverter.Convert(bytes, pendingPcm.data() + held, count, made);
                pendingPcm.resize(held + uint32_t(made));
            }
        }
        // The converter's tail must join before the stream is ended or the last unit is filled, or
        // the final samples would be missing.
        if (!FlushWriteConverter()) finishError = MEMORY;
        // A stream ends with the last samples, converted like all the others.
        int32_t streamed = 0;
        if (io.EncodeStream(pendingPcm.data(), uint32_t(pendingPcm.size()), true, streamed)) {
            if (streamed < 0) finishError = int16_t(streamed);
            pendingPcm.clear();
            return;
        }
        // With units of 640 bytes and 1500 left, the buffer is padded to 1920. Encoding all of it
        // adds 1920 to `pcmPos`, and the 420 bytes of silence are subtracted again.
        const uint32_t unit = UnitOfCodec().pcm;
        const uint32_t real = uint32_t(pendingPcm.size());
        if (unit == 0 || real == 0) return;
        // Silence completes the last unit, so that the file keeps its ending.
        pendingPcm.resize((real + unit - 1) / unit * unit, 0);
        const int32_t taken = EncodeAndWrite(pendingPcm.data(), uint32_t(pendingPcm.size()));
        if (taken < 0) {
            finishError = int16_t(taken);
            return;
        }
        // The frame count tells the samples written, not the silence added to them.
        pcmPos -= uint32_t(pendingPcm.size()) - real;
        pendingPcm.clear();
    } catch (...) {
        finishError = FORMATFILE;
    }
}

// Appends the tail to `pendingPcm` and writes nothing itself; the caller must send it on. Having
// no tail counts as success.
bool FileMMIO::FlushWriteConverter() {
    try {
        if (!writeConverter.NeedsConversion) return true;
        const uint32_t tail = writeConverter.FlushBytes();
        if (tail == 0) return true;
        const size_t held = pendingPcm.size();
        pendingPcm.resize(held + tail);
        const int32_t made = writeConverter.Flush(pendingPcm.data() + held, int32_t(tail));
        // A negative result is treated as no samples, so that the buffer falls back to what it
        // held before.
        pendingPcm.resize(held + uint32_t(std::max(made, 0)));
        return true;
    } catch (...) {
        return false;
    }
}

// --- Array format. -------------------------------------------------------------------------

void FileMMIO::SetArrayFormat(const WaveFormatEx& format) {
    // The file's side stays as it is, so the array figures are worked out again from the PCM ones.
    // In mode 3 both blocks run and the read converter's figures stand. With no file open the
    // format is merely stored, and the next Open or Create replaces it.
    arrayFormat = format;
    if (mode == 1 || mode == 3) {
        writeConverter.SetInputFormat(format.samplesPerSec, format.channels, format.bitsPerSample);
        writeConverter.Prepare();
        arrayTotal = arrayPos = writeConverter.InputSize(pcmPos);
    }
    if (mode == 2 || mode == 3) {
        readConverter.SetOutputFormat(format.samplesPerSec, format.channels, format.bitsPerSample);
        readConverter.Prepare();
        arrayTotal = readConverter.DestinationLength(pcmTotal);
        arrayPos = readConverter.DestinationLength(pcmPos);
    }
}

}  // namespace HlvAUDIOFILE2Lib
