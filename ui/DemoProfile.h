#pragma once
// The built-in demo: two splits (or up to twelve) with their own chain codes, source logs of a day with a break
// every two minutes, the carts in the cart store, automatic cue and play on.
#include <QString>
#include <QStringList>

#include "platform/utility/DateTimeUtilities.h"
#include "platform/playout/PlaySysAudio.h"

namespace DemoProfile {

inline constexpr float kSpacing = 120;
inline constexpr int kMaxSplits = 12;

// The chain code and the name of a split.
QString ChainCode(int split);
QString SplitName(int split);
// Where a split's source logs are read and its reconcile files grow.
QString SourceFolder(const QString& profileFolder, int split);
// The carts of a split's breaks, in play order.
QStringList BreakCarts(int split);
// The log line, ended by CR LF, that puts the demo cart (901, 902 or 903) into the split's
// break at `time` seconds after midnight, with the cart's title and length.
QByteArray LogLine(int split, float time, const QString& cart);
// Writes the profile's settings, the carts and the source logs of `day` with `count` breaks
// from `first` seconds after midnight. False when a file could not be written.
bool Write(const QString& profileFolder, const PlaySysAudioPtr& store, qint32 day, float first,
           int count, int splits = 2);
// The demo as the program starts it: breaks from the next whole two minutes (at least 30 s
// away) until midnight. An existing demo profile keeps its settings; its logs are renewed.
bool Create(const QString& profileFolder, const PlaySysAudioPtr& store, const SDate& now,
            int splits = 2);

}  // namespace DemoProfile
