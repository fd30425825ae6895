#pragma once
#include <QtGlobal>

// Limits and marker values that the programs took from Windows, in their Linux form.
namespace WindowsConstants {

// The longest path the system takes, in bytes (PATH_MAX on Linux).
inline constexpr int MaxPathLength = 4096;
// The address a failed host look-up gives (INADDR_NONE).
inline constexpr quint32 NoHostValue = 0xFFFFFFFFu;

}  // namespace WindowsConstants
