#include "cSample.h"
#include "common/Tools4_Common.h"

// Reads the store it was handed; the comment naming CartStore reads nothing.
HDItemPtr cSample::Read(const QString& cart) const {
    Trace(QStringLiteral("HWCallBack - Read"));
    if (split_.CartStore()) return split_.CartStore()->ReadItem(cart, 3);
    return CartStore ? CartStore->ReadItem(cart, 3) : nullptr;
}

void cSample::Poll() {
    if (Hardware3_FN::HWCallBack) Hardware3_FN::HWCallBack->ProcessHardware(1, 1);
}

// The split's own name and directory are no globals; the texts "ProfileName" and
// "UserDirectory" read nothing.
QString cSample::Name() const {
    Trace(QStringLiteral("ProfileName UserDirectory GlobalAudioSettings"));
    if (split_.ProfileName().isEmpty()) return ::ProfileName;
    if (!split_.Directory()) return UserDirectory->Name();
    if (GlobalAudioSettings) return QString();
    return CartGroupFeatureEnabled ? split_.SplitName() : QString();
}
