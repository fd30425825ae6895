#pragma once
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

class QIODevice;

// Scratch space of the programs: a private folder below the root ("<root>/Scratch", readable
// by its owner only), and the temporary copies that replace files elsewhere. Whatever a killed
// program leaves there is swept when a program starts and, while one runs, by the age rule of
// StaleFiles: what has not changed for StaleFiles::MaxAgeSeconds belongs to nobody. What a
// live process holds (its folders and noted copies carry a lock for as long as their objects
// live) is never swept, however old.
namespace ScratchSpace {

// The private folder, made when missing; empty when it cannot be made.
QString Folder();

// A folder of its own below Folder(), held (locked) and then removed with the object.
class HeldFolder {
public:
    explicit HeldFolder(const QString& templatePath);
    ~HeldFolder();
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    bool isValid() const { return folder_.isValid(); }
    QString path() const { return folder_.path(); }
    QString filePath(const QString& name) const { return folder_.filePath(name); }

private:
    QTemporaryDir folder_;
    int lockFd_ = -1;
};

// A new folder of its own below Folder(); null on failure. Each call sweeps first when the
// age period has passed since the last sweep.
std::unique_ptr<HeldFolder> NewFolder(const QString& purpose);

// A hidden copy made beside a file, to be renamed over it or removed: ".<name>.XXXXXX", with
// the name's extension after it when `keepExtension` (for writers that go by it). It is
// noted in Folder() before it is made and until Done(), so that a sweep finds a copy a killed
// writer left; the note goes with the object, the copy does not.
class NotedCopy {
public:
    NotedCopy() = default;
    ~NotedCopy() { Done(); }
    NotedCopy(const NotedCopy&) = delete;
    NotedCopy& operator=(const NotedCopy&) = delete;

    // Makes the copy exclusively, mode 0600; its open descriptor, or -1 (nothing left).
    int Create(const QString& path, bool keepExtension = false);
    const QByteArray& Path() const { return copy_; }
    // The copy was renamed into place or removed: the note goes.
    void Done();

private:
    QByteArray copy_, marker_;
    int markerFd_ = -1;
};

// Replaces the file at `path` by what `write` writes: into a copy beside it (".<name>.XXXXXX"),
// flushed to disk and renamed over the file, so that a kill leaves the old file or the new one.
// The copy is noted in Folder() while it exists, so that a sweep finds it after a kill. The
// file's permissions are kept. False, the file unchanged and nothing left, on failure.
bool ReplaceFile(const QString& path, const std::function<bool(QIODevice& out)>& write);

// Removes the folders and copies that killed writers left, once older than `maxAgeSeconds`
// and held by no live process; the number removed. Programs call it when they start.
int Sweep(qint64 maxAgeSeconds = -1);

}  // namespace ScratchSpace
