/*
 * Maps the library's numeric error codes to the COM status and fixed text that a caller sees.
 * Lookups scan one constant table and fall back to a separate entry for codes the table does not
 * hold.
 */
#include "audiofile/AudioFile2Errors.h"

#include "audiofile/AudioFile2Lib.h"

namespace HlvAUDIOFILE2Lib {

namespace {

// Statuses rise by one as codes fall by one: -10 has 0x80040301 and -24 has 0x8004030F. Keep that
// pairing when adding a row, as callers may test either number.
constexpr ErrorEntry kEntries[] = {
    {BUSY, "BUSY", com::HRESULT(0x80040301), "Busy error."},
    {MEMORY, "MEMORY", com::HRESULT(0x80040302), "Exceeded available memory."},
    {FORMATFILE, "FORMATFILE", com::HRESULT(0x80040303), "FormatFile error."},
    {FORMATNOTSUPPORT, "FORMATNOTSUPPORT", com::HRESULT(0x80040304), "Format is not supported."},
    {OUTDRIVER, "OUTDRIVER", com::HRESULT(0x80040305), "Output Driver error."},
    {INPDRIVER, "INPDRIVER", com::HRESULT(0x80040306), "Input Driver error."},
    {MIXERDRIVER, "MIXERDRIVER", com::HRESULT(0x80040307), "Mixer Driver error."},
    {ACMDRIVER, "ACMDRIVER", com::HRESULT(0x80040308), "ACM Driver error."},
    {FILEACCESS, "FILEACCESS", com::HRESULT(0x80040309), "File Access error."},
    {INVALIDOPERATION, "INVALIDOPERATION", com::HRESULT(0x8004030A), "Invalid operation."},
    {INVALIDPARAM, "INVALIDPARAM", com::HRESULT(0x8004030B), "Invalid parameter(argument)."},
    {ASPIDRIVER, "ASPIDRIVER", com::HRESULT(0x8004030C), "Aspi Driver error."},
    {CONTROLNOTINSTALLED, "CONTROLNOTINSTALLED", com::HRESULT(0x8004030D),
     "Control(object) isn't installed."},
    {INDEXOUTOFRANGE, "INDEXOUTOFRANGE", com::HRESULT(0x8004030E), "Index is out of range."},
    {STREAM, "STREAM", com::HRESULT(0x8004030F), "The stream is closed or unavailable."},
};

}  // namespace

const std::span<const ErrorEntry> kErrorTable = kEntries;
const ErrorEntry kUnexpectedError = {UNEXPECTED, "UNEXPECTED", com::HRESULT(0x80040300),
                                     "Unexpected error."};

// Compares codes instead of indexing, so the result does not depend on row order. The reference is
// to static data and stays valid.
const ErrorEntry& ErrorEntryFor(int32_t code) {
    for (const ErrorEntry& entry : kEntries) {
        if (entry.code == code) return entry;
    }
    // Zero would also end here, so test for success before asking.
    return kUnexpectedError;
}

}  // namespace HlvAUDIOFILE2Lib
