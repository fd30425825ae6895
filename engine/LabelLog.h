#pragma once
#include <functional>

class QIODevice;
class PlaySysAudio;

// The conversion of a source log in the label layout, which some scheduling systems deliver
// as a stream of labelled records instead of one line per item. The split's copy of a source
// log hands over the rest of the source once it meets "LABL START" in columns 10-19.
//
// Records, columns counted from 1: 1-8 time HH:MM:SS, 10-13 kind (any case), 15-22 cart.
//   SOFT  break header at its time (ignored when its time is blank); a header of the break's
//         own time continues the break and drops its stretch window
//   TSON  start of the time-stretch window
//   TSOF  end of the window: the break is stretched to its time minus the TSON time (from
//         midnight without a TSON since the header)
//   SPOT, LINK  an item of the break, its title and playable length (Extro 1) from the cart
//         store; a missing cart gives an empty title and length 0
// Other records and blank lines are ignored.
//
// Each break becomes lines of the current layout (AdvertLog_FN) with an empty chain code and
// the cart numbers as the records give them, followed by a "TSTRETCH" line when it has a
// stretch window, and is written, with an empty line after it, once the whole source is
// read: breaks in time order, breaks of the same time in the order of the source. A header
// without items gives no break. Items before the first header are kept with the first break
// and written with the time 00:00:00.
namespace LabelLog {

// At most this many converted lines are held; a source that gives more fails, as no day's
// log comes near it.
inline constexpr int kMaxConvertedLines = 100000;

// Converts from the source's position to its end into `destination` (UTF-8, CR LF) and
// calls `progress` with the percentage read (0-100) before every record. True when the
// whole source was converted and written. An error reading, with the cart store (none given)
// or writing is reported (hvGeneral::ReportError, context "writing to the local log file "
// and a line feed) and gives False; what was written by then is for the caller to discard.
bool ConvertLabelLogFile(QIODevice& source, QIODevice& destination, PlaySysAudio* cartStore,
                         const std::function<void(int progress)>& progress = {});

}  // namespace LabelLog
