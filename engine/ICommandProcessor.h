#pragma once
#include <QString>

#include "platform/utility/Service.h"

// The program's command processor as the engine calls it. The program registers its processor
// (SetCommandProcessor); until then, and in a program without one, commands go to the null
// processor, which runs nothing and answers failure.
class ICommandProcessor {
public:
    static constexpr qint32 Success = -1;
    static constexpr qint32 Failure = 0;
    static constexpr qint32 ExitProgram = 255;

    virtual ~ICommandProcessor() = default;
    // Runs the stored command `CommandReference`; `CallingReference` names where it came from
    // ("HDItem:" and the cart for a cart's command). Success, Failure or ExitProgram.
    virtual qint32 PerformCommand(const QString& CommandReference, const QString& CallingReference,
                                  bool SilentMode) = 0;
};

namespace CommandProcessorDetail {
class NullCommandProcessor final : public ICommandProcessor {
public:
    qint32 PerformCommand(const QString&, const QString&, bool) override { return Failure; }
};
}  // namespace CommandProcessorDetail

// The registered processor, or the null processor. Not owned: a processor that goes away
// first sets none.
inline ICommandProcessor& CommandProcessor() {
    static CommandProcessorDetail::NullCommandProcessor none;
    return Service<ICommandProcessor>::GetOr(none);
}
inline void SetCommandProcessor(ICommandProcessor* processor) {
    Service<ICommandProcessor>::Set(processor);
}
