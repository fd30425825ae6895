/*
 * Cart commands are run against a real store on disk, and the tests then look at the result code,
 * the carts, the files and, for refused lines, the log. SetUp saves carts 100 and 150, a test
 * sends its lines through Run, and Cart reads a cart back as "title|audio". Lines that must change
 * nothing are checked by comparing a Snapshot of the store from before and after. The audio is
 * made by Wave from a readable word, so a cart's content can be written straight into an
 * expectation. Within a test, later lines often build on what earlier ones left, so their order
 * matters.
 */
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QtEndian>
#include <functional>

#include "network/tests/CommandFixture.h"

namespace {

using CP = cCommandProcessor;
constexpr qint32 kSuccess = ICommandProcessor::Success;

// A small WAVE file: its samples are the bytes of the text.
QByteArray Wave(const QByteArray& samples) {
    // The sixteen bytes describe plain PCM: format 1, one channel, 8000 samples a second, 8000
    // bytes a second, one byte a frame and 8 bits a sample. The byte rate follows from the others,
    // so it has to change with them.
    QByteArray fmt(16, '\0');
    qToLittleEndian<quint16>(1, fmt.data());
    qToLittleEndian<quint16>(1, fmt.data() + 2);
    qToLittleEndian<quint32>(8000, fmt.data() + 4);
    qToLittleEndian<quint32>(8000, fmt.data() + 8);
    qToLittleEndian<quint16>(1, fmt.data() + 12);
    qToLittleEndian<quint16>(8, fmt.data() + 14);
    // The length 4 is passed because the text contains zero bytes; without it the array would end
    // at the first of them.
    QByteArray body = QByteArray("WAVEfmt ") + QByteArray("\x10\0\0\0", 4) + fmt + "data";
    char length[4];
    qToLittleEndian<quint32>(samples.size(), length);
    body.append(length, 4).append(samples);
    // RIFF chunks are padded to an even size, but the length written before the samples leaves the
    // pad byte out. "jingle" needs none, "x" gets one.
    if (samples.size() & 1) body.append('\0');
    // The outer length counts what follows it, pad byte included. For "jingle" that is 36 + 6 =
    // 42, and the file has 50 bytes with the samples starting at 44.
    qToLittleEndian<quint32>(body.size(), length);
    return QByteArray("RIFF") + QByteArray(length, 4) + body;
}

class CartrixTest : public CommandFixture {
protected:
    void SetUp() override {
        CommandFixture::SetUp();
        // A borrowed pointer: cartStore_ stays the owner, so store_ is not to be deleted here.
        store_ = cartStore_.get();
        ASSERT_TRUE(SaveCart("100", "Jingle", "jingle"));
        ASSERT_TRUE(SaveCart("150", "Advert", "advert"));
    }

    QString In(const QString& name) const { return Root() + "/in/" + name; }
    QString Exports() const { return processor_->ExportFolder(); }

