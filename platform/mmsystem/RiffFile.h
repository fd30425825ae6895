#pragma once
#include <cstdint>
#include <string>

// Unbuffered file I/O with RIFF chunk navigation: find a chunk (descend), leave it (ascend),
// create one and complete its size and pad byte when it is left.
namespace mmsystem {

constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t FourCC(const char (&code)[5]) {
    return MakeFourCC(code[0], code[1], code[2], code[3]);
}

constexpr uint32_t kRiffId = FourCC("RIFF");
constexpr uint32_t kListId = FourCC("LIST");

// Every size in a RIFF file is 32 bits; a written file never grows beyond this.
constexpr int64_t kMaxRiffFileBytes = 0xFFFFFFFFll;

struct RiffChunk {
    uint32_t id = 0;
    uint32_t size = 0;       // data bytes; for RIFF and LIST chunks the form type included
    uint32_t formType = 0;   // RIFF and LIST chunks only
    int64_t dataOffset = 0;  // file offset of the data (of the form type for RIFF and LIST)
    bool created = false;    // made by CreateChunk: Ascend completes its size

    int64_t End() const { return dataOffset + size; }
};

class RiffFile {
public:
    enum class Access { Read, ReadWrite, Create };
    enum class Origin { Begin, Current, End };
    // What Descend looks for, and what CreateChunk writes.
    enum class Find { Any, Chunk, Riff, List };

    RiffFile() = default;
    ~RiffFile();
    RiffFile(const RiffFile&) = delete;
    RiffFile& operator=(const RiffFile&) = delete;

    // Create truncates or makes the file. False when the file cannot be opened.
    bool Open(const std::string& path, Access access);
    // False when the file was not open or closing it failed.
    bool Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Bytes read (0 at the end of the file), or -1.
    int64_t Read(void* buffer, int64_t bytes);
    // Bytes written, or -1: also when the file is read-only or would grow past 4 GiB.
    int64_t Write(const void* buffer, int64_t bytes);
    // The new position, or -1 (a position before the start of the file is refused).
    int64_t Seek(int64_t offset, Origin origin);
    int64_t Position() const { return position_; }
    int64_t Size() const;
    // Writes go straight to the system, so there is nothing to hand on; false when closed.
    bool Flush();

    // Reads the chunk header at the current position, or with Chunk, Riff or List searches
    // from there for the chunk with `chunk.id` (Chunk) or the RIFF or LIST chunk of form
    // `chunk.formType`, skipping the others. The search stays inside `parent` (inside the
    // file without one) and stops at a chunk that would end past it. On success `chunk`
    // describes the chunk and the position is at its data (after the form type of a RIFF or
    // LIST chunk); on failure the position is undefined.
    bool Descend(RiffChunk& chunk, const RiffChunk* parent, Find find);
    // Leaves a chunk: one made by CreateChunk gets its size from the current position, a pad
    // byte when that size is odd, and its size field patched; the position moves past the
    // chunk and its pad byte.
    bool Ascend(RiffChunk& chunk);
    // Writes a chunk header at the current position: `chunk.id` and `chunk.size` (Chunk), or
    // "RIFF" or "LIST" with `chunk.size` and `chunk.formType` (Riff, List).
    bool CreateChunk(RiffChunk& chunk, Find kind);

private:
    bool ReadAt(int64_t offset, void* buffer, int64_t bytes);
    bool WriteAt(int64_t offset, const void* buffer, int64_t bytes);

    int fd_ = -1;
    bool writable_ = false;
    int64_t position_ = 0;
};

}  // namespace mmsystem
