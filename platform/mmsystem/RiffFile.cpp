/*
 * Moves through and writes RIFF files over a POSIX descriptor. The position is kept in the object
 * and handed to pread and pwrite, so the kernel's own file offset plays no part. Descend reads
 * headers from that position and describes the chunk it finds, and Ascend uses the description to
 * step past it. For writing, CreateChunk puts down a header with a provisional size, Write adds
 * the data, and Ascend goes back to fill in the real size, so nested chunks must be left from the
 * inside out.
 */
#include "platform/mmsystem/RiffFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace mmsystem {

namespace {

uint32_t LoadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace

RiffFile::~RiffFile() { Close(); }

bool RiffFile::Open(const std::string& path, Access access) {
    Close();
    int flags = O_CLOEXEC;
    switch (access) {
        case Access::Read:
            flags |= O_RDONLY;
            break;
        case Access::ReadWrite:
            flags |= O_RDWR;
            break;
        case Access::Create:
            flags |= O_RDWR | O_CREAT | O_TRUNC;
            break;
    }
    do {
        // A signal can interrupt open, and that case is tried again. The mode matters when Create
        // makes a new file; the umask narrows it.
        fd_ = ::open(path.c_str(), flags, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) return false;
    struct stat st {};
    // Positioned reads and a size from fstat need a regular file, so directories and pipes are
    // refused.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    writable_ = access != Access::Read;
    position_ = 0;
    return true;
}

bool RiffFile::Close() {
    if (fd_ < 0) return false;
    const int result = ::close(fd_);
    fd_ = -1;
    writable_ = false;
    position_ = 0;
    return result == 0;
}

// Reads exactly the bytes asked for or fails, and leaves position_ alone. Read, in contrast,
// accepts a short count at the end of the file.
bool RiffFile::ReadAt(int64_t offset, void* buffer, int64_t bytes) {
    auto* out = static_cast<uint8_t*>(buffer);
    while (bytes > 0) {
        const ssize_t got = ::pread(fd_, out, size_t(bytes), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        offset += got;
        bytes -= got;
    }
    return true;
}

bool RiffFile::WriteAt(int64_t offset, const void* buffer, int64_t bytes) {
    // The end of the write is tested before a byte goes out: at offset 0xFFFFFFFE one byte fits
    // and two do not.
    if (!writable_ || offset < 0 || offset + bytes > kMaxRiffFileBytes) return false;
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (bytes > 0) {
        const ssize_t put = ::pwrite(fd_, in, size_t(bytes), offset);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        in += put;
        offset += put;
        bytes -= put;
    }
    return true;
}

int64_t RiffFile::Read(void* buffer, int64_t bytes) {
    if (fd_ < 0 || bytes < 0 || (bytes > 0 && buffer == nullptr)) return -1;
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t total = 0;
    while (total < bytes) {
        const ssize_t got = ::pread(fd_, out + total, size_t(bytes - total), position_ + total);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        total += got;
    }
    // Moved after the loop, so a read error leaves the position where it was.
    position_ += total;
    return total;
}

int64_t RiffFile::Write(const void* buffer, int64_t bytes) {
    if (fd_ < 0 || bytes < 0 || (bytes > 0 && buffer == nullptr)) return -1;
    // On failure the position stays, though part of the data may already be in the file.
    if (!WriteAt(position_, buffer, bytes)) return -1;
    position_ += bytes;
    return bytes;
}

int64_t RiffFile::Size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
    return st.st_size;
}

int64_t RiffFile::Seek(int64_t offset, Origin origin) {
    if (fd_ < 0) return -1;
    int64_t base = 0;
    switch (origin) {
        case Origin::Begin:
            base = 0;
            break;
        case Origin::Current:
            base = position_;
            break;
        case Origin::End:
            base = Size();
            if (base < 0) return -1;
            break;
    }
    // A target past the end is accepted; Read then returns 0 and Descend finds nothing.
    const int64_t target = base + offset;
    if (target < 0) return -1;
    position_ = target;
    return position_;
}

bool RiffFile::Flush() { return fd_ >= 0; }

bool RiffFile::Descend(RiffChunk& chunk, const RiffChunk* parent, Find find) {
    if (fd_ < 0) return false;
    const int64_t fileSize = Size();
    if (fileSize < 0) return false;
    int64_t limit = fileSize;
    // In a file cut short the parent's stated end can lie past the end of the file, so the nearer
    // of the two counts.
    if (parent != nullptr && parent->End() < limit) limit = parent->End();

    int64_t pos = position_;
    while (pos >= 0 && pos + 8 <= limit) {
        uint8_t header[12];
        if (!ReadAt(pos, header, 8)) return false;
        const uint32_t id = LoadLE32(header);
        const uint32_t size = LoadLE32(header + 4);
        const bool isForm = id == kRiffId || id == kListId;
        uint32_t formType = 0;
        if (isForm) {
            // The size of a RIFF or LIST chunk includes its 4-byte form type, so a smaller size is
            // malformed.
            if (size < 4 || pos + 12 > limit || !ReadAt(pos + 8, header + 8, 4)) return false;
            formType = LoadLE32(header + 8);
        }
        bool match = false;
        switch (find) {
            case Find::Any:
                match = true;
                break;
            case Find::Chunk:
                match = id == chunk.id;
                break;
            case Find::Riff:
                match = id == kRiffId && formType == chunk.formType;
                break;
            case Find::List:
                match = id == kListId && formType == chunk.formType;
                break;
        }
        // A match is accepted before its end is compared with the limit, so a chunk that is cut
        // short is still reported. AviAudioStream relies on this and clamps the size itself.
        if (match) {
            chunk.id = id;
            chunk.size = size;
            chunk.formType = formType;
            chunk.dataOffset = pos + 8;
            chunk.created = false;
            // The position goes past the form type while dataOffset stays in front of it, because
            // the size counts from there.
            position_ = pos + (isForm ? 12 : 8);
            return true;
        }
        // An odd size is followed by a pad byte: a chunk at 100 with size 5 puts the next at 100 +
        // 8 + 5 + 1 = 114. The sum is 64 bits wide, so a large size cannot wrap it.
        const int64_t next = pos + 8 + int64_t(size) + (size & 1);
        if (next > limit) return false;
        pos = next;
    }
    return false;
}

bool RiffFile::Ascend(RiffChunk& chunk) {
    if (fd_ < 0) return false;
    if (!chunk.created) {
        position_ = chunk.End() + (chunk.size & 1);
        return true;
    }
    // With data at 20 and the position at 45, the length is 25, the pad byte goes to 45, the size
    // field at 16 gets 25 and the position ends at 46. The pad byte is not part of the size.
    const int64_t length = position_ - chunk.dataOffset;
    if (length < 0 || length > 0xFFFFFFFFll) return false;
    int64_t end = position_;
    if (length & 1) {
        const uint8_t pad = 0;
        if (!WriteAt(end, &pad, 1)) return false;
        ++end;
    }
    uint8_t size[4];
    StoreLE32(size, uint32_t(length));
    if (!WriteAt(chunk.dataOffset - 4, size, 4)) return false;
    chunk.size = uint32_t(length);
    // From here on the chunk counts as a found one, so a second Ascend moves past it and writes
    // nothing.
    chunk.created = false;
    position_ = end;
    return true;
}

bool RiffFile::CreateChunk(RiffChunk& chunk, Find kind) {
    if (fd_ < 0 || kind == Find::Any) return false;
    uint8_t header[12];
    int64_t bytes = 8;
    if (kind == Find::Chunk) {
        StoreLE32(header, chunk.id);
    } else {
        chunk.id = kind == Find::Riff ? kRiffId : kListId;
        StoreLE32(header, chunk.id);
        StoreLE32(header + 8, chunk.formType);
        bytes = 12;
    }
    StoreLE32(header + 4, chunk.size);
    if (!WriteAt(position_, header, bytes)) return false;
    // The form type lies inside the data, so a LIST with 10 bytes written after its header is
    // completed with size 14.
    chunk.dataOffset = position_ + 8;
    chunk.created = true;
    position_ += bytes;
    return true;
}

}  // namespace mmsystem
