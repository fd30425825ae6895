/*
 * Keeps one file's cart information between a read and a write: the latest ReadTags call decides
 * whether WriteTags may write, and a failed read blocks it again.
 */
#include "platform/multimedia/TagCopier.h"

#include "platform/audioengine/HDItem.h"

TagCopier::TagCopier() : item_(std::make_unique<HDItem>()) {}

TagCopier::~TagCopier() = default;

bool TagCopier::ReadTags(const QString& path) {
    try {
        HDItem item;
        read_ = item.ReadInfoFromFile(path);
        if (read_) *item_ = item;
        return read_;
    } catch (...) {
        read_ = false;
        return false;
    }
}

bool TagCopier::WriteTags(const QString& path) const {
    try {
        return read_ && item_->WriteInfoToFile(path);
    } catch (...) {
        return false;
    }
}
