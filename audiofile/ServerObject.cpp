/*
 * One atomic counter holds live objects and server locks together: construction and
 * LockServer(true) raise it, destruction and LockServer(false) lower it. Each object's own
 * references decide its deletion.
 */
#include "audiofile/ServerObject.h"

namespace HlvAUDIOFILE2Lib {

namespace {
std::atomic<int32_t> liveCount{0};
}  // namespace

ServerObject::ServerObject() { ++liveCount; }

ServerObject::~ServerObject() { --liveCount; }

int32_t ServerObject::LiveCount() { return liveCount; }

void ServerObject::LockServer(bool lock) { lock ? ++liveCount : --liveCount; }

uint32_t ServerObject::AddReference() { return ++references_; }

uint32_t ServerObject::ReleaseReference() {
    const uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
}

}  // namespace HlvAUDIOFILE2Lib
