// The fuzz target's body run over protocol lines and their random mutations, so that every
// build checks what the fuzzer checks without a fuzzing compiler.
#include <gtest/gtest.h>

#include <random>

#include "network/fuzz/command_fuzzer.cpp"

namespace {

// A crash or abort in the target is what fails this test; the one expectation only proves that
// every seed ran in every round.
TEST(CommandFuzzTest, MutatedProtocolLinesNeverCrashTheHandlers) {
    // Static, so that the initialiser may keep pointers to them, as QCoreApplication does with
    // argc and argv.
    static int argc = 1;
    static char name[] = "network_tests";
    static char* args[] = {name, nullptr};
    char** argv = args;
    LLVMFuzzerInitialize(&argc, &argv);
    const QList<QByteArray> seeds = {
        "LOG PLAY 2014-04-11T08:15:00Z", "LOG CUE 2014-04-11T08:15:00Z,0", "LOG DUMP",
        "LOG EDITED", "CG PLAY 12", "CG DUMPALLCUED", "KILL", "DIS CG RG,40", "CART PLAY 1",
        "GET CG INS,5,401,7", "GET CG IN,INUSE", "GET LOG BLSR,2014-04-11T08:00:00Z,2014-04-11T09:00:00Z",
        "GET LOG BLS,x,y,z", "GET CGR INS,INUSE", "GET SPLITS COUNTALL", "GET TIME", "?",
        "SET SPLITS COUNTALL,5,1", "SET SLAVES GUIDS,{a} {b}", "SET LOG CURRENTITEMS,x",
        "CFG SYS NM,3,COM2,9600,n,8,1", "CFG SYS NM,2,127.0.0.9", "CFG SYS NM,1",
        "+Connected AppName=\"OrvaneNet4\" Version=\"4\" GUID=\"{g}\"", "+FAIL LOG PLAY",
    };
    // The fixed seed makes a build repeat the same inputs on each run, so a failure can be
    // reproduced.
    std::mt19937 random(20261217);
    auto byte = [&] { return static_cast<char>(random() & 0xff); };
    int runs = 0;
    for (int round = 0; round < 400; ++round) {
        // A copy, so each round mutates the original line and changes do not pile up.
        for (QByteArray input : seeds) {
            input.prepend(byte());
            switch (random() % 4) {
            case 0: input[random() % input.size()] = byte(); break;
            // Keeps 0 to size - 1 bytes, so at least one is lost and the input can become empty.
            case 1: input.truncate(random() % input.size()); break;
            // Inserts 0 to 7 copies of one byte.
            case 2: input.insert(random() % input.size(), QByteArray(random() % 8, byte())); break;
            default: input.append(input.mid(random() % input.size())); break;
            }
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.constData()),
                                   static_cast<size_t>(input.size()));
            ++runs;
        }
    }
    EXPECT_EQ(runs, 400 * seeds.size());
}

}  // namespace
