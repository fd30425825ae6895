#include "cSample.h"

// Reads the store it was handed; the comment naming CartStore reads nothing.
HDItemPtr cSample::Read(const QString& cart) const {
    Trace(QStringLiteral("HWCallBack - Read"));
    if (split_.CartStore()) return split_.CartStore()->ReadItem(cart, 3);
    return CartStore ? CartStore->ReadItem(cart, 3) : nullptr;
}

void cSample::Poll() {
    if (Hardware3_FN::HWCallBack) Hardware3_FN::HWCallBack->ProcessHardware(1, 1);
}
