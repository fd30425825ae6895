#pragma once
// Generated cart stores for the migration's tests and benchmark: carts written straight into
// their list files and folders, where a table keeps them, each a record and a WAV file of a few
// dozen bytes that only this cart has; every seventh cart also has an MP3 file beside.
#include <QDir>
#include <QFile>
#include <QHash>
#include <memory>

#include "platform/playout/CartRecord.h"
#include "platform/playout/StoreFolders.h"

namespace StoreGenerator {

inline QByteArray Audio(int n, const char* kind) {
    QByteArray bytes("RIFF");
    bytes += kind;
    bytes += QByteArray::number(n).repeated(1 + n % 5);
    return bytes;
}

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline bool Generate(const StoreFolders& table, const QList<int>& carts) {
    QHash<QString, std::shared_ptr<QFile>> lists;
    for (const int n : carts) {
        StoreFolders::Location at;
        if (!table.Locate(n, at) || !QDir().mkpath(at.folder)) return false;
        if (!WriteFile(at.folder + "/" + at.baseName + ".wav", Audio(n, "WAVE"))) return false;
        if (n % 7 == 0 && !WriteFile(at.folder + "/" + at.baseName + ".mp3", Audio(n, "MP3!"))) return false;
        HDItem item;
        item.SetTitle(QStringLiteral("Cart %1").arg(n));
        item.SetArtist(1, QStringLiteral("Artist %1").arg(n % 97));
        item.SetFileType(2);
        item.SetLength(float(n % 600) + 0.25f);
        const QByteArray record = CartRecord::Encode(item);
        if (record.size() != CartRecord::Size) return false;
        auto& file = lists[at.folder + "/" + at.listFile];
        if (!file) {
            file = std::make_shared<QFile>(at.folder + "/" + at.listFile);
            if (!file->open(QIODevice::ReadWrite)) return false;
        }
        if (!file->seek(at.recordIndex * CartRecord::Size) || file->write(record) != CartRecord::Size) return false;
    }
    return true;
}

inline QList<int> Range(int first, int last) {
    QList<int> carts;
    for (int n = first; n <= last; ++n) carts << n;
    return carts;
}

}  // namespace StoreGenerator
