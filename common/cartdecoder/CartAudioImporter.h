#pragma once
#include "platform/playout/PlaySysAudio.h"

// The cart store's converter of imported audio (PlaySysAudio::SetAudioConverter): the source,
// of any kind the copy engine reads (AudioTransfer::ReadableFile: the audio file library, or
// FFmpeg for FLAC, AAC/M4A, Opus, AIFF, WMA, ...), read at the store format's rate and
// channels, the wanted range measured and then written with one gain into a new file of the
// store's format (WAV PCM or Microsoft ADPCM, MP3, Ogg Vorbis, MP2). False, and no file, for a
// source that cannot be read, a range that holds no audio, a format the library cannot write,
// or a write error.
bool ConvertAudioForStore(const PlaySysAudio::AudioImport& request, PlaySysAudio::AudioImported& result);
