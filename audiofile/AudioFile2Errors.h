#pragma once
#include <cstdint>
#include <span>

#include "ComBase.h"

// The library's error codes and what a caller sees of them: a status code and a fixed message.
namespace HlvAUDIOFILE2Lib {

struct ErrorEntry {
    int32_t code;  // an ErrorConstants value
    const char* constant;
    com::HRESULT status;
    const char* message;
};

// Codes -10 to -24, in order.
extern const std::span<const ErrorEntry> kErrorTable;
// What every other code (-40, -1 to -9, positive) reports.
extern const ErrorEntry kUnexpectedError;

// The entry for a non-zero code.
const ErrorEntry& ErrorEntryFor(int32_t code);

}  // namespace HlvAUDIOFILE2Lib
