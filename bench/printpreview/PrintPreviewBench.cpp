// Milliseconds for the print preview to show a text and lay all of it out, by the text's
// length: text without a single blank or any other place to break (a dump of hex) beside lines of
// words of the same length. Both should grow with the length alone.
#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include "common/widgets/frmPrintPreview.h"

namespace {

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "printpreview_bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

QString WithoutBlanks(qsizetype characters) {
    QString text;
    text.reserve(characters);
    while (text.size() < characters) text += QStringLiteral("0123456789abcdef");
    return text.left(characters);
}

QString Lines(qsizetype characters) {
    QString text;
    text.reserve(characters + 80);
    while (text.size() < characters) text += QStringLiteral("12:00:01.23  Played cart 1234 on split 2 at 0.0 s\n");
    return text.left(characters);
}

void Show(benchmark::State& state, const QString& text) {
    EnsureApplication();
    for (auto _ : state) {
        frmPrintPreview preview;
        bool floating = false;
        preview.DisplayText(text, QString(), frmPrintPreview::Modeless, floating);
        // Wrapped at the box's width, every line laid out, as scrolling to the end does.
        QCoreApplication::processEvents();
        QTextDocument* document = preview.Box()->document();
        document->setTextWidth(preview.Box()->viewport()->width());
        benchmark::DoNotOptimize(document->documentLayout()->blockBoundingRect(document->lastBlock()));
        preview.close();
    }
    state.SetBytesProcessed(state.iterations() * text.size());
    state.SetComplexityN(state.range(0));
}

void TextWithoutBlanks(benchmark::State& state) { Show(state, WithoutBlanks(state.range(0))); }
void TextInLines(benchmark::State& state) { Show(state, Lines(state.range(0))); }

BENCHMARK(TextWithoutBlanks)->RangeMultiplier(4)->Range(64 << 10, 1 << 20)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(TextInLines)->RangeMultiplier(4)->Range(64 << 10, 1 << 20)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
