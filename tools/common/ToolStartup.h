#pragma once
// How a cart tool that cannot start, or cannot do what its command line asks, says why: on
// stderr as "<program>: <why>", in the tool's application log and in the debug log; its exit
// code is then kCouldNotStart. The application log is the tool's own
// (<store's data folder>/Logs/<tool key>), opened with the tool's flags when no application
// log is open yet; without a valid profile there is no store to find it by, and only stderr
// and the debug log say it.
#include <QString>
#include <QtGlobal>

namespace ToolStartup {

// The exit code of a cart tool whose start-up or command-line job could not start (1 is
// kept for "some carts were left", 0 for done).
inline constexpr int kCouldNotStart = 2;

// A cart tool: its tool key, which also names its log folder, and its application log flags.
struct Tool {
    const char* key;
    qint32 logFlags;
};
inline constexpr Tool Processor{"Cartrix Processor", 5};
inline constexpr Tool PodcastCreator{"Podcast Creator", 6};
inline constexpr Tool Migration{"Cartrix Migration", 5};

// Called first in main, before the application object: without a display (no DISPLAY, no
// WAYLAND_DISPLAY) and without a platform chosen in QT_QPA_PLATFORM, the program runs on Qt's
// offscreen platform, as a job from a scheduler or a shell does, instead of ending at once.
// Nobody can then answer a dialog (Attendance.h).
void ChooseDisplay();

// The tool's own reason to end after a start-up that succeeded (no right to use it, its
// settings unreadable, ...); Refusal gives it in place of the start-up's.
void SetRefusal(const QString& why);
// The tool's own reason, else Tools4_Common::StartupRefusal(), else a general text.
QString Refusal();

// Says `why` as above.
void Tell(const Tool& tool, const QString& why);
// Tells Refusal() and gives kCouldNotStart, for `return ToolStartup::Refuse(...)` in main.
int Refuse(const Tool& tool);

// For a job of the command line that nobody watches (/RUN, /PUBLISH, /MIGRATE): from here on
// every message box of the program is written to stderr as "<program>: <text>" instead of
// being shown, and takes its default answer.
void EchoMessages();

}  // namespace ToolStartup
