#pragma once
#include <QString>
#include <array>

struct HWLineInfo;

// The texts of a line's row in the hardware settings grid.
namespace HWGridInfo {

struct RowTexts {
    QString Description;         // "Description", the line's description without outer blanks
    QString Action;              // "Built-in Action"
    std::array<QString, 4> Info;  // "Info 1" to "Info 4"; 3 and 4 are always empty
};

// Renders one line. Rendering also settles the line: a blank description takes the default
// of its action and values (stored as built, blanks included), and an accessibility scan
// interval is kept to 1 .. 30000 ms with 1000 as its default. The switches decide only how
// action 5 and its function are named; the orvane switch wins when both are on.
RowTexts GetGridinfo(HWLineInfo& line, bool enableOrvaneSettings, bool enableOrvaneNetworkSettings);

}  // namespace HWGridInfo
