#include "LogOnPrompt.h"

#include "Attendance.h"

namespace {

std::function<std::shared_ptr<ILogOnPrompt>()>& Factory() {
    static std::function<std::shared_ptr<ILogOnPrompt>()> factory;
    return factory;
}

}  // namespace

std::shared_ptr<ILogOnPrompt> DefaultLogOnPrompt() {
    if (!Attendance::Attended() || !Factory()) return nullptr;
    return Factory()();
}

void SetDefaultLogOnPrompt(std::function<std::shared_ptr<ILogOnPrompt>()> factory) {
    Factory() = std::move(factory);
}
