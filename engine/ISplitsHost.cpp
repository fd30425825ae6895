#include "ISplitsHost.h"

namespace {

class NullSplitsHost final : public ISplitsHost {
public:
    cSettings* Settings() const override { return nullptr; }
    SDate GetCurrentBreakDate() const override { return SDate{0, -1}; }
    SDate GetFirstBreak(const SDate&) const override { return SDate{0, 0}; }
};

NullSplitsHost nullHost;
ISplitsHost* registeredHost = nullptr;

}  // namespace

ISplitsHost& SplitsHost() { return registeredHost ? *registeredHost : nullHost; }

void SetSplitsHost(ISplitsHost* host) { registeredHost = host; }
