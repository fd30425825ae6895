#include "platform/component/model/ErrorInfo.h"

#include <optional>

namespace com {

namespace {
// One slot per thread, in this shared library so that every component and caller meets it.
thread_local std::optional<ErrorInfo> currentError;
}  // namespace

void SetErrorInfo(const ErrorInfo& info) { currentError = info; }

bool GetErrorInfo(ErrorInfo& info) {
    if (!currentError) return false;
    info = std::move(*currentError);
    currentError.reset();
    return true;
}

void ClearErrorInfo() { currentError.reset(); }

}  // namespace com
