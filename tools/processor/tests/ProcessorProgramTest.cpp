// cxprocessor4 started as a process on a real cart store: the batch of the command line, and
// the same batch killed at random moments.
#include <signal.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextStream>
#include <QThread>

#include "DateTimeUtilities.h"
#include "ProcessorFixture.h"

namespace {

constexpr int kCarts = 20;
constexpr int kFirstCart = 1001;
constexpr double kSeconds = 10.0;
constexpr float kExtro = 9.5f;
const QString kMp3 = QStringLiteral("Type=4;Tag=85;Rate=44100;Channels=1;Bits=16;Kbps=128");

QString ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

class ProcessorProgramTest : public ProcessorFixture {
protected:
    void SetUp() override {
        ProcessorFixture::SetUp();
        HVDirectory directory;
        ASSERT_EQ(directory.OpenDirectory(true), HVDirectory::drOk);
        HVDirectory::ContactDetails details;
        details.LoginName = QStringLiteral("producer");
        details.Name = QStringLiteral("Pat Producer");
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
        QFile csv(csv_);
        ASSERT_TRUE(csv.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QTextStream out(&csv);
        out << "cart,length\r\n";
        for (const int c : carts) out << c << ',' << QString::number(kExtro / 1.05, 'f', 3) << "\r\n";
    }
    QStringList Arguments() const {
        return {"/UserGuid=" + guid_, "/CSV=" + csv_, "/MONO", "/NORMALISE=90", "/STRETCH", "/CONVERT=" + kMp3, "/RUN"};
    }
    QString LogText() const {
        QString text;
        QDirIterator it(store_->DataFolder() + "/Logs/Cartrix Processor", {"*.log"}, QDir::Files);
        while (it.hasNext()) text += ReadAll(it.next());
        return text;
    }
    QStringList Leftovers(const char* prefix) const {
        return QDir(CartFolder(kFirstCart)).entryList({QString::fromLatin1(prefix) + "*"}, QDir::Files | QDir::Hidden);
    }
    // The cart's record and audio belong together, before or after the batch; returns
    // whether it is processed.
    bool CheckCart(int cart, const char* when) {
        const QString n = QString::number(cart);
        const HDItemPtr item = store_->ReadItem(n, HDItem::PartAll);
        EXPECT_TRUE(item) << when << " cart " << cart;
        if (!item) return false;
        const QStringList audio = QDir(CartFolder(cart)).entryList({n + ".*"}, QDir::Files);
        EXPECT_EQ(audio.size(), 1) << when << " cart " << cart << " " << audio.join(' ').toStdString();
        EXPECT_TRUE(item->Exists()) << when << " cart " << cart;
        QFile file(item->AudioFile());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << when;
        const QByteArray head = file.read(4);
        const bool processed = item->FileType() == 4;
        if (processed) {
            EXPECT_TRUE(item->AudioFile().endsWith(".mp3")) << when;
            EXPECT_TRUE(head.startsWith("ID3") || (!head.isEmpty() && uchar(head.at(0)) == 0xFF)) << when << " cart " << cart;
            EXPECT_EQ(item->AudioFormat().Channels(), 1) << when;
            EXPECT_NEAR(item->Length(), kSeconds / 1.05, 0.02) << when;
            EXPECT_NEAR(item->Extro(1), kExtro / 1.05, 0.02) << when;
            // 128 kbit/s: 16,000 bytes a second.
            EXPECT_NEAR(file.size() / 16000.0, item->AudioLength(1), 0.25) << when << " cart " << cart;
        } else {
            EXPECT_EQ(item->FileType(), 2) << when;
            EXPECT_EQ(head, QByteArray("RIFF")) << when << " cart " << cart;
            EXPECT_FLOAT_EQ(item->Length(), float(kSeconds)) << when;
            EXPECT_FLOAT_EQ(item->Extro(1), kExtro) << when;
            EXPECT_NEAR(file.size() / 176400.0, kSeconds, 0.01) << when << " cart " << cart;
        }
        return processed;
    }
    QString guid_;
    QString csv_;
    QString tone_;
};

TEST_F(ProcessorProgramTest, CommandLineBatchConvertsEveryCartAndItsRecordAlike) {
    QProcess program;
    program.start(QStringLiteral(CXPROCESSOR4_PROGRAM), Arguments());
    ASSERT_TRUE(program.waitForFinished(240000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

    const QString log = LogText();
    for (int c = kFirstCart; c < kFirstCart + kCarts; ++c) {
        EXPECT_TRUE(CheckCart(c, "after")) << c;
        const HDItemPtr item = store_->ReadItem(QString::number(c), HDItem::PartAll);
        QString codec;
        int channels = 0;
        const double seconds = ProbeSeconds(item->AudioFile(), &codec, &channels);
        EXPECT_EQ(codec, "mp3") << c;
        EXPECT_EQ(channels, 1) << c;
        EXPECT_NEAR(seconds, kSeconds / 1.05, 0.1) << c;
        EXPECT_NEAR(item->AudioLength(1), kSeconds / 1.05, 0.01) << c;
        EXPECT_NEAR(item->IntroEnd(1), 1.0 / 1.05, 0.01) << c;
        EXPECT_NEAR(item->HookStart(1), 1.5 / 1.05, 0.01) << c;
        EXPECT_FALSE(QFile::exists(store_->AudioPath(QString::number(c), 2))) << c;
        EXPECT_TRUE(log.contains(QStringLiteral("Processing Cart : %1:Tone %1\r\n").arg(c))) << c;
    }
    const QString target = DateTimeUtilities::SecondsToText(QString::number(kExtro / 1.05, 'f', 3).toDouble(), 2);
    const QString line = "-->Converting to MONO, Normalising to 90%, Time Stretch/Shrink to " + target +
                         "Convert audio format, Done.";
    // The application log sums up a line that repeats within seconds ("... 14 more <line>").
    int lines = int(log.count(line + "\r\n"));
    const QRegularExpression summary("\\.\\.\\. ([0-9,]+) more " + QRegularExpression::escape(line) + "\r\n");
    for (auto it = summary.globalMatch(log); it.hasNext();) lines += it.next().captured(1).remove(',').toInt();
    EXPECT_GE(lines, kCarts) << log.toStdString();
    EXPECT_LE(lines, kCarts + 1) << "the summary may count the line it follows";
    EXPECT_TRUE(log.contains("Processing has completed, all carts processed.\r\n"));
    EXPECT_TRUE(Leftovers(".cxtemp-").isEmpty());
    EXPECT_TRUE(Leftovers(".stage-").isEmpty());
}

TEST_F(ProcessorProgramTest, KilledAtRandomMomentsEveryCartKeepsOldOrNewAudioWithItsRecord) {
    QRandomGenerator random(20261217);
    int kills = 0;
    int runs = 0;
    int mostStaged = 0;
    QElapsedTimer clock;
    while (kills < 100 && runs < 400) {
        ++runs;
        QList<int> remaining;
        for (int c = kFirstCart; c < kFirstCart + kCarts; ++c)
            if (store_->ReadItem(QString::number(c), HDItem::PartAll)->FileType() != 4) remaining << c;
        // A finished batch starts again on fresh carts.
        if (remaining.isEmpty())
            for (int c = kFirstCart; c < kFirstCart + kCarts; ++c) {
                MakeCart(c, tone_, kSeconds);
                remaining << c;
            }
        WriteList(remaining);
        QProcess program;
        program.start(QStringLiteral(CXPROCESSOR4_PROGRAM), Arguments());
        ASSERT_TRUE(program.waitForStarted());
        clock.start();
        const int delay = 30 + int(random.bounded(2500));
        if (!program.waitForFinished(delay)) {
            ::kill(pid_t(program.processId()), SIGKILL);
            program.waitForFinished();
            ++kills;
        }
        for (int c = kFirstCart; c < kFirstCart + kCarts; ++c) CheckCart(c, "after a kill");
        if (HasFailure()) {
            ADD_FAILURE() << "kill " << kills << " after " << delay << " ms";
            return;
        }
        // What killed runs leave: at most the working file of the last one, and the store's
        // own staging copies, which it removes once they are old.
        EXPECT_LE(Leftovers(".cxtemp-").size(), 1);
        mostStaged = std::max(mostStaged, int(Leftovers(".stage-").size()));
    }
    EXPECT_GE(kills, 100);
    // A run to the end afterwards finishes every cart and sweeps the working files.
    QList<int> remaining;
    for (int c = kFirstCart; c < kFirstCart + kCarts; ++c)
        if (store_->ReadItem(QString::number(c), HDItem::PartAll)->FileType() != 4) remaining << c;
    WriteList(remaining);
    QProcess last;
    last.start(QStringLiteral(CXPROCESSOR4_PROGRAM), Arguments());
    ASSERT_TRUE(last.waitForFinished(240000));
    EXPECT_EQ(last.exitCode(), remaining.isEmpty() ? 2 : 0);
    for (int c = kFirstCart; c < kFirstCart + kCarts; ++c) {
        EXPECT_TRUE(CheckCart(c, "at the end"));
        QString codec;
        EXPECT_NEAR(ProbeSeconds(store_->ReadItem(QString::number(c), HDItem::PartAll)->AudioFile(), &codec),
                    kSeconds / 1.05, 0.15);
        EXPECT_EQ(codec, "mp3");
    }
    EXPECT_TRUE(Leftovers(".cxtemp-").isEmpty());
    std::printf("%d runs, %d kills, at most %d staging copies left at once\n", runs, kills, mostStaged);
}
