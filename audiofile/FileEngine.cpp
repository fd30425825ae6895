/*
 * Hands each caller its own FileMMIO, owned through the FileEngine interface.
 */
#include "audiofile/FileEngine.h"

#include "audiofile/FileMMIO.h"

namespace HlvAUDIOFILE2Lib {

std::unique_ptr<FileEngine> MakeFileEngine() { return std::make_unique<FileMMIO>(); }

}  // namespace HlvAUDIOFILE2Lib
