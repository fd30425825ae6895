/*
 * Finds the first audio stream of an AVI file and serves its data as one continuous run of
 * samples. Open reads the stream header and format first, because the stream's place among the
 * header lists gives the chunk number that the later walk of the movie data looks for. That walk
 * loads no audio: it builds a table of segments that ties offsets in the stream to offsets in the
 * file. Read turns samples into stream bytes, and ReadBytes uses the table to fetch them, so the
 * file stays open until Close.
 */
#include "platform/mmsystem/AviAudioStream.h"

#include <algorithm>

namespace mmsystem {

namespace {

constexpr uint32_t kAviForm = FourCC("AVI ");
constexpr uint32_t kAviExtensionForm = FourCC("AVIX");
constexpr uint32_t kHeaderList = FourCC("hdrl");
constexpr uint32_t kStreamList = FourCC("strl");
constexpr uint32_t kStreamHeader = FourCC("strh");
constexpr uint32_t kStreamFormat = FourCC("strf");
constexpr uint32_t kMovieList = FourCC("movi");
constexpr uint32_t kRecordList = FourCC("rec ");
constexpr uint32_t kAudioStream = FourCC("auds");
constexpr uint32_t kStreamHeaderMinBytes = 48;

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Data chunks of stream n are named by its two decimal digits and a two-letter type ("01wb").
bool IsStreamChunk(uint32_t id, int stream) {
    if (stream < 0 || stream > 99) return false;
    // The low byte of the id is its first character, so stream 12 matches ids that begin with
    // "12". The two type letters are not compared.
    return char(id & 0xFF) == char('0' + stream / 10) &&
           char((id >> 8) & 0xFF) == char('0' + stream % 10);
}

}  // namespace

bool AviAudioStream::Open(const std::string& path) {
    Close();
    if (!file_.Open(path, RiffFile::Access::Read)) return false;
    fileSize_ = file_.Size();
    RiffChunk avi;
    avi.formType = kAviForm;
    if (!file_.Descend(avi, nullptr, RiffFile::Find::Riff)) return Close(), false;
    RiffChunk hdrl;
    hdrl.formType = kHeaderList;
    if (!file_.Descend(hdrl, &avi, RiffFile::Find::List) || !ReadHeaderList(hdrl))
        return Close(), false;

    // Data lies in the "movi" list of the first form and of every extension form after it.
    for (RiffChunk form = avi;;) {
        // Reading the headers left the position inside the first form, so the search starts again
        // just after the 4-byte form type.
        file_.Seek(form.dataOffset + 4, RiffFile::Origin::Begin);
        RiffChunk movi;
        movi.formType = kMovieList;
        if (file_.Descend(movi, &form, RiffFile::Find::List)) CollectData(movi, 0);
        // The seek is absolute because the walk may stop anywhere in the form. Descend refuses a
        // form smaller than its 4-byte type, so each round moves forward.
        file_.Seek(form.End() + (form.size & 1), RiffFile::Origin::Begin);
        RiffChunk next;
        next.formType = kAviExtensionForm;
        if (!file_.Descend(next, nullptr, RiffFile::Find::Riff)) break;
        form = next;
    }
    return true;
}

void AviAudioStream::Close() {
    file_.Close();
    fileSize_ = 0;
    info_ = {};
    format_.clear();
    streamIndex_ = -1;
    segments_.clear();
    totalBytes_ = 0;
}

bool AviAudioStream::ReadHeaderList(const RiffChunk& hdrl) {
    // Counts stream lists of every type, since data chunks carry this number: with video first and
    // audio second, the audio stream is 1 and its chunks begin with "01".
    int streamIndex = 0;
    RiffChunk chunk;
    while (file_.Position() < hdrl.End() && file_.Descend(chunk, &hdrl, RiffFile::Find::Any)) {
        if (chunk.id == kListId && chunk.formType == kStreamList) {
            if (ReadStreamList(chunk, streamIndex)) return true;
            ++streamIndex;
        }
        // ReadStreamList may give up part way through a list. Ascend works from the chunk's own
        // offsets, so the next list is still found.
        if (!file_.Ascend(chunk)) return false;
    }
    return false;
}

bool AviAudioStream::ReadStreamList(const RiffChunk& strl, int streamIndex) {
    RiffChunk header;
    header.id = kStreamHeader;
    if (!file_.Descend(header, &strl, RiffFile::Find::Chunk)) return false;
    // The fields taken from the header end at offset 44 + 4 = 48.
    if (header.size < kStreamHeaderMinBytes || header.End() > fileSize_) return false;
    uint8_t h[kStreamHeaderMinBytes];
    if (file_.Read(h, sizeof h) != int64_t(sizeof h)) return false;
    if (Le32(h) != kAudioStream) return false;
    // A header may be longer than the 48 bytes read; this skips the rest so that the format search
    // starts on a chunk boundary.
    file_.Ascend(header);

    RiffChunk format;
    format.id = kStreamFormat;
    if (!file_.Descend(format, &strl, RiffFile::Find::Chunk)) return false;
    // Checked before the resize, so a size field in the file cannot ask for more than
    // kMaxFormatBytes.
    if (format.size < 16 || format.size > kMaxFormatBytes || format.End() > fileSize_) return false;
    format_.resize(format.size);
    if (file_.Read(format_.data(), format.size) != int64_t(format.size)) return false;

    // info_ and streamIndex_ are set after the last check, so a refused stream leaves them
    // untouched and the caller can try the next one.
    info_.type = Le32(h);
    info_.handler = Le32(h + 4);
    info_.flags = Le32(h + 8);
    info_.priority = Le16(h + 12);
    info_.language = Le16(h + 14);
    info_.initialFrames = Le32(h + 16);
    info_.scale = Le32(h + 20);
    info_.rate = Le32(h + 24);
    info_.start = Le32(h + 28);
    info_.length = Le32(h + 32);
    info_.suggestedBufferSize = Le32(h + 36);
    info_.quality = Le32(h + 40);
    info_.sampleSize = Le32(h + 44);
    streamIndex_ = streamIndex;
    return true;
}

// Appends chunks in file order, which keeps streamOffset rising as ReadBytes needs. Record lists
// are entered one level deep, so nesting in the file cannot drive the recursion further.
void AviAudioStream::CollectData(const RiffChunk& list, int depth) {
    RiffChunk chunk;
    while (file_.Position() < list.End() && file_.Descend(chunk, &list, RiffFile::Find::Any)) {
        if (chunk.id == kListId) {
            if (chunk.formType == kRecordList && depth == 0) CollectData(chunk, depth + 1);
        } else if (IsStreamChunk(chunk.id, streamIndex_) && chunk.size > 0) {
            // A recording cut short keeps what reached the disk.
            const int64_t available = std::max<int64_t>(0, fileSize_ - chunk.dataOffset);
            // With data at 1000, a file of 1600 bytes and a chunk size of 1000, the segment gets
            // 600 bytes and the walk of this list stops.
            const auto size = uint32_t(std::min<int64_t>(chunk.size, available));
            if (size > 0) segments_.push_back({chunk.dataOffset, totalBytes_, size});
            totalBytes_ += size;
            if (size < chunk.size) return;
        }
        if (!file_.Ascend(chunk)) return;
    }
}

int64_t AviAudioStream::SampleCount() const {
    if (info_.sampleSize == 0) return int64_t(segments_.size());
    // A trailing part of a sample is not counted: 1001 bytes of 4-byte samples give 250.
    return totalBytes_ / info_.sampleSize;
}

bool AviAudioStream::ReadBytes(int64_t streamOffset, uint8_t* out, int64_t bytes) {
    // Finds the first segment that starts after the offset; the one before it holds the offset.
    // With segments at 0, 600 and 900, offset 700 finds 900 and steps back to 600.
    auto it = std::upper_bound(
        segments_.begin(), segments_.end(), streamOffset,
        [](int64_t offset, const Segment& segment) { return offset < segment.streamOffset; });
    if (it == segments_.begin()) return false;
    --it;
    while (bytes > 0 && it != segments_.end()) {
        // Zero after the first round, because the segments join without gaps in the stream.
        const int64_t skip = streamOffset - it->streamOffset;
        const int64_t take = std::min<int64_t>(bytes, int64_t(it->size) - skip);
        if (file_.Seek(it->fileOffset + skip, RiffFile::Origin::Begin) < 0) return false;
        if (file_.Read(out, take) != take) return false;
        out += take;
        bytes -= take;
        streamOffset += take;
        ++it;
    }
    return bytes == 0;
}

bool AviAudioStream::Read(int64_t start, int64_t count, void* buffer, int64_t capacity,
                          int64_t& bytesRead, int64_t& samplesRead) {
    bytesRead = samplesRead = 0;
    if (!IsOpen() || start < 0 || count < 0 || capacity < 0 || buffer == nullptr) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    if (info_.sampleSize == 0) {
        // Every chunk is one sample.
        for (int64_t i = start; i < int64_t(segments_.size()) && samplesRead < count; ++i) {
            const Segment& segment = segments_[size_t(i)];
            // Chunks are not split. If the first one is larger than the buffer, the call succeeds
            // with zero samples, so a caller that loops must stop on that.
            if (bytesRead + segment.size > capacity) break;
            if (!ReadBytes(segment.streamOffset, out + bytesRead, segment.size)) return false;
            bytesRead += segment.size;
            ++samplesRead;
        }
        return true;
    }
    const int64_t sampleSize = info_.sampleSize;
    const int64_t available = SampleCount() - start;
    if (available <= 0) return true;
    // With 10 samples wanted, 6 left and 18 bytes of room at 4 bytes each, this gives 4, so no
    // sample is cut.
    const int64_t samples = std::min({count, available, capacity / sampleSize});
    if (samples <= 0) return true;
    if (!ReadBytes(start * sampleSize, out, samples * sampleSize)) return false;
    bytesRead = samples * sampleSize;
    samplesRead = samples;
    return true;
}

}  // namespace mmsystem
