/*
 * Appends time-stamped lines to a debug log with one file per program and day. DebugLog drops
 * messages the configured level does not admit, then under g_logMutex finds the folder, opens the
 * file, writes one line and closes it again. Trace brackets a scope with a start and an end line
 * and moves the indent that the whole process shares. InitDebugLevel fills in the program's
 * identity and picks the level from the command line or the registry; it belongs before the first
 * line, since DebugLog itself reads only the mode already set.
 */
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <mutex>

#include "platform/utility/Clock.h"
#include "platform/utility/ProgramIdentity.h"
#include "platform/utility/FileSystemUtilities.h"
#include "common/MessageService.h"
#include "platform/utility/OrvaneRoot.h"
#include "platform/registry/Registry.h"
#include "platform/utility/SystemInformation.h"
#include "common/hvGeneral.h"

namespace hvGeneral {

namespace {

const QString kHalvaneKey = QStringLiteral("SOFTWARE\\Halvane");

// Module state; one set per process.
std::mutex g_logMutex;
// Guarded by g_logMutex and shared by the threads, so traces that overlap on two threads add to
// the same depth.
int g_debugIndent = 0;
// Set at the first registry look-up, even when it finds nothing, so that an unset DebugPath does
// not cost a registry read on every line.
bool g_debugPathChecked = false;
bool g_folderWarningGiven = false;

bool EndsWithSeparator(const QString& path) {
    return path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'));
}

QString WithTrailingSlash(const QString& folder) {
    QString path = FileSystemUtilities::ForwardSlashes(folder);
    if (!EndsWithSeparator(path)) path += QLatin1Char('/');
    return path;
}

// Called with g_logMutex held.
QString DebugFolder() {
    // A path already set wins, then the registry's DebugPath, then the default beside the Windows
    // folder. The registry's answer is stored with SetDebugPath, so later lines find it at this
    // first step.
    QString folder = GeneralUtilities::DebugPath();
    if (folder.isEmpty() && !g_debugPathChecked) {
        g_debugPathChecked = true;
        const QString stored = RegistryAccess::ReadRegistryString(
            Registry::Hive::LocalMachine, kHalvaneKey, QStringLiteral("DebugPath"), QString());
        if (!stored.isEmpty()) {
            folder = WithTrailingSlash(stored);
            GeneralUtilities::SetDebugPath(folder);
        }
    }
    if (folder.isEmpty()) {
        // Worked out on every line, never stored: the root may move (tests point it elsewhere).
        folder = FileSystemUtilities::ParentFolder(OrvaneRoot::WindowsFolder()) +
                 QStringLiteral("/DebugFiles/");
    }
    return WithTrailingSlash(folder);
}

QString ProcessExeName() {
    // applicationFilePath needs an application object; without one the link the kernel keeps to
    // the running program gives the name. completeBaseName drops the last suffix only: "a.b.exe"
    // gives "a.b".
    if (QCoreApplication::instance() != nullptr)
        return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget())
        .completeBaseName();
}

GeneralUtilities::AppInfo ProcessAppInfo() {
    GeneralUtilities::AppInfo app;
    app.EXEName = ProcessExeName();
    app.CompanyName = ProgramIdentity::CompanyName();
    app.LegalCopyright = ProgramIdentity::LegalCopyright();
    QString version = ProgramIdentity::BuildVersion();
    if (const QCoreApplication* core = QCoreApplication::instance()) {
        app.ProductName = QCoreApplication::applicationName();
        // Names the application set itself take precedence over the built-in identity; empty ones
        // leave it standing.
        if (!QCoreApplication::organizationName().isEmpty())
            app.CompanyName = QCoreApplication::organizationName();
        app.Path = QCoreApplication::applicationDirPath();
        if (!QCoreApplication::applicationVersion().isEmpty())
            version = QCoreApplication::applicationVersion();
        // A widget program's display name is its title (message boxes, the main window).
        app.Title = core->property("applicationDisplayName").toString();
    } else {
        app.Path = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).path();
    }
    // "4.12.7" gives 4, 12 and 7. A missing or non-numeric part becomes 0, so "4" gives 4, 0 and
    // 0.
    const QStringList numbers = version.split(QLatin1Char('.'));
    app.Major = numbers.value(0).toInt();
    app.Minor = numbers.value(1).toInt();
    app.Revision = numbers.value(2).toInt();
    // A title equal to the executable's name counts as not set, and the product name is preferred
    // to it.
    if (app.Title.isEmpty() || app.Title == app.EXEName)
        app.Title = app.ProductName.isEmpty() ? app.EXEName : app.ProductName;
    return app;
}

