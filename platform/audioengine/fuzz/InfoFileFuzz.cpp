// Arbitrary bytes as an audio file holding a cart's information (WAVE, MP3, Ogg): reading it
// must survive them, and a write that succeeds must read back as written, the file well-formed
// enough to be read again.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

#include "platform/audioengine/HDItem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString folder =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static QTemporaryDir dir(folder + QStringLiteral("/info-fuzz-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("fuzz.audio"));
    // The copies that replace the file are noted in the scratch space of the root.
    static const bool rooted = qEnvironmentVariableIsSet("ORVANE_ROOT") ||
                               qputenv("ORVANE_ROOT", QFile::encodeName(dir.path()));
    (void)rooted;
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    HDItem read;
    read.ReadInfoFromFile(path);
    HDItem written;
    written.SetHDReference(QStringLiteral("1234"));
    written.SetTitle(QStringLiteral("Fuzz title"));
    written.SetArtist(1, QStringLiteral("Fuzz artist"));
    if (!written.WriteInfoToFile(path)) return 0;
    HDItem back;
    if (!back.ReadInfoFromFile(path) || back.Title() != written.Title() ||
        back.Artist(1) != written.Artist(1))
        std::abort();
    return 0;
}
