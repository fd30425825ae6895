#pragma once
// A real cart store below a temporary root, on the profile the processor starts with, with
// carts made from sox-made tones; and a list and a host for running the batches in-process.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <functional>
#include <memory>

#include "tools/processor/CartBatches.h"
#include "platform/directory/HVDirectory.h"
#include "platform/playout/PlaySysGeneral.h"
#include "testsupport/ProcessStateGuard.h"
#include "testsupport/TempRoot.h"

class VectorList : public processor::ICartList {
public:
    QList<HDItemPtr> items;
    int Count() const override { return int(items.size()); }
    // An index outside 1 to Count() gives a null pointer, because QList::value falls back to a
    // default-made one.
    HDItemPtr Item(int index) const override { return items.value(index - 1); }
    // Needs an index from 1 to Count(), as removeAt has no fallback. The carts behind it move down
    // by one, so a loop counting upwards must not step on after a removal.
    void RemoveItem(int index) override { items.removeAt(index - 1); }
};

class RecordingHost : public processor::IBatchHost {
public:
    QString log;
    // Below zero the host asks for no stop; 0 asks for one from the start.
    int stopAfterCarts = -1;
    // Counts the calls of ProcessEvents. With stopAfterCarts at 2, StopRequested is false after
    // the first call and true from the second on.
    int carts = 0;
    // Called with each fragment before it is logged: a look at the cart mid-way.
    std::function<void(const QString&)> onLog;
    void AddToLog(const QString& text, bool endLine) override {
        // The callback runs before the text is added, so log still ends with the fragment before.
        // An empty std::function would throw if called, hence the test.
        if (onLog) onLog(text);
        log += text + (endLine ? "\n" : "");
    }
    void ProcessEvents() override { ++carts; }
    bool StopRequested() const override { return stopAfterCarts >= 0 && carts >= stopAfterCarts; }
    QStringList Lines() const { return log.split('\n', Qt::SkipEmptyParts); }
};

class ProcessorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        general_ = std::make_unique<PlaySysGeneral>();
        ASSERT_TRUE(general_->Open(QStringLiteral("Profile1"), PlaySysGeneral::GroupAll));
        ASSERT_TRUE(general_->LoadSettings(PlaySysGeneral::GroupCartStore));
        store_ = general_->PlaySysAudio();
        ASSERT_TRUE(store_ && store_->IsOpen());
    }

    // False when the program does not start, runs longer than 120 s, crashes or ends with a code
    // other than 0. The output is handed over before the exit code is looked at, so it is filled
    // after a failed run too.
    static bool Run(const QString& program, const QStringList& arguments, QByteArray* out = nullptr) {
        QProcess p;
        p.start(program, arguments);
        if (!p.waitForFinished(120000)) return false;
        if (out) *out = p.readAllStandardOutput();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    // A tone of `seconds` in a WAV file, `channels` channels at 44.1 kHz, at half scale.
    QString MakeTone(const QString& name, double seconds, int channels) {
        const QString path = root_.path() + "/" + name;
        // EXPECT and not ASSERT, since ASSERT can only be used in a function that returns void. A
        // gain of -6 dB is a factor of about 0.5.
        EXPECT_TRUE(Run("sox", {"-n", "-r", "44100", "-c", QString::number(channels), "-b", "16", path,
                                "synth", QString::number(seconds), "sine", "440", "gain", "-6"}));
        return path;
    }
    // Cart `cart` with the tone as its audio and markers placed in proportion to its length.
    void MakeCart(int cart, const QString& wav, double seconds) {
        ASSERT_TRUE(store_->ImportAudioFile(nullptr, QString::number(cart), wav, 4, 0));
        // The import makes the record; it is read back, changed in memory and saved again, as the
        // markers would otherwise stay in this item alone.
        HDItemPtr item = store_->ReadItem(QString::number(cart), HDItem::PartAll);
        ASSERT_TRUE(item);
        item->SetTitle(QStringLiteral("Tone %1").arg(cart));
        item->SetLength(float(seconds));
        item->SetAudioLength(1, float(seconds));
        item->SetAudioEnd(1, float(seconds));
        // Only the extro moves with the length: 10 s gives 9.5. The intro and hook marks are
        // fixed, so a tone needs more than 2.5 s to keep the extro behind the hook's end at 2.0.
        item->SetExtro(1, float(seconds - 0.5));
        item->SetIntroEnd(1, 1.0f);
        item->SetIntroStart(1, 0.5f);
        item->SetHookStart(1, 1.5f);
        item->SetHookEnd(1, 2.0f);
        ASSERT_TRUE(store_->SaveItem(QString::number(cart), *item, HDItem::PartAll));
    }
    // Returns -1 when ffprobe fails or prints no duration. codec and channels keep their old
    // values if their line is missing.
    static double ProbeSeconds(const QString& path, QString* codec = nullptr, int* channels = nullptr) {
        QByteArray out;
        if (!Run("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,channels:format=duration", "-of",
                             "default=nw=1", path},
                 &out))
            return -1;
        double seconds = -1;
        for (const QByteArray& line : out.split('\n')) {
            // mid(9) steps over "duration=", so "duration=9.52" gives 9.52.
            if (line.startsWith("duration=")) seconds = line.mid(9).toDouble();
            if (codec && line.startsWith("codec_name=")) *codec = QString::fromLatin1(line.mid(11));
            if (channels && line.startsWith("channels=")) *channels = line.mid(9).toInt();
        }
        return seconds;
    }
    // The folder is worked out from the path alone, so it is found even when the cart's audio of
    // type 2 is gone after a conversion.
    QString CartFolder(int cart) const {
        return QFileInfo(store_->AudioPath(QString::number(cart), 2)).absolutePath();
    }

    // Members go in reverse order: the store and the settings are released first, then the state
    // guard, and the temporary folder last.
    TempRoot root_;
    ProcessStateGuard state_;
    std::unique_ptr<PlaySysGeneral> general_;
    PlaySysAudioPtr store_;
};