// The name set through SetApp decides the log's file name; the process's own name is the fallback
// and is worked out once.
QString ProgramFileName() {
    const QString name = GeneralUtilities::App().EXEName;
    if (!name.isEmpty()) return name;
    static const QString processName = ProcessExeName();
    return processName;
}

bool PlatformIsNtFamily() {
    static const bool nt = SystemInformation::GetOSVersion().PlatformId == 2;
    return nt;
}

// The value of a "Name:   1234 kB" line of /proc/self/status, in bytes; 0 when absent.
qint64 StatusBytes(const QByteArray& status, const QByteArray& name) {
    // The colon belongs to the key, so that a longer name starting with the same letters does not
    // match.
    const QByteArray key = name + ':';
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith(key)) continue;
        // simplified() turns the tabs and runs of spaces into single spaces: "VmRSS:   1234 kB"
        // leaves "1234" and "kB", which gives 1234 * 1024 = 1263616.
        const QList<QByteArray> parts = line.mid(key.size()).simplified().split(' ');
        bool ok = false;
        const qint64 number = parts.value(0).toLongLong(&ok);
        if (!ok || number < 0) return 0;
        return parts.value(1).toLower() == "kb" ? number * 1024 : number;
    }
    return 0;
}

QString TwoDigits(int value) { return QString::number(value).rightJustified(2, QLatin1Char('0')); }

QString BuildLine(const QDateTime& now, int configuredLevel, int indent, const QString& message) {
    const QTime time = now.time();
    // Rounded to the nearest hundredth but held at 99: 994 ms gives 99, and 995 ms would give 100,
    // a third digit with no carry into the seconds.
    const int hundredths = std::min(99, (time.msec() + 5) / 10);
    QString line = TwoDigits(time.hour()) + QLatin1Char(':') + TwoDigits(time.minute()) +
                   QLatin1Char(':') + TwoDigits(time.second()) + QLatin1Char('.') +
                   TwoDigits(hundredths);
    // The configured level decides this, not the message's own, so at dbmMax every line carries
    // both memory figures and costs a read of /proc.
    if (configuredLevel >= dbmMax && PlatformIsNtFamily()) {
        qint64 workingSet = 0;
        qint64 pagefile = 0;
        GetProcessMemory(workingSet, pagefile);
        line += QLatin1Char(' ') + GeneralUtilities::PadLeft(QString::number(workingSet), 10) +
                QLatin1Char(' ') + GeneralUtilities::PadLeft(QString::number(pagefile), 10);
    }
    // One space always parts the message from the columns before it; each level adds four, so an
    // indent of 2 gives 9 spaces.
    line += QString(4 * indent + 1, QLatin1Char(' '));
    line += message;
    line += QStringLiteral("\r\n");
    return line;
}

// O_APPEND puts each write at the file's current end, which lets several processes log to one
// file. Returns a negative descriptor on failure; the caller closes a good one.
int OpenForAppend(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// One write, so that lines of processes sharing a file never mix inside a line.
void WriteAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    // The first write normally takes the whole line. The loop is for short writes and interrupted
    // calls; on any other error the rest of the line is dropped silently.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        left -= written;
    }
}

