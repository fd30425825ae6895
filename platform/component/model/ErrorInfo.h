#pragma once
#include <string>

#include "ComBase.h"

// The error information of the calling thread: a component that fails a call describes the
// failure here, and the caller takes the description after the call.
namespace com {

struct ErrorInfo {
    std::u16string description;
    Guid interfaceId;
    std::u16string source;
    std::u16string helpFile;
    uint32_t helpContext = 0;
};

// Makes `info` the thread's current error information.
void SetErrorInfo(const ErrorInfo& info);
// Takes the thread's error information, leaving none; false when there is none.
bool GetErrorInfo(ErrorInfo& info);
void ClearErrorInfo();

}  // namespace com
