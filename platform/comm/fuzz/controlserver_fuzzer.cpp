// Arbitrary bytes as a control-server client's lines: framed as the server frames them and read
// into requests.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/comm/CommText.h"
#include "platform/comm/LineFramer.h"
#include "platform/comm/uNetControlServer.h"

// Frames the input with LF ends and backspaces kept, then aborts when a parsed request breaks a
// size or kind rule.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LineFramer framer({LineFramer::Ends::Lf, uNetControlServer::MaxLineBytes, false});
    framer.Append(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    // Completes a line the input left open, so that its tail is parsed too.
    framer.Append("\n");
    QString line;
    while (framer.Next(line)) {
        const uNetControlServer::Request request = uNetControlServer::ReadRequest(line);
        // An empty line is exempt, because both sizes are 0 there.
        if (request.rest.size() >= line.size() && !line.isEmpty()) abort();
        if (request.kind == uNetControlServer::Request::Control &&
            (request.name.size() + request.description.size() > request.rest.size()))
            abort();
        if (request.kind != uNetControlServer::Request::Control && !request.name.isEmpty()) abort();
        // The echoed text may exceed its limit by three characters at most.
        if (CommText::CutForEcho(line).size() > CommText::EchoLimit + 3) abort();
    }
    return 0;
}
