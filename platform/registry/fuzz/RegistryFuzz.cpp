// Arbitrary bytes as a hive file: the parse must survive them, and what it makes of them must
// be written back in a form that reads the same.
#include <cstdint>
#include <cstdlib>

#include "platform/registry/RegistryTree.h"
#include "platform/utility/TextFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    const RegistryTree tree = RegistryTree::Parse(TextFile::SplitLines(bytes));
    const QStringList once = tree.Format();
    if (RegistryTree::Parse(once).Format() != once) std::abort();
    if (const RegistryTree::Node* top = tree.Find({})) {
        for (const RegistryTree::Node& child : top->children)
            tree.Find(RegistryTree::Components(child.name.toUpper()));
    }
    return 0;
}
