#pragma once
#include <QString>
#include <functional>

// Where window placements are kept (ControlUtilities, in the controls, saves and restores
// them). This library does not reach the store itself: the program wires it once at start-up
// (common code hands in the registry's HKEY_CURRENT_USER read and write); until then reads and
// writes do nothing and report false.
namespace ControlUtilities {

using PlacementReader =
    std::function<bool(const QString& key, const QString& valueName, QString& text)>;
using PlacementWriter =
    std::function<bool(const QString& key, const QString& valueName, const QString& text)>;
void SetPlacementStore(PlacementReader reader, PlacementWriter writer);

// The stored text of the value under the key; false when nothing is stored or no store is set.
bool ReadPlacement(const QString& key, const QString& valueName, QString& text);
bool WritePlacement(const QString& key, const QString& valueName, const QString& text);

}  // namespace ControlUtilities
