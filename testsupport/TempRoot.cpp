#include "testsupport/TempRoot.h"

namespace {
constexpr char kRootVariable[] = "ORVANE_ROOT";
}

TempRoot::TempRoot() : hadRoot_(qEnvironmentVariableIsSet(kRootVariable)) {
    if (hadRoot_) oldRoot_ = qgetenv(kRootVariable);
    // Never the user's own root, even when the folder could not be made.
    qputenv(kRootVariable, isValid() ? path().toUtf8() : QByteArray("/nonexistent"));
}

TempRoot::~TempRoot() {
    if (hadRoot_)
        qputenv(kRootVariable, oldRoot_);
    else
        qunsetenv(kRootVariable);
}
