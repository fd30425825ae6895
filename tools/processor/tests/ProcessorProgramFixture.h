/*
 * Prepares a user, a cart store and a CSV list for the program, and afterwards reads what the
 * program left behind. SetUp puts the same tone into carts 1001 to 1020, and Arguments names the
 * user and the list that SetUp made. The program works on the store from outside, so a test waits
 * for its end before it calls LogText, CheckCart or Leftovers. The expected times all rest on the
 * factor 1.05 between a cart's extro and its target in the list.
 */
#pragma once
// cxprocessor4 started as a process on a real cart store of 20 carts of 10 s: the list, the
// program's arguments and the checks that a cart's record and audio belong together.
#include <QDirIterator>
#include <QFile>
#include <QTextStream>

#include "tools/processor/tests/ProcessorFixture.h"

namespace processor_program {

constexpr int kCarts = 20;
constexpr int kFirstCart = 1001;
constexpr double kSeconds = 10.0;
// Has to stay kSeconds less 0.5, which is where MakeCart puts the extro.
constexpr float kExtro = 9.5f;
// CheckCart leans on these values: type 4 marks a processed cart, one channel is expected, and 128
// kbit/s gives the file size.
const QString kMp3 = QStringLiteral("Type=4;Tag=85;Rate=44100;Channels=1;Bits=16;Kbps=128");

// A file that cannot be opened reads as an empty text, the same as an empty file.
inline QString ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace processor_program
using namespace processor_program;

class ProcessorProgramTest : public ProcessorFixture {
protected:
    void SetUp() override {
        // Comes first, because root_ and store_ are used below.
        ProcessorFixture::SetUp();
        HVDirectory directory;
        ASSERT_EQ(directory.OpenDirectory(true), HVDirectory::drOk);
        HVDirectory::ContactDetails details;
        details.LoginName = QStringLiteral("producer");
        details.Name = QStringLiteral("Pat Producer");
        // The range takes in the carts 1001 to 1020 made below.
        details.EditableCarts = {{1, 100000}};
        const ContactPtr contact = directory.AddContact(details, QStringLiteral("a long secret"));
        ASSERT_TRUE(contact);
        guid_ = contact->Guid();
        tone_ = MakeTone("tone.wav", kSeconds, 2);
        csv_ = root_.path() + "/carts.csv";
        QList<int> all;
        for (int c = kFirstCart; c < kFirstCart + kCarts; ++c) {
            MakeCart(c, tone_, kSeconds);
            all << c;
        }
        // Each cart's target is 5 % shorter than its extro.
        WriteList(all);
    }
    // The list of the carts not yet processed, as an operator finds it after a stop.
    void WriteList(const QList<int>& carts) {
        // Truncate lets a test call WriteList again and replace the list SetUp wrote.
        QFile csv(csv_);
        ASSERT_TRUE(csv.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Declared after csv, so it is destroyed first and flushes its text while the file is
        // still open.
        QTextStream out(&csv);
        out << "cart,length\r\n";
        // 9.5 / 1.05 is written as 9.048, so a row reads "1001,9.048".
        for (const int c : carts) out << c << ',' << QString::number(kExtro / 1.05, 'f', 3) << "\r\n";
    }
    QStringList Arguments() const {
        return {"/UserGuid=" + guid_, "/CSV=" + csv_, "/MONO", "/NORMALISE=90", "/STRETCH", "/CONVERT=" + kMp3, "/RUN"};
    }
    QString LogText() const {
        QString text;
        // Joins all log files of the folder in the order the directory gives them; without a log
        // the text is empty.
        QDirIterator it(store_->DataFolder() + "/Logs/Cartrix Processor", {"*.log"}, QDir::Files);
        while (it.hasNext()) text += ReadAll(it.next());
        return text;
    }
    QStringList Leftovers(const char* prefix) const {
        // QDir::Hidden is needed because names that begin with a dot are left out of a listing on
        // Unix otherwise.
        return QDir(CartFolder(kFirstCart)).entryList({QString::fromLatin1(prefix) + "*"}, QDir::Files | QDir::Hidden);
    }
    // The cart's record and audio belong together, before or after the batch; returns
    // whether it is processed.
    bool CheckCart(int cart, const char* when) {
        const QString n = QString::number(cart);
        const HDItemPtr item = store_->ReadItem(n, HDItem::PartAll);
        EXPECT_TRUE(item) << when << " cart " << cart;
        // EXPECT_TRUE lets the function run on, so a null item has to be turned away here.
        if (!item) return false;
        // One file exactly: a new 1001.mp3 beside an old 1001.wav would make two. The dot in the
        // pattern keeps 10010 out.
        const QStringList audio = QDir(CartFolder(cart)).entryList({n + ".*"}, QDir::Files);
        EXPECT_EQ(audio.size(), 1) << when << " cart " << cart << " " << audio.join(' ').toStdString();
        EXPECT_TRUE(item->Exists()) << when << " cart " << cart;
        QFile file(item->AudioFile());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << when;
        const QByteArray head = file.read(4);
        const bool processed = item->FileType() == 4;
        if (processed) {
            EXPECT_TRUE(item->AudioFile().endsWith(".mp3")) << when;
            // An MP3 file begins with an ID3 tag or with a frame whose first byte is 0xFF. Without
            // the cast a signed char would hold -1 and not match.
            EXPECT_TRUE(head.startsWith("ID3") || (!head.isEmpty() && uchar(head.at(0)) == 0xFF)) << when << " cart " << cart;
            EXPECT_EQ(item->AudioFormat().Channels(), 1) << when;
            // 10 s becomes 9.524 and the extro 9.048.
            EXPECT_NEAR(item->Length(), kSeconds / 1.05, 0.02) << when;
            EXPECT_NEAR(item->Extro(1), kExtro / 1.05, 0.02) << when;
            // 128 kbit/s: 16,000 bytes a second.
            EXPECT_NEAR(file.size() / 16000.0, item->AudioLength(1), 0.25) << when << " cart " << cart;
        } else {
            EXPECT_EQ(item->FileType(), 2) << when;
            EXPECT_EQ(head, QByteArray("RIFF")) << when << " cart " << cart;
            EXPECT_FLOAT_EQ(item->Length(), float(kSeconds)) << when;
            EXPECT_FLOAT_EQ(item->Extro(1), kExtro) << when;
            // 44100 samples of 2 channels and 2 bytes are 176,400 bytes a second; the WAV header
            // is far below the tolerance.
            EXPECT_NEAR(file.size() / 176400.0, kSeconds, 0.01) << when << " cart " << cart;
        }
        return processed;
    }
    QString guid_;
    QString csv_;
    QString tone_;
};

