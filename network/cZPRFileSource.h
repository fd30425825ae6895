#pragma once
#include <QString>

// The reader of the now-playing source file. For now it only carries where the file is, as the
// network settings store it ([Serial] "ZPRSource"); reading the file comes with its own work.
class cZPRFileSource {
public:
    QString SourceLocation;
};
