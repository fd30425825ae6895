#pragma once
#include <QString>
#include <memory>

class HDItem;

// Copies the cart information a file carries (HDItem::ReadInfoFromFile) into another file
// (HDItem::WriteInfoToFile): the WAVE chunk, ID3v2 frame or Vorbis comment of the audio
// engine's information records, with the title and artist. Nothing here throws.
class TagCopier {
public:
    TagCopier();
    ~TagCopier();
    // False when the file carries no information record.
    bool ReadTags(const QString& path);
    // False when nothing was read or the file cannot take the record.
    bool WriteTags(const QString& path) const;

private:
    std::unique_ptr<HDItem> item_;
    bool read_ = false;
};
