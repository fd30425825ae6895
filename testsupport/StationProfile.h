#pragma once
// A full-size station for soak tests and benchmarks: twelve splits with their own chain codes,
// a week of daily logs per split in every log layout, and a library of carts in WAVE, MP3, MP2
// and Ogg that the breaks draw on. The plan is made from a seed, so that a run can be repeated
// and a test can check every break against it.
//
// The carts share a few audio files (one per format and length), made once with sox, lame,
// twolame and oggenc into a cache folder and linked into the store: every format is decoded for
// real, but a run does not encode thousands of files.
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

#include "platform/playout/PlaySysAudio.h"

namespace StationProfile {

enum class Layout { Current, BarAt5, Short, C };

struct Options {
    int splits = 12;
    int days = 7;
    qint32 firstDay = 46037;  // Thursday 15 January 2026
    int carts = 2000;
    int firstCart = 1001;
    quint32 seed = 20260115;
    // Breaks every this many whole minutes (both ends taken), of this many carts.
    int minGapMinutes = 3;
    int maxGapMinutes = 20;
    int minCarts = 2;
    int maxCarts = 12;
    // The audio of the carts: rate and channels of the shared files.
    int rate = 8000;
    int channels = 1;
};

struct Break {
    float time = 0;       // seconds after midnight, whole minutes
    QStringList carts;    // in play order
    float stretchTo = 0;  // a time-stretch line asks for this length; 0: none
    float Length(const std::map<QString, float>& lengths) const;
};

struct Plan {
    Options options;
    QStringList chainCodes;                    // per split from 0; the last one is empty
    std::map<QString, float> cartLengths;      // cart number -> seconds
    std::map<QString, int> cartTypes;          // cart number -> file type (2, 4, 8, 32)
    std::vector<std::vector<std::vector<Break>>> breaks;  // [split - 1][day index]
    std::vector<std::vector<Layout>> layouts;              // [split - 1][day index]
    int groups = 40;

    qint32 Day(int index) const { return options.firstDay + index; }
    const std::vector<Break>& BreaksOf(int split, int dayIndex) const {
        return breaks[static_cast<size_t>(split - 1)][static_cast<size_t>(dayIndex)];
    }
};

// The plan: the station's breaks every minGap to maxGap minutes, at the same times on every
// split (every other day from midnight itself; the last may play into the next day), each of
// minCarts to maxCarts carts of the split's own that fit before the next break; one break in eight of a current-layout day carries a
// time-stretch line. Split 12 has no chain code, so that it reads the C layout, which carries
// none; the others take the current, bar-at-5 and short layouts by turns.
Plan MakePlan(const Options& options = Options());

// The split's chain code (1 to 12).
QString ChainCode(const Plan& plan, int split);
QString SourceFolder(const QString& profileFolder, int split);
QString LogName(qint32 day);
// The reconcile file of a split and day.
QString ReconcileFile(const QString& profileFolder, int split, qint32 day);

// Makes the shared audio files below `cache` unless they are there; false when a tool failed.
bool MakeAudio(const Plan& plan, const QString& cache);
// The shared file of a format and length (seconds), below `cache`.
QString AudioFile(const QString& cache, int fileType, int seconds, const Plan& plan);
// Saves every cart of the plan into the store, its audio linked to the shared file.
bool WriteCarts(const Plan& plan, const PlaySysAudioPtr& store, const QString& cache);
// Settings.ini and Split<N>.ini of the profile, and the cart groups' files.
bool WriteSettings(const Plan& plan, const QString& profileFolder);
// The split's source log of a day, in the day's layout.
bool WriteLog(const Plan& plan, const QString& profileFolder, int split, int dayIndex);
// The lines of that log.
QByteArray LogText(const Plan& plan, int split, int dayIndex);

}  // namespace StationProfile
