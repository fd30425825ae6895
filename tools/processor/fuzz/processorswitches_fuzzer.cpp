// Arbitrary bytes as the processor's command line, one argument per line: every command line
// is taken or refused with a reason, and what is taken holds a percentage the window holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QString>
#include <QStringList>

#include "tools/processor/ProcessorSwitches.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QStringList arguments =
        QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)).split(u'\n');
    processor::ProcessorSwitches switches;
    QString why;
    const bool taken = processor::ProcessorSwitches::Parse(arguments, switches, why);
    if (taken != why.isEmpty()) abort();
    if (taken && (switches.percent < 1 || switches.percent > 100)) abort();
    if (taken && switches.mono && switches.stereo) abort();
    return 0;
}
