// Every procedure writes its Start and Finish lines through the debug log, so a line that its
// level filters out must cost next to nothing, and a written one no more than an append.
#include <benchmark/benchmark.h>

#include <QString>
#include <QTemporaryDir>

#include "platform/utility/GeneralUtilities.h"
#include "common/hvGeneral.h"

namespace {

// The process state of a program writing its debug files into a fresh folder.
class LogSetup {
public:
    explicit LogSetup(int level) {
        qputenv("ORVANE_ROOT", folder_.path().toUtf8());
        GeneralUtilities::AppInfo app;
        app.EXEName = QStringLiteral("OrvaneNet4");
        app.Title = app.EXEName;
        GeneralUtilities::SetApp(app);
        GeneralUtilities::SetDebugPath(folder_.path() + QStringLiteral("/logs/"));
        GeneralUtilities::SetDebugMode(level);
        hvGeneral::ResetDebugLogState();
    }
    ~LogSetup() { GeneralUtilities::SetDebugMode(0); }

private:
    QTemporaryDir folder_;
};

const QString kMessage = QStringLiteral("(1) Start BreakCueIndex:2:ForceSet:Yes:UpdateDisplay:No");

// One line at `lineLevel` with the process at `configured`.
void BM_DebugLine(benchmark::State& state, int configured, int lineLevel) {
    LogSetup setup(configured);
    for (auto _ : state) hvGeneral::DebugLog(kMessage, lineLevel, hvGeneral::hvNone);
}
BENCHMARK_CAPTURE(BM_DebugLine, filtered_out, hvGeneral::dbmNormal, hvGeneral::dbmMax);
BENCHMARK_CAPTURE(BM_DebugLine, logging_off, hvGeneral::dbmOff, hvGeneral::dbmNormal);
BENCHMARK_CAPTURE(BM_DebugLine, written, hvGeneral::dbmNormal, hvGeneral::dbmNormal);
// At level 10 each line also reads the process's memory figures.
BENCHMARK_CAPTURE(BM_DebugLine, written_with_memory_columns, hvGeneral::dbmMax, hvGeneral::dbmMax);

}  // namespace
