// Reading rich text files as the print preview reads the update notes: one long paragraph
// (time grows with its length only, a 1 MB paragraph well within a second) and a file of
// nothing but paragraph breaks (the document's blocks stay bounded).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTextDocument>

#include "common/widgets/RichTextFile.h"

namespace {

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "richtext_bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
}

// A paragraph of `bytes` characters, a bold word and an escaped character every so often.
QByteArray LongParagraph(qsizetype bytes) {
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 ";
    const QByteArray piece = "The quick brown fox jumps over the lazy dog, {\\b twice} and caf\\'e9. ";
    while (rtf.size() < bytes) rtf += piece;
    return rtf + "\\par}";
}

void LongParagraphRead(benchmark::State& state) {
    EnsureApplication();
    const QByteArray rtf = LongParagraph(state.range(0));
    for (auto _ : state) {
        QTextDocument document;
        if (!RichTextFile::Read(rtf, document)) state.SkipWithError("not read");
        benchmark::DoNotOptimize(document.characterCount());
    }
    state.SetBytesProcessed(state.iterations() * rtf.size());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(LongParagraphRead)->RangeMultiplier(4)->Range(16 << 10, 1 << 20)->Unit(benchmark::kMillisecond)->Complexity();

void ParagraphBreaksRead(benchmark::State& state) {
    EnsureApplication();
    QByteArray rtf = "{\\rtf1 ";
    for (int n = 0; n < state.range(0); ++n) rtf += "x\\par ";
    rtf += '}';
    for (auto _ : state) {
        QTextDocument document;
        if (!RichTextFile::Read(rtf, document)) state.SkipWithError("not read");
        benchmark::DoNotOptimize(document.blockCount());
        state.counters["blocks"] = document.blockCount();
    }
}
BENCHMARK(ParagraphBreaksRead)->Arg(100000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
