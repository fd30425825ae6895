/*
 * Turns file bytes into lines of text and back. ReadLines passes whatever ReadBytes loaded through
 * SplitLines, and ReadLine pulls single bytes from a device; both end in DecodeLine, which picks
 * the encoding for one line at a time, so a file may mix the two. WriteFileAtomically takes ready
 * bytes, such as those from EncodeLines, and reports success once the new file has been renamed
 * into place.
 */
#include "platform/utility/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QStringDecoder>
#include <cerrno>

namespace TextFile {

namespace {

// 0x80..0x9F, the only range where Windows-1252 differs from Latin-1.
constexpr char16_t kHigh1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

bool IsAscii(QByteArrayView bytes) {
    for (const char c : bytes)
        if (static_cast<uchar>(c) >= 0x80) return false;
    return true;
}

bool WriteAll(int fd, QByteArrayView bytes) {
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            // A signal may interrupt write before it takes a byte; trying again loses nothing.
            if (errno == EINTR) continue;
            return false;
        }
        // write may take fewer bytes than asked, so the loop goes on with the rest.
        data += written;
        left -= written;
    }
    return true;
}

// Makes the rename itself durable. Some file systems cannot sync a folder; the new file is in
// place by then, so that is not a failure of the write.
void SyncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

QChar FromWindows1252(uchar byte) {
    if (byte >= 0x80 && byte <= 0x9F) return QChar(kHigh1252[byte - 0x80]);
    return QChar(byte);
}

QString DecodeLine(QByteArrayView bytes) {
    if (IsAscii(bytes)) return QString::fromLatin1(bytes);
    // Stateless makes a sequence cut off at the end an error instead of holding it for a next
    // call: a lone 0xE9 fails here and becomes U+00E9 below.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    text.resize(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        text[i] = FromWindows1252(static_cast<uchar>(bytes[i]));
    return text;
}

QStringList SplitLines(QByteArrayView bytes) {
    QStringList lines;
    QByteArray line;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        const bool ended = end >= 0;
        if (!ended) end = bytes.size();
        line = bytes.sliced(start, end - start).toByteArray();
        line.replace("\r", "");
        lines.append(DecodeLine(line));
        // "a\n" leaves start at the size and yields one line, while "a\n\n" yields "a" and an
        // empty line.
        start = ended ? end + 1 : end;
    }
    return lines;
}

QByteArray EncodeLines(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines) bytes += line.toUtf8() + "\r\n";
    return bytes;
}

bool ReadBytes(const QString& path, QByteArray& bytes, qint64 maxBytes) {
    bytes.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxBytes) return false;
    bytes = file.readAll();
    // The size is checked again because the file may have grown since, or have reported 0 as files
    // under /proc do.
    if (bytes.size() <= maxBytes && file.error() == QFileDevice::NoError) return true;
    bytes.clear();
    return false;
}

bool ReadLines(const QString& path, QStringList& lines, qint64 maxBytes) {
    QByteArray bytes;
    const bool read = ReadBytes(path, bytes, maxBytes);
    lines = SplitLines(bytes);
    return read;
}

LineRead ReadLine(QIODevice& device, qsizetype maxBytes, QString& line) {
    line.clear();
    QByteArray bytes;
    bool any = false;
    bool tooLong = false;
    char c = 0;
    while (device.getChar(&c)) {
        any = true;
        if (c == '\n') break;
        if (c == '\r' || tooLong) continue;
        // With maxBytes 3, "abc" passes and the fourth byte of "abcd" drops the line, so the
        // buffer never outgrows the limit.
        if (bytes.size() >= maxBytes) {
            tooLong = true;
            bytes.clear();
            continue;
        }
        bytes.append(c);
    }
    if (!any) return LineRead::End;
    if (tooLong) return LineRead::TooLong;
    line = DecodeLine(bytes);
    return LineRead::Line;
}

bool WriteFileAtomically(const QString& path, QByteArrayView bytes) {
    const QFileInfo info(path);
    if (info.fileName().isEmpty()) return false;
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    // rename replaces a file in one step only within one file system, hence the same folder.
    QByteArray temp = folder + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";

    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // exclusive, mode 0600
    if (fd < 0) return false;
    bool ok = true;
    struct stat old {};
    if (::stat(target.constData(), &old) == 0) ok = ::fchmod(fd, old.st_mode & 0777) == 0;
    // The data is flushed before the rename, or a crash could leave the name on an incomplete
    // file.
    ok = ok && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // close comes first in the test so that the descriptor is released even after a failure.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.constData(), target.constData()) == 0;
    if (!ok) {
        ::unlink(temp.constData());
        return false;
    }
    SyncFolder(folder);
    return true;
}

}  // namespace TextFile
