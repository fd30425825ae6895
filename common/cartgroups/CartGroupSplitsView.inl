#pragma once
// The bodies of CartGroupSplitsView, for the one source that instantiates it for its splits.
#include "ICartGroupSplits.h"

template <class Splits>
QString CartGroupSplitsView<Splits>::CartGroupSplitName(qint16 split) const {
    const auto* object = Self().Split(split);
    return object ? object->SplitName : QString();
}

template <class Splits>
std::shared_ptr<cCartGroupSplit> CartGroupSplitsView<Splits>::SplitCartGroup(qint16 split, qint16 group) const {
    const auto* object = Self().Split(split);
    return object ? object->CartGroupSplit(group) : nullptr;
}

template <class Splits>
QString CartGroupSplitsView<Splits>::SplitCartGroupsFile(qint16 split) const {
    const auto* object = Self().Split(split);
    return object ? object->CartGroupsFile() : QString();
}

template <class Splits>
QString CartGroupSplitsView<Splits>::SplitCartGroupsFallback(qint16 split) const {
    const auto* object = Self().Split(split);
    return object ? object->SettingsFile() : QString();
}
