// Cart information written into WAVE files of every shape a writer leaves, and writers killed
// while they write it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <chrono>
#include <random>

#include "platform/audioengine/HDItem.h"
#include "platform/registry/tests/KillTest.h"
#include "platform/registry/ScratchSpace.h"
#include "platform/registry/StaleFiles.h"
#include "testsupport/TempRoot.h"

namespace {

// Writes the low byte first whatever the host's byte order, as RIFF sizes need: 44100 (0xAC44)
// becomes 44 AC 00 00.
QByteArray Le32(quint32 v) {
    QByteArray out(4, '\0');
    qToLittleEndian(v, out.data());
    return out;
}

// The bytes depend only on their position, and the i / 253 term breaks the 256-byte period that i
// * 13 alone would have, so audio that is shifted, cut or repeated does not compare equal.
QByteArray Audio(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) bytes[i] = char((i * 13 + i / 253) & 0xFF);
    return bytes;
}

// The size field counts the body without its pad byte: 1001 bytes of audio make 8 + 1001 + 1 =
// 1010 bytes in the file. With pad false the last byte is left out, as some writers do.
QByteArray Chunk(const char* id, const QByteArray& body, bool pad = true) {
    QByteArray out = QByteArray(id, 4) + Le32(quint32(body.size())) + body;
    if (pad && (body.size() & 1)) out += '\0';
    return out;
}

// "RIFF" with its size as given (or the true one), "WAVE" and a PCM format chunk.
QByteArray Wave(const QByteArray& chunks) {
    // Each Le32 of 0x00020001 and 0x00100004 packs two 16-bit fields, low half first: format 1
    // (PCM) with 2 channels, then 4 bytes a frame with 16 bits a sample. 44100 frames of 4 bytes
    // give the 176400 bytes a second.
    const QByteArray format =
        Chunk("fmt ", Le32(0x00020001) + Le32(44100) + Le32(176400) + Le32(0x00100004));
    const QByteArray body = "WAVE" + format + chunks;
    return "RIFF" + Le32(quint32(body.size())) + body;
}

// A file that cannot be opened reads as empty, which Chunks() then reports as not well-formed.
QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opening for writing truncates, so nothing of an earlier case stays in a path used again.
bool Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The chunks of a well-formed RIFF file by id, in order; empty when it is not well-formed.
QList<std::pair<QByteArray, QByteArray>> Chunks(const QByteArray& file) {
    QList<std::pair<QByteArray, QByteArray>> chunks;
    if (!file.startsWith("RIFF") ||
        qFromLittleEndian<quint32>(file.constData() + 4) != quint32(file.size() - 8))
        return {};
    // The chunks start after "RIFF", the size and "WAVE", 12 bytes in all.
    qint64 pos = 12;
    while (pos + 8 <= file.size()) {
        const qint64 length = qFromLittleEndian<quint32>(file.constData() + pos + 4);
        if (pos + 8 + length > file.size()) return {};
        chunks.append({file.mid(pos, 4), file.mid(pos + 8, length)});
        // An odd body is followed by a pad byte its length does not count, so 1001 bytes move the
        // position by 1010.
        pos += 8 + length + (length & 1);
    }
    // The walk must end exactly at the end of the file. A last odd chunk without its pad byte ends
    // one past it, and a cut header leaves bytes over; both give an empty list.
    return pos == file.size() ? chunks : QList<std::pair<QByteArray, QByteArray>>{};
}

// Only the title varies, so the title read back tells which write a file holds.
HDItem Cart(const QString& title) {
    HDItem item;
    item.SetHDReference(QStringLiteral("1234"));
    item.SetTitle(title);
    item.SetArtist(1, QStringLiteral("Artist"));
    return item;
}

// gtest builds a new fixture for each test, so no test sees the files of another.
class WaveInfoTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return root_.filePath(name); }
    TempRoot root_;
};

