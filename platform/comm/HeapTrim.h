#pragma once

// Memory that closed connections held goes back to the system: glibc keeps the freed pieces of
// its heap otherwise, and a station that served a crowd would stay that size.
namespace HeapTrim {

// Trims the heap within a second; once a second at the most, however many ask.
void Soon();

}  // namespace HeapTrim
