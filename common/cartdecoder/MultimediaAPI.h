#pragma once
#include <QString>

// Writes an empty WAVE file ("RIFF", size, "WAVE", "fmt " with the codec's format record,
// "data" of size 0) in the format the audio file library's codec of `formatTag` takes for that
// rate and channel count: the sample file a writer copies its format from. False, and no file
// left behind, when any step fails: an empty name, a rate or channel count of 0, a tag no
// codec writes, or a file that cannot be written.
bool CreateAudioFile(const QString& fileName, int sampleRate, int channels, int formatTag);

// True for the extensions only a media player reads (3g2, 3gp, 3gp2, 3gpp, aac, adts, m4a, m4v,
// mp4, sami, smi), in any case; those files are converted before the audio library reads them.
bool IsPlayerOnlyExtension(const QString& path);