TEST_F(WaveInfoTest, EveryByteOfAudioStaysWhateverShapeTheDataChunkHas) {
    const QByteArray audio = Audio(1001);  // odd
    const QByteArray even = Audio(1000);
    const QByteArray list = Chunk("LIST", "INFOISFT" + Le32(4) + "Test");
    const QByteArray oldInfo = Chunk("ORVI", Cart("Old").Serialise().toUtf8());
    // Works on its own copy and changes only the size field, four bytes after the chunk's id; the
    // RIFF size stays true.
    const auto withDataSize = [](QByteArray wave, quint32 size) {
        const qsizetype at = wave.indexOf("data");
        qToLittleEndian(size, wave.data() + at + 4);
        return wave;
    };
    const struct {
        const char* name;
        QByteArray file;
        QByteArray audio;  // the data chunk's content afterwards; empty: the file is refused
        QByteArray list;   // another chunk that must stay, if any
    } cases[] = {
        {"even", Wave(Chunk("data", even)), even, {}},
        {"odd with its pad byte", Wave(Chunk("data", audio)), audio, {}},
        {"odd without its pad byte", Wave(Chunk("data", audio, false)), audio, {}},
        {"streamed (0xFFFFFFFF)", withDataSize(Wave(Chunk("data", even)), 0xFFFFFFFFu), even, {}},
        {"sized 0 before its audio", withDataSize(Wave(Chunk("data", even)), 0), even, {}},
        {"sized past the end", withDataSize(Wave(Chunk("data", audio, false)), 5000), audio, {}},
        {"empty data before a chunk", Wave(Chunk("data", {}) + list), QByteArray(), list},
        {"a chunk after the audio", Wave(Chunk("data", audio) + list), audio, list},
        {"information already inside", Wave(oldInfo + Chunk("data", audio) + list), audio, list},
        {"a chunk past the end",
         Wave(Chunk("data", audio) + QByteArray("LIST") + Le32(9999)),
         QByteArray(),
         {}},
        {"cut inside a chunk header", Wave(Chunk("data", even) + "LI"), QByteArray(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path("case.wav");
        ASSERT_TRUE(Write(path, c.file));
        // Both must be empty for a refusal: the case with an empty data chunk before a LIST has no
        // audio either, but its list marks it as one to be accepted.
        const bool refused = c.audio.isEmpty() && c.list.isEmpty();
        EXPECT_EQ(Cart("New").WriteInfoToFile(path), !refused);
        const QByteArray after = Read(path);
        if (refused) {
            EXPECT_EQ(after, c.file) << "a refused file is left as it was";
            continue;
        }
        // Chunks() insists on a true RIFF size and on pad bytes, so input without its pad byte or
        // with a wrong data size has to come out corrected.
        const auto chunks = Chunks(after);
        ASSERT_FALSE(chunks.isEmpty()) << "the new file is well-formed";
        QByteArrayList ids;
        for (const auto& [id, body] : chunks) ids << id;
        EXPECT_EQ(ids.count("data"), 1);
        // One also where the file came with an older ORVI chunk: the new one replaces it.
        EXPECT_EQ(ids.count("ORVI"), 1);
        EXPECT_EQ(ids.count("JUNK"), 0);
        for (const auto& [id, body] : chunks) {
            if (id == "data") {
                EXPECT_TRUE(body == c.audio) << "audio of " << body.size() << " bytes";
            }
            if (id == "LIST") {
                // The body is wrapped again because c.list holds the whole chunk with its header.
                EXPECT_EQ(Chunk("LIST", body), c.list);
            }
        }
        HDItem read;
        ASSERT_TRUE(read.ReadInfoFromFile(path));
        EXPECT_EQ(read.Title(), "New");
    }
}

TEST_F(WaveInfoTest, WritingTheSameInformationAgainKeepsTheFilesSize) {
    const QString path = Path("repeat.wav");
    ASSERT_TRUE(Write(path, Wave(Chunk("data", Audio(100000)))));
    const HDItem cart = Cart("Same every time");
    ASSERT_TRUE(cart.WriteInfoToFile(path));
    // Measured after the first write, since that one may add the chunk; the hundred after it must
    // not grow the file.
    const qint64 size = QFileInfo(path).size();
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(cart.WriteInfoToFile(path)) << i;
    EXPECT_EQ(QFileInfo(path).size(), size);
    // Hidden files are listed too, so a working copy left beside the file would fail this.
    EXPECT_EQ(QDir(root_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"repeat.wav"});
}

// A writer killed anywhere leaves the file with the old information or the new, its audio
// whole; the copies it was writing go with the next sweep once old.
TEST_F(WaveInfoTest, AKilledWriterLeavesTheOldFileOrTheNewOne) {
    const QString path = Path("killed.wav");
    const QByteArray audio = Audio(300001);
    ASSERT_TRUE(Write(path, Wave(Chunk("data", audio))));
    ASSERT_TRUE(Cart("T0").WriteInfoToFile(path));
    // The fixed seed gives the same row of delays in every run, though where a kill lands still
    // depends on the machine.
    std::mt19937 random(46);
    int last = 0;  // the highest version a writer finished
    for (int kill = 0; kill < 40; ++kill) {
        // Titles in this round start above base, so a version read back above it can only come
        // from this round's writer, and one equal to it means that none of its writes arrived.
        const int base = last;
        const auto delay = std::chrono::microseconds(random() % 3000);
        ASSERT_TRUE(KillTest::KillAfter(1, delay, [&](int n) {
            return Cart(QStringLiteral("T%1").arg(base + n + 1)).WriteInfoToFile(path);
        }));
        HDItem read;
        ASSERT_TRUE(read.ReadInfoFromFile(path)) << "after kill " << kill;
        // "T17" gives 17; a title without a number gives 0 and fails the check below.
        const int version = read.Title().mid(1).toInt();
        EXPECT_GT(version, base) << "after kill " << kill;
        last = std::max(last, version);
        const auto chunks = Chunks(Read(path));
        ASSERT_FALSE(chunks.isEmpty()) << "after kill " << kill;
        for (const auto& [id, body] : chunks)
            if (id == "data") {
                ASSERT_TRUE(body == audio) << "after kill " << kill;
            }
    }
    const QStringList left =
        QDir(root_.path()).entryList(QDir::Files | QDir::Hidden).filter(".killed.wav.");
    // The number depends on where the kills landed, so it is reported and not checked.
    RecordProperty("copies left", int(left.size()));
    for (const QString& name : left)
        ASSERT_TRUE(KillTest::SetAge(Path(name), StaleFiles::MaxAgeSeconds + 60));
    // Copies may lie in the scratch folder as well as beside the file, so both are aged past the
    // limit rather than waited for.
    const QString scratch = ScratchSpace::Folder();
    for (const QString& name : QDir(scratch).entryList(QDir::Files | QDir::Hidden))
        ASSERT_TRUE(KillTest::SetAge(scratch + "/" + name, StaleFiles::MaxAgeSeconds + 60));
    ScratchSpace::Sweep();
    EXPECT_EQ(QDir(root_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"killed.wav"});
    // Folders count here as well as files: the sweep has to leave the scratch folder empty.
    EXPECT_EQ(QDir(scratch).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

}  // namespace