    bool WriteFile(const QString& path, const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // A short write counts as failure. The file closes when the function returns, so its bytes
        // are on disk before a command reads them.
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    bool SaveCart(const QString& cart, const QString& title, const QByteArray& samples) {
        // One scratch file is overwritten for each cart, so this relies on SaveItem having taken
        // its own copy of the audio when it returns.
        const QString scratch = In("scratch.wav");
        if (!WriteFile(scratch, Wave(samples))) return false;
        HDItem item;
        item.SetTitle(title);
        item.SetFileType(2);
        item.SetAudioFile(scratch);
        return store_->SaveItem(cart, item, HDItem::PartAll, 1);
    }

    // The cart's title and audio as a reader finds them; empty for no cart.
    QString Cart(const QString& cart) const {
        const HDItemPtr item = store_->ReadItem(cart, 3);
        if (!item) return QString();
        // The first 44 bytes are the header as Wave lays it out. The tests read back only words of
        // even length here, so no pad byte gets into the comparison.
        return item->Title() + "|" + QString::fromLatin1(Read(item->AudioFile()).mid(44));
    }

    // Every file of the store with its contents.
    QMap<QString, QByteArray> Snapshot() const {
        QMap<QString, QByteArray> files;
        // Hidden files are included so that leftovers with a leading dot are noticed as well.
        QDirIterator it(StoreRoot(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Lock files are left out: they say nothing about the content of a cart, and one that
            // appeared during a command would look like a change.
            if (!path.endsWith(".lock")) files[path.mid(StoreRoot().size())] = Read(path);
        }
        return files;
    }

    PlaySysAudio* store_ = nullptr;
};

// Lines that are refused change nothing in the store and say why.
TEST_F(CartrixTest, RefusedLinesLeaveTheStoreAsItWas) {
    // With 200 to 299 filled, a copy into that range finds no free cart, which one of the cases
    // needs.
    for (int n = 200; n <= 299; ++n) ASSERT_TRUE(SaveCart(QString::number(n), "Full", "x"));
    ASSERT_TRUE(WriteFile(In("empty.wav"), ""));
    ASSERT_TRUE(WriteFile(In("a.txt"), "not audio"));
    struct Case {
        QString line;
        QString logged;  // empty: no line beyond the start and end lines
    };
    // Cases whose only message is the end line with 'Fail' have well-formed arguments and fail
    // later, such as copying from cart 101, which does not exist. The two lines with a.txt show
    // the difference: with 300 the import itself fails, with x the start cart is already refused.
    const Case cases[] = {
        {"CARTRIX COPY ", "Failed - missing: 'Reference1[,Reference2][,Reference3][,Reference4]'"},
        {"CARTRIX COPY 100", "Failed - missing: 'Cart,StartCart[,EndCart]'"},
        {"CART MOVE 100x,200", "Failed - Invalid Cart Reference: 100x"},
        {"CARTS COPY 100,0", "Failed - Invalid Start Cart for Range: 0"},
        {"AUDIO COPY 100, 100", "Failed - Source and Destination cannot be the same"},
        {"CARTRIX COPY 100,200,299", "Failed - No empty carts between 200 and 299"},
        {"CARTRIX MOVE 100,200,abc", "Failed - Invalid End Cart For Range: abc"},
        {"CARTRIX COPY 101,300", "Finish ProcessMacroInternal - Result:'Fail'"},
        {"CARTRIX DELETE 100001", "Failed - Invalid Cart Reference: 100001"},
        {"CARTRIX DELETE 101", "Finish ProcessMacroInternal - Result:'Fail'"},
        {"CARTRIX PLAY 100", "Failed - Live Commands disabled in this product"},
        {"CARTRIX IMPORTFILE " + In("a.wav"), "Failed - missing: 'Filename,StartCart[,EndCart][,Delete][,NormalisePercent]'"},
        {"CARTRIX IMPORTFILE " + In("missing.wav") + ",300", "Failed - invalid file - '" + In("missing.wav") + "'"},
        {"CARTRIX IMPORTFILE " + In("empty.wav") + ",300", "Failed - invalid file - '" + In("empty.wav") + "'"},
        {"CARTRIX IMPORTFILE " + In("a.txt") + ",300", "Finish ProcessMacroInternal - Result:'Fail'"},
        {"CARTRIX IMPORTFILE " + In("a.txt") + ",x", "Failed - Invalid Start Cart Reference: x"},
        {"CARTRIX EXPORT 100", "Failed - missing: 'Cart,Filename[,Delete]'"},
        {"CARTRIX EXPORT 100,../x.wav", "Failed - invalid export path: ../x.wav"},
        {"CARTRIX EXPORT 100," + Root() + "/x.wav", "Failed - invalid export path: " + Root() + "/x.wav"},
        {"CARTRIX EXPORTRANGE 1,2", "Failed - missing: '<StartCartNumber>,<EndCartNumber>,<Path>[,FilenameFormat][,Newer]'"},
        {"CARTRIX EXPORTRANGE 1,y,out", "Failed - Invalid End Cart Reference: y"},
        {"CARTRIX FROB 1", "Finish ProcessMacroInternal - Result:'Fail'"},
    };
    // Taken once, after the store is filled, so every case is held against the same state.
    const auto before = Snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // Without this, a message from an earlier case could satisfy the check.
        ClearLog();
        EXPECT_EQ(Run(c.line), CP::Fail);
        EXPECT_TRUE(Logged(c.logged)) << LogLines().join("\n").toStdString();
        EXPECT_TRUE(Snapshot() == before);
    }
    // The snapshot covers only the store, so files outside it are checked separately.
    EXPECT_FALSE(QFile::exists(Root() + "/x.wav"));
    EXPECT_TRUE(QFile::exists(In("a.txt")));
}

TEST_F(CartrixTest, CopyMoveAndDeleteWorkOnTheCartsOnDisk) {
    struct Case {
        QString line;
        QStringList carts;  // cart=title|audio afterwards
    };
    // The cases run in order on one store. Cart 200 is full when 150 is copied to 200,200, and it
    // is overwritten; the next copy, to 200,299, therefore goes to the first free cart, 201.
    // Moving 150 onto 100 replaces the jingle, so the move to 1500 carries the advert.
    const Case cases[] = {
        {"CARTRIX COPY 100,200", {"100=Jingle|jingle", "200=Jingle|jingle"}},
        {"CARTRIX COPY 150,200,200", {"150=Advert|advert", "200=Advert|advert"}},
        {"CARTRIX COPY 100,200,299", {"200=Advert|advert", "201=Jingle|jingle"}},
        {"CART MOVE 150,100", {"150=", "100=Advert|advert"}},
        {"CARTRIX MOVE 100,1500", {"100=", "1500=Advert|advert"}},
        {"CARTRIX DELETE 201", {"201="}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(Run(c.line), kSuccess);
        for (const QString& expected : c.carts) {
            const QString cart = expected.section('=', 0, 0);
            // An expectation such as "150=" has nothing after the sign, which equals what Cart
            // returns when there is no cart.
            EXPECT_EQ(Cart(cart), expected.section('=', 1)) << cart.toStdString();
        }
    }
    // Cart only shows that no item can be read. This makes sure that no file starting with the
    // number stayed behind either.
    EXPECT_EQ(QDir(StoreRoot() + "/1-1000").entryList({"201*"}, QDir::Files), QStringList());
    EXPECT_EQ(QDir(StoreRoot() + "/1-1000").entryList({"150*"}, QDir::Files), QStringList());
}

TEST_F(CartrixTest, AudioFilesAreImportedIntoCarts) {
    ASSERT_TRUE(WriteFile(In("news, late.wav"), Wave("news")));
    ASSERT_TRUE(WriteFile(In("keep.WAV"), Wave("keep")));
    // The store's converter (the audio file library's, installed by the program) is given
    // the percentage; this one only copies the audio and notes what it was asked.
    QList<PlaySysAudio::AudioImport> asked;
    store_->SetAudioConverter([&](const PlaySysAudio::AudioImport& request, PlaySysAudio::AudioImported& result) {
        asked.append(request);
        result.format = request.format;
        result.seconds = 1;
        return QFile::copy(request.source, request.target);
    });
    store_->Settings()->SetNormalisePercent(70);
    // The quotes keep the comma in the file name from ending the first argument. The title comes
    // from the file name without its suffix, and "delete" is accepted in small letters.
    EXPECT_EQ(Run("CARTRIX IMPORTFILE \"" + In("news, late.wav") + "\",300,399,delete,90"), kSuccess);
    EXPECT_EQ(Cart("300"), "news, late|news");
    EXPECT_FALSE(QFile::exists(In("news, late.wav")));
    EXPECT_EQ(Run("CARTRIX IMPORTFILE " + In("keep.WAV") + ",301"), kSuccess);
    // Fatal on purpose, because the lines below index into the list.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].normalisePercent, 90);
    EXPECT_EQ(asked[1].normalisePercent, 70) << "without a percentage the store's own";
    EXPECT_EQ(asked[1].lengthMs, -1);
    // Without a converter nothing can normalise: the import is refused, not done unchanged.
    store_->SetAudioConverter(nullptr);
    // The empty field holds the place of Delete, so that 50 is read as the percentage.
    EXPECT_EQ(Run("CARTRIX IMPORTFILE " + In("keep.WAV") + ",302,302,,50"), CP::Fail);
    EXPECT_EQ(Cart("302"), QString());
    // No percentage is given, so this import goes through without a converter. Cart 100 is taken,
    // so the range 100 to 101 leads to 101; the line after it names only 100 and replaces the
    // jingle there.
    EXPECT_EQ(Run("CARTRIX IMPORTFILE " + In("keep.WAV") + ",100,101"), kSuccess);
    EXPECT_EQ(Cart("101"), "keep|keep");
    EXPECT_EQ(Run("CARTRIX IMPORTFILE " + In("keep.WAV") + ",100"), kSuccess);
    EXPECT_EQ(Cart("100"), "keep|keep");
    EXPECT_TRUE(QFile::exists(In("keep.WAV")));
}

// DELETE takes away the file that was imported and nothing else: not a link's target, not the
// link, not a file of a line a remote client sent.
TEST_F(CartrixTest, DeleteRemovesOnlyTheRegularFileJustImported) {
    store_->SetAudioConverter([&](const PlaySysAudio::AudioImport& request, PlaySysAudio::AudioImported& result) {
        result.format = request.format;
        result.seconds = 1;
        return QFile::copy(request.source, request.target);
    });
    ASSERT_TRUE(WriteFile(In("elsewhere.wav"), Wave("kept")));
    ASSERT_TRUE(QFile::link(In("elsewhere.wav"), In("link.wav")));
    EXPECT_EQ(Run("CARTRIX IMPORTFILE " + In("link.wav") + ",303,DELETE"), CP::Fail);
    // QFile::exists follows links and would speak for the target, so the link itself is asked for.
    EXPECT_TRUE(QFileInfo(In("link.wav")).isSymLink());
    EXPECT_TRUE(QFile::exists(In("elsewhere.wav")));

    // Remote macros are switched on first, so that the failure below comes from the line and not
    // from the switch.
    processor_->SetRemoteMacrosAllowed([] { return true; });
    EXPECT_EQ(processor_->ProcessRemoteMacro("127.0.1.1", "CARTRIX IMPORTFILE " + In("elsewhere.wav") + ",304,DELETE"),
              CP::Fail);
    EXPECT_EQ(Cart("304"), QString());
    EXPECT_TRUE(QFile::exists(In("elsewhere.wav")));

    // The same file with the same option succeeds when the line is local, so the refusals above
    // were not about its content.
    EXPECT_EQ(Run("CARTRIX IMPORTFILE " + In("elsewhere.wav") + ",305,DELETE"), kSuccess);
    EXPECT_EQ(Cart("305"), "elsewhere|kept");
    EXPECT_FALSE(QFile::exists(In("elsewhere.wav")));
}

TEST_F(CartrixTest, CartsAreExportedIntoTheExportFolderOnly) {
    EXPECT_EQ(Run("AUDIO EXPORT 100,\"a, b.wav\""), kSuccess);
    EXPECT_EQ(Read(Exports() + "/a, b.wav"), Wave("jingle"));
    EXPECT_EQ(Run("AUDIO EXPORTFILE 150,sub/advert.zip,DELETE"), kSuccess);
    // Zip archives begin with "PK", so the suffix of the target chose the format. The folder "sub"
    // was made along the way.
    EXPECT_TRUE(Read(Exports() + "/sub/advert.zip").startsWith("PK"));
    EXPECT_EQ(Run("AUDIO EXPORT 999,x.wav"), CP::Fail);
    // A failed export must not leave an empty target behind.
    EXPECT_FALSE(QFile::exists(Exports() + "/x.wav"));
}

TEST_F(CartrixTest, RangesAreExportedByTheirNamesWithTheirInformation) {
    // Cart 120 has a record but its audio went.
    ASSERT_TRUE(SaveCart("120", "Lost", "lost"));
    ASSERT_TRUE(QFile::remove(store_->AudioPath("120", -1)));
    // The run succeeds although cart 120 has no audio; that cart is passed over and does not stop
    // the rest. <REF> and <TITLE> are filled in per cart, giving "100 Jingle.wav".
    EXPECT_EQ(Run("CARTRIX EXPORTRANGE 1,199,\"out\",\"<REF> <TITLE>\""), kSuccess);
    EXPECT_EQ(QDir(Exports() + "/out").entryList(QDir::Files),
              QStringList({"100 Jingle.wav", "150 Advert.wav"}));
    HDItem info;
    // The title and number are read from the exported file itself, so they travel with it when it
    // leaves the store.
    ASSERT_TRUE(info.ReadInfoFromFile(Exports() + "/out/150 Advert.wav"));
    EXPECT_EQ(info.Title(), "Advert");
    EXPECT_EQ(info.HDReference(), "150");

    EXPECT_EQ(Run("CARTRIX EXPORTRANGETRANSPORT 100,150,zips"), kSuccess);
    EXPECT_EQ(QDir(Exports() + "/zips").entryList(QDir::Files), QStringList({"100.zip", "150.zip"}));

    // A target newer than the cart's audio is kept; carts older than the hours are passed over.
    const QString target = Exports() + "/out/100 Jingle.wav";
    // Written after cart 100 was saved, so it is the newer of the two, and NEWER has to leave it
    // alone.
    ASSERT_TRUE(WriteFile(target, "operator's copy"));
    EXPECT_EQ(Run("CARTRIX EXPORTRANGE 100,100,out,<REF> <TITLE>,NEWER"), kSuccess);
    EXPECT_EQ(Read(target), "operator's copy");
    // Two days on, the carts saved a moment ago are about 48 hours old and past the limit of 24.
    // The two empty fields in the next line stand for the name format and NEWER.
    Clock::SetTestTime(QDateTime::currentDateTime().addDays(2));
    EXPECT_EQ(Run("CARTRIX EXPORTRANGE 100,199,later,,,24"), kSuccess);
    // Either no folder or an empty one is accepted.
    EXPECT_FALSE(QDir(Exports() + "/later").exists() &&
                 !QDir(Exports() + "/later").entryList(QDir::Files).isEmpty());
}

// A cart exported as an archive comes back whole; a damaged archive changes nothing.
TEST_F(CartrixTest, ArchivesCarryACartToAnotherNumber) {
    ASSERT_EQ(Run("CARTRIX EXPORT 150,advert.zip"), kSuccess);
    const QByteArray archive = Read(Exports() + "/advert.zip");
    ASSERT_TRUE(WriteFile(In("advert.ZIP"), archive));
    EXPECT_EQ(Run("CARTRIX IMPORTFILE " + In("advert.ZIP") + ",400"), kSuccess);
    // The title has its capital letter, so it came out of the archive and not from the file name,
    // as it does for a WAVE file.
    EXPECT_EQ(Cart("400"), "Advert|advert");

    QByteArray damaged = archive;
    // The search starts at the WAVE "data" mark to hit the samples and not a name stored earlier.
    // It finds them only if the archive holds the audio uncompressed; otherwise the position is -1
    // and the test stops below.
    const qsizetype at = damaged.indexOf("advert", damaged.indexOf("data"));
    ASSERT_GT(at, 0);
    // One changed byte keeps the archive's length and structure, so the import has to check the
    // content to notice it.
    damaged[at] = 'X';
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {{"damaged audio", damaged}, {"cut short", archive.left(archive.size() / 2)},
                 {"not a zip", "PK but nothing else"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile(In("bad.zip"), c.bytes));
        const auto before = Snapshot();
        // DELETE is given on purpose: a failed import has to keep its source file.
        EXPECT_EQ(Run("CARTRIX IMPORTFILE " + In("bad.zip") + ",500,DELETE"), CP::Fail);
        EXPECT_TRUE(Snapshot() == before);
        EXPECT_TRUE(QFile::exists(In("bad.zip")));
    }
}

}  // namespace
