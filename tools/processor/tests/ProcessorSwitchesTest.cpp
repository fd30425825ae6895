// The processor's command line: what it takes, and what it refuses with the reason.
#include <gtest/gtest.h>

#include "tools/processor/ProcessorSwitches.h"

using processor::ProcessorSwitches;

namespace {

// The mix of /csv, /run and /MONO shows that the case of a switch does not matter. The value
// begins after the first equals sign, so "/CONVERT=Type=4;Kbps=128" keeps "Type=4;Kbps=128" whole,
// and "090" is read as the decimal 90.
TEST(ProcessorSwitchesTest, TheWindowsChoicesAndTheCommonSwitchesAreTaken) {
    ProcessorSwitches s;
    QString why;
    ASSERT_TRUE(ProcessorSwitches::Parse({"/UserGuid={A}", "/profile=Demo", "/DEBUG=MAX", "/NOPREVCHECK",
                                          "/csv=carts.csv", "/MONO", "/NORMALISE=090", "/STRETCH",
                                          "/CONVERT=Type=4;Kbps=128", "/run"},
                                         s, why))
        << why.toStdString();
    EXPECT_TRUE(s.csvGiven && s.mono && !s.stereo && s.normalise && s.stretch && s.convertGiven && s.run);
    EXPECT_EQ(s.csv, "carts.csv");
    EXPECT_EQ(s.percent, 90);
    EXPECT_EQ(s.convert, "Type=4;Kbps=128");
    // Without a value the percentage is 100.
    ASSERT_TRUE(ProcessorSwitches::Parse({"/NORMALISE"}, s, why));
    EXPECT_EQ(s.percent, 100);
    // Both ends of the range belong to it; 0 and 101 are among the refused values below.
    for (const char* edge : {"/NORMALISE=1", "/NORMALISE=100"})
        EXPECT_TRUE(ProcessorSwitches::Parse({edge}, s, why)) << edge;
}

// Each row adds one mistake to a command line that is otherwise fine, and Parse has to return
// false and fill in the reason.
TEST(ProcessorSwitchesTest, WhatTheWindowWouldNotTakeIsRefusedWithTheReason) {
    struct Case {
        QStringList arguments;
        const char* reason;
    };
    // A row may hold just the beginning of its reason, because the check compares with startsWith;
    // the first row has the range spelled out. The last two rows are refused for the combination,
    // as each of their switches is fine alone.
    const Case cases[] = {
        {{"/NORMALISE=90%"}, "\"/NORMALISE=90%\" is no percentage to normalise to: /NORMALISE takes a whole "
                             "number from 1 to 100"},
        {{"/NORMALISE=abc"}, "\"/NORMALISE=abc\" is no percentage"},
        {{"/NORMALISE=-3"}, "\"/NORMALISE=-3\" is no percentage"},
        {{"/NORMALISE=0.5"}, "\"/NORMALISE=0.5\" is no percentage"},
        {{"/NORMALISE=0"}, "\"/NORMALISE=0\" is no percentage"},
        {{"/NORMALISE=101"}, "\"/NORMALISE=101\" is no percentage"},
        {{"/NORMALISE="}, "\"/NORMALISE=\" is no percentage"},
        {{"/NORMALIZE=90"}, "\"/NORMALIZE=90\" is no switch of this program; it knows /CSV=<file>, /MONO"},
        {{"/FOO=1"}, "\"/FOO=1\" is no switch of this program"},
        {{"carts.csv"}, "\"carts.csv\" is no switch of this program"},
        {{"/MONO=yes"}, "/MONO takes no value: \"/MONO=yes\""},
        {{"/CSV"}, "/CSV needs a value: /CSV=<file>"},
        {{"/NORMALISE=90", "/normalise=50"}, "/NORMALISE is given twice."},
        {{"/MONO", "/STEREO"}, "/MONO and /STEREO cannot both be given."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        ProcessorSwitches s;
        QString why;
        // /RUN comes first, so a good switch ahead of the bad one does not let the line through.
        EXPECT_FALSE(ProcessorSwitches::Parse(QStringList{"/RUN"} + c.arguments, s, why));
        EXPECT_TRUE(why.startsWith(QLatin1String(c.reason))) << why.toStdString();
    }
}

}  // namespace
