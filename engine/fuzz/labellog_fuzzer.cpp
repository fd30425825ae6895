// Arbitrary bytes as a label-layout source log, converted against an empty cart store.
#include <QBuffer>
#include <QByteArray>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/playout/PlaySysGeneral.h"
#include "engine/LabelLog.h"

namespace {
PlaySysAudio* g_store = nullptr;
}

// The variables are set before general is built and opened, so that they are in place for whatever
// its setup reads. The statics keep the directory and the store's owner alive for every later
// input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static QTemporaryDir root;
    qputenv("ORVANE_ROOT", root.path().toUtf8());
    qputenv("ORVANE_UNATTENDED", "1");
    static PlaySysGeneral general;
    general.Open(QStringLiteral("Fuzz"), PlaySysGeneral::GroupAll);
    general.LoadSettings(PlaySysGeneral::GroupCartStore);
    g_store = general.PlaySysAudio().get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer source(&bytes);
    source.open(QIODevice::ReadOnly);
    QByteArray out;
    QBuffer destination(&out);
    destination.open(QIODevice::WriteOnly);
    // Whatever the bytes hold, progress has to stay within 0 to 100; abort turns another value
    // into a crash that the fuzzer reports.
    LabelLog::ConvertLabelLogFile(source, destination, g_store, [](int progress) {
        if (progress < 0 || progress > 100) abort();
    });
    return 0;
}