// Must be called without g_logMutex: showing the message can lead back into DebugLog, and locking
// a std::mutex twice on one thread would hang.
void WarnFolder(const QString& folder) {
    const QString text = QStringLiteral("The Debug Files folder could not be created in '") +
                         folder + QStringLiteral("'!");
    qWarning("%s", qPrintable(text));
    MessageService::Message message;
    message.text = text;
    message.icon = MessageService::Icon::Warning;
    message.buttons = MessageService::Buttons::OK;
    MessageService::Show(message);
}

// The order of the tests matters: off refuses even dbmAll messages, and a configured dbmAll takes
// everything. A message marked dbmAll is otherwise weighed as dbmNormal.
bool LevelPasses(int configured, int level) {
    if (configured == dbmOff) return false;
    if (configured == dbmAll) return true;
    if (level == dbmAll) level = dbmNormal;
    return level <= configured;
}

}  // namespace

bool DebugLevelOn(int level) { return LevelPasses(GeneralUtilities::DebugMode(), level); }

// Outdent and reset act before the line is written and indent acts after it, so a start line and
// its end line stand at the same depth. From indent 1, the start line gets 5 spaces, the lines
// inside get 9, and the end line gets 5 again.
void DebugLog(const QString& message, int level, int indentOperation) {
    const int configured = GeneralUtilities::DebugMode();
    if (!LevelPasses(configured, level)) return;
    try {
        QString folderToWarn;
        {
            std::lock_guard lock(g_logMutex);
            if (indentOperation == hvOutdent) g_debugIndent = std::max(0, g_debugIndent - 1);
            if (indentOperation == hvReset) g_debugIndent = 0;

            const QString folder = DebugFolder();
            // One reading of the clock serves both the file name and the time column, so a line
            // stamped just before midnight cannot land in the next day's file.
            const QDateTime now = Clock::Now();
            const QString path = folder + ProgramFileName() + QLatin1Char('.') +
                                 now.date().toString(QStringLiteral("yyyyMMdd")) +
                                 QStringLiteral(".log");
            // The folder is made when the file cannot be opened, not checked on every line.
            int fd = OpenForAppend(path);
            bool folderMissing = false;
            if (fd < 0) {
                // Here folderMissing means the folder could not be made. If it exists and the
                // second open fails too, the line is lost without a warning.
                folderMissing = !FileSystemUtilities::CreateFolder(folder);
                if (!folderMissing) fd = OpenForAppend(path);
            }
            if (fd >= 0) {
                WriteAll(fd, BuildLine(now, configured, g_debugIndent, message).toUtf8());
                ::close(fd);
            }
            // The warning is given once, until ResetDebugLogState; without the flag each line
            // logged would raise another message.
            if (folderMissing && !g_folderWarningGiven) {
                g_folderWarningGiven = true;
                folderToWarn = folder;
            }
            if (!folderMissing && indentOperation == hvIndent) ++g_debugIndent;
        }
        // Outside the lock: an unattended message comes back here to be logged.
        if (!folderToWarn.isEmpty()) WarnFolder(folderToWarn);
    } catch (...) {
        // The log must never take its caller down; the line is lost.
    }
}

void InitDebugLevel() {
    // An identity or a non-zero mode set earlier is kept, so a program can choose its own before
    // calling this.
    if (GeneralUtilities::App().EXEName.isEmpty()) GeneralUtilities::SetApp(ProcessAppInfo());
    if (GeneralUtilities::DebugMode() != 0) return;

    QString commandLine = GeneralUtilities::CommandLine();
    // Without a command line from GeneralUtilities, Qt's arguments are joined, leaving out the
    // first, the program's name.
    if (commandLine.isEmpty() && QCoreApplication::instance() != nullptr)
        commandLine = QCoreApplication::arguments().mid(1).join(QLatin1Char(' '));
    commandLine = commandLine.toUpper().trimmed();

    int level = 0;
    // The text is upper case by now, so the switch is found in any case. A value that is not
    // recognised, or none at all, means dbmMax; the registry is consulted only when the switch is
    // absent.
    if (commandLine.contains(QStringLiteral("/DEBUG"))) {
        const QString value = GetParameter(commandLine, QStringLiteral("/DEBUG"),
                                           QStringLiteral("="), false, QStringLiteral(" "))
                                  .toUpper();
        if (value == QLatin1String("MAX"))
            level = dbmMax;
        else if (value == QLatin1String("NORMAL") || value == QLatin1String("MEDIUM"))
            level = dbmNormal;
        else if (value == QLatin1String("NONE") || value == QLatin1String("OFF"))
            level = dbmOff;
        else
            level = dbmMax;
    } else {
        level = RegistryAccess::ReadRegistryLong(Registry::Hive::LocalMachine, kHalvaneKey,
                                                 QStringLiteral("DebugMode"), 0);
    }
    GeneralUtilities::SetDebugMode(level);
}

