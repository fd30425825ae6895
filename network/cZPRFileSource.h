#pragma once
#include <QDateTime>
#include <QString>
#include <memory>
#include <vector>

#include "platform/audioengine/LogItems.h"
#include "network/cTextField.h"

// The now-playing source file that a serial or TCP controller's system publishes: a text or
// HTML file watched for changes and cut into now-playing items (title, artist, type, cart
// reference, length) as the serial profile's source description says:
//
//   [ZPRSourceSettings] LinePerItem   not 0: every line of the file is one item, cut with the
//                                     first description; 0: each description cuts one item
//                                     out of the whole file
//   [ZPRItem.Current]                 description 1: text fields with the key prefixes Title,
//   [ZPRItem.Next01], ...             Artist, Type, Status, HDReference and Length
//
// A location is read when it is an absolute path ("\" taken as "/"); any other location is
// never read. Nothing here throws.
class cZPRFileSource {
public:
    cZPRFileSource();
    ~cZPRFileSource();

    QString SourceLocation;
    // The file's last-modified time at its last successful read; invalid forces the next
    // check to read it again.
    QDateTime SourceLastModified;
    // The items of the last successful check; the same list for the object's life.
    const LogItemsPtr& LogItems() const { return logItems_; }

    // False, changing nothing, when the file is missing or empty. A key the file lacks leaves
    // its setting as it was, and descriptions beyond the file's count stay.
    bool ReadFromConfigFile(const QString& ProfileFileName);
    // Reads the file when it changed since its last read (always with PreviewMode) and
    // rebuilds the items: true. False, leaving the items as they were, when there is no
    // location, the location is not a path, the file is missing, unchanged, unreadable, or
    // was being rewritten while read (the next check tries again).
    bool CheckSource(bool PreviewMode);

    // A file written this little time ago and read empty is taken as being rewritten in place.
    static constexpr qint64 SettleMilliseconds = 2000;
    // A larger file is refused.
    static constexpr qint64 MaxSourceBytes = 4 * 1024 * 1024;

private:
    struct ItemFieldSet {
        cTextField Title;
        cTextField Artist;
        cTextField Type;
        cTextField Status;
        cTextField HDReference;
        cTextField Length;
    };
    enum class ReadResult { Read, Unchanged, Failed };
    ReadResult ReadSource(bool previewMode, QString& text);
    LogItemPtr MakeItem(ItemFieldSet& fields, const QString& text, bool& statusIsC) const;

    bool LinePerItem = true;
    std::vector<std::unique_ptr<ItemFieldSet>> ItemFields;
    LogItemsPtr logItems_;
};
