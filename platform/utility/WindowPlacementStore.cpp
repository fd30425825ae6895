/*
 * Keeps the program's read and write functions and passes each call on to them; an empty
 * std::function is tested first, as calling one throws, and its false becomes the result.
 */
#include "platform/utility/WindowPlacementStore.h"

namespace ControlUtilities {
namespace {

PlacementReader placementReader;
PlacementWriter placementWriter;

}  // namespace

void SetPlacementStore(PlacementReader reader, PlacementWriter writer) {
    placementReader = std::move(reader);
    placementWriter = std::move(writer);
}

bool ReadPlacement(const QString& key, const QString& valueName, QString& text) {
    return placementReader && placementReader(key, valueName, text);
}

bool WritePlacement(const QString& key, const QString& valueName, const QString& text) {
    return placementWriter && placementWriter(key, valueName, text);
}

}  // namespace ControlUtilities
