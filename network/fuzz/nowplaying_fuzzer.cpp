// Arbitrary bytes as the now-playing source: the text fields' rules (the first part of the
// input, up to a line "----") cut values out of the rest, which is also read as a now-playing
// file through those rules as a profile, and made plain from HTML.
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/utility/TextFile.h"
#include "network/cTextField.h"
#include "network/cZPRFileSource.h"

namespace {

QString Folder() {
    static QTemporaryDir folder;
    return folder.path();
}

bool Put(const QString& path, QByteArrayView bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    file.write(bytes.data(), bytes.size());
    file.flush();
    // Old enough that the source is not taken as being rewritten; the time is set on the open
    // file, as Qt only sets it there.
    return file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60),
                            QFileDevice::FileModificationTime);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype cut = input.indexOf(QByteArrayView("\n----\n"));
    const QByteArrayView rules = cut < 0 ? QByteArrayView() : input.first(cut);
    const QByteArrayView source = cut < 0 ? input : input.sliced(cut + 6);
    const QString text = TextFile::DecodeLine(source);

    const QString profile = Folder() + QStringLiteral("/fuzz.ns4");
    const QString sourceFile = Folder() + QStringLiteral("/nowplaying.htm");
    if (!Put(profile, rules) || !Put(sourceFile, source)) return 0;

    // One field from the rules' section as the serial control reads its ignore sections.
    cTextField field;
    field.ReadFromConfigFile(profile, QStringLiteral("Logging"), QStringLiteral("IgnoreSection1"));
    field.SuffixOptional = (size & 1) != 0;
    const QString value = field.GetField(text, QStringLiteral("-"));
    if (field.LastStartPosition() < 0 || field.LastEndPosition() < field.LastStartPosition() ||
        field.LastEndPosition() > text.size() + 1)
        abort();
    (void)value;
    qsizetype start = 0;
    (void)cTextField::HTMLCell(text, 1 + static_cast<qint32>(size % 4), &start);
    if (start < 0 || start > text.size()) abort();
    (void)cTextField::HTMLToText(text);

    cZPRFileSource now;
    now.SourceLocation = sourceFile;
    if (now.ReadFromConfigFile(profile)) now.CheckSource(true);
    return 0;
}
