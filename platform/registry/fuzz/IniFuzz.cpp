// Arbitrary bytes as a private-profile file: every read must survive them, and a write must
// read back without disturbing the file's sections.
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdint>
#include <cstdlib>

#include "platform/registry/PrivateProfile.h"
#include "platform/utility/TextFile.h"

namespace {

// The process id in the name keeps fuzzers running side by side off each other's file; within a
// process each input overwrites the last.
QString FuzzFile() {
    const QString folder = QDir("/dev/shm").exists() ? "/dev/shm" : QDir::tempPath();
    return QString("%1/ini_fuzz_%2.ini").arg(folder).arg(::getpid());
}

// Runs at exit, registered by the initializer, because the file is reused from input to input. The
// hidden ".lock" beside it has to go as well.
void RemoveFuzzFiles() {
    const QFileInfo info(FuzzFile());
    QFile::remove(info.absoluteFilePath());
    QFile::remove(info.absolutePath() + "/." + info.fileName() + ".lock");
}

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::atexit(RemoveFuzzFiles);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString file = FuzzFile();
    {
        // The inner scope closes the file, so all bytes are flushed before the reads open it by
        // path.
        QFile out(file);
        Check(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }

    const QStringList sections = PrivateProfile::GetSectionNames(file);
    // At most four sections of eight keys are read, which bounds the time one input can take.
    for (const QString& section : sections.mid(0, 4)) {
        PrivateProfile::GetSection(section, file);
        for (const QString& key : PrivateProfile::GetKeys(section, file).mid(0, 8)) {
            // The changed case sends the lookup through case-insensitive matching, and the size of
            // 16 through the cutting of long values.
            PrivateProfile::GetString(section.toUpper(), key.toLower(), "d", file, 16);
            PrivateProfile::GetInt(section, key, -1, file);
        }
    }

    // Writing into a section that exists must leave the list of names as it was; with none, the
    // write creates "Fuzz" and the list becomes just that.
    const QString section = sections.isEmpty() ? QStringLiteral("Fuzz") : sections.first();
    Check(PrivateProfile::WriteString(section, "FuzzKey", "value", file));
    Check(PrivateProfile::GetString(section, "fuzzkey", "", file) == "value");
    Check(PrivateProfile::GetSectionNames(file) ==
          (sections.isEmpty() ? QStringList{"Fuzz"} : sections));

    // The same bytes also go straight to the line reader, which may never hand out more than the
    // 64 characters asked for.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QString line;
    while (TextFile::ReadLine(buffer, 64, line) != TextFile::LineRead::End)
        Check(line.size() <= 64);
    return 0;
}