// Both results are zeroed first, so a failed read or a missing line reports 0. Resident memory
// stands in for the working set and swapped memory for the page file.
void GetProcessMemory(qint64& workingSetSize, qint64& pagefileUsage) {
    workingSetSize = 0;
    pagefileUsage = 0;
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    // The file is about 1.5 KiB.
    char buffer[8192];
    qsizetype size = 0;
    // A read may return less than was asked for, so it is repeated until the end of the file or a
    // full buffer.
    while (size < qsizetype(sizeof buffer)) {
        const ssize_t got = ::read(fd, buffer + size, sizeof buffer - size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        size += got;
    }
    ::close(fd);
    // fromRawData does not copy: text refers to buffer and must not outlive it.
    const QByteArray text = QByteArray::fromRawData(buffer, size);
    workingSetSize = StatusBytes(text, "VmRSS");
    pagefileUsage = StatusBytes(text, "VmSwap");
}

// A folder already stored with SetDebugPath stays; the registry is read again only if that path is
// empty.
void ResetDebugLogState() {
    std::lock_guard lock(g_logMutex);
    g_debugIndent = 0;
    g_debugPathChecked = false;
    g_folderWarningGiven = false;
}

// ---- Trace ----------------------------------------------------------------------------------

Trace::Trace(const QString& name, const QString& detail, int level)
    : Trace(QString(), name, detail, level) {}

Trace::Trace(const QString& prefix, const QString& name, const QString& detail, int level)
    : prefix_(prefix), finishLine_(QStringLiteral("Finish ") + name), level_(level) {
    // Testing the level first saves building the text when it would be dropped.
    if (DebugLevelOn(level_))
        DebugLog(prefix_ + QStringLiteral("Start ") + name + detail, level_, hvIndent);
}

// The prefix goes before each line of the trace: split 2 and name "Load" give "(2) Start Load" and
// "(2) Finish Load".
Trace Trace::ForSplit(int split, const QString& name, const QString& detail, int level) {
    return Trace(QLatin1Char('(') + QString::number(split) + QStringLiteral(") "), name, detail,
                 level);
}

// Writes the end line on every way out of the scope, including early returns and exceptions,
// unless Exit or Finish already did.
Trace::~Trace() {
    if (!closed_) Close(finishLine_);
}

// Uses the level passed in, not the trace's own, and leaves the indent alone.
void Trace::Log(const QString& text, int level) const {
    if (DebugLevelOn(level)) DebugLog(prefix_ + text, level, hvNone);
}

void Trace::Exit(const QString& rest) { Close(QStringLiteral("Exit") + rest); }

void Trace::Finish(const QString& detail) { Close(finishLine_ + detail); }

void Trace::Close(const QString& line) {
    if (closed_) return;
    // Set even when the level is off, so a trace ends once and a second Exit, Finish or the
    // destructor cannot outdent again.
    closed_ = true;
    if (DebugLevelOn(level_)) DebugLog(prefix_ + line, level_, hvOutdent);
}

// Replaces the whole "Finish name" text. Finish still appends its detail to it, and the prefix
// still goes before it.
void Trace::SetFinishLine(const QString& line) { finishLine_ = line; }

}  // namespace hvGeneral
