/*
 * Gets log-on prompts from a replaceable factory, so the directory needs no dialog code. The
 * factory runs only when attended and set; otherwise there is no prompt.
 */
#include "platform/directory/LogOnPrompt.h"

#include "platform/utility/Attendance.h"
#include "platform/utility/Service.h"

namespace {

using Factory = Hook<struct FactoryTag, std::function<std::shared_ptr<ILogOnPrompt>()>>;

}  // namespace

std::shared_ptr<ILogOnPrompt> DefaultLogOnPrompt() {
    if (!Attendance::Attended() || !Factory::Get()) return nullptr;
    return Factory::Get()();
}

void SetDefaultLogOnPrompt(std::function<std::shared_ptr<ILogOnPrompt>()> factory) {
    Factory::Set(std::move(factory));
}
