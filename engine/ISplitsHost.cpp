/*
 * Resolves SplitsHost() on each call to the registered host, or to one shared fallback object, so
 * callers get a valid reference even before SetSplitsHost has run.
 */
#include "engine/ISplitsHost.h"

#include "platform/utility/Service.h"

namespace {

class NullSplitsHost final : public ISplitsHost {
public:
    cSettings* Settings() const override { return nullptr; }
    SDate GetCurrentBreakDate() const override { return SDate{0, -1}; }
    SDate GetFirstBreak(const SDate&) const override { return SDate{0, 0}; }
};

}  // namespace

ISplitsHost& SplitsHost() {
    static NullSplitsHost none;
    return Service<ISplitsHost>::GetOr(none);
}

void SetSplitsHost(ISplitsHost* host) { Service<ISplitsHost>::Set(host); }
