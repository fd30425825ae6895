#pragma once
// The command line of CXProcessor4, read before anything else is done: the batch it names
// (the window's choices, mirrored) and the cart tools' common switches. A switch the program
// does not know, a value the window would not take, a switch given twice or two that
// contradict each other refuse the whole command line with the reason, so that a mistyped
// switch never becomes a batch nobody asked for.
#include <QString>
#include <QStringList>

namespace processor {

struct ProcessorSwitches {
    bool csvGiven = false;
    QString csv;
    bool mono = false;
    bool stereo = false;
    bool normalise = false;
    // 1 to 100, as the window's box holds it.
    int percent = 100;
    bool stretch = false;
    bool convertGiven = false;
    QString convert;
    bool run = false;

    // The arguments after the program's name; false with `why` (for the operator, naming the
    // argument) when they must be refused.
    static bool Parse(const QStringList& arguments, ProcessorSwitches& switches, QString& why);
};

}  // namespace processor
