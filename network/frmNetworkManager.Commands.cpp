// Break and cart-group commands from the links, carried out on the splits when the network
// settings accept the line's source.
#include "network/NetworkProtocol.h"
#include "engine/cSettings.h"
#include "common/hvGeneral.h"
#include "engine/cSplits.h"
#include "network/frmNetworkManager.h"

using namespace NetworkProtocol;

// Turns break and cart-group lines into calls on the splits once the network settings accept the
// line's source. ProcessMessage hands each line over already split; the subcommand picks the
// branch, and the result of the call on the splits mostly becomes the result of the line. Accepts
// is false while the splits or the network settings are absent, so code behind it uses Splits
// unchecked. Play commands are asked about separately from cues and dumps, so a source can be
// allowed one kind and refused the other.
bool frmNetworkManager::Accepts(qint32 SourceReference, bool IsPlayCommand) const {
    return Splits && mclsNetworkControl &&
           mclsNetworkControl->RespondToCommandType(SourceReference, IsPlayCommand);
}

bool frmNetworkManager::ProcessLogMessage(const LineFields& line, qint32 SourceReference) {
    const QString& sub = line.SubCommand;
    if (IsOneOf(sub, {"GO", "PLAY"})) {
        if (!Accepts(SourceReference, true)) return false;
        SDate when = line.Arguments.isEmpty() ? SDate{} : ReadTime(line.Arguments);
        // A missing time and one that reads with Day 0 both mean the current break.
        if (when.Day == 0) when = Splits->GetCurrentBreakDate();
        // A command held up on its way (a master that stalled) keeps the late-break rule.
        if (const QString text = Splits->LatePlayRefusal(when); !text.isEmpty()) {
            hvGeneral::DebugLog(text);
            AddToCommLog(QStringLiteral("Late:") + text);
            return false;
        }
        return Splits->BreakPlay(when, SourceReference);
    }
    if (Is(sub, "CUE")) {
        if (!Accepts(SourceReference, false) || line.Arguments.isEmpty()) return false;
        const SDate when = ReadTime(line.Element(0));
        if (!Splits->BreakCueSD(when, false, true, SourceReference, true)) return false;
        // Going on to the players is the default: a missing second element or one that is not a
        // number counts as 1, and only a number equal to 0 stops after the cue.
        const bool inPlayers = !line.HasElement(1) || ReadWhole32(line.Element(1)).value_or(1) != 0;
        if (inPlayers) Splits->BreakCueInPlayers(SourceReference);
        return true;
    }
    if (Is(sub, "RECUE")) {
        return Accepts(SourceReference, false) && Splits->BreakReCueCurrent(SourceReference);
    }
    if (IsOneOf(sub, {"DUMP", "CLOSE", "KILL"})) {
        if (!Accepts(SourceReference, false)) return false;
        // A dump that names a time must name the current break, so a command meant for another
        // break cannot drop this one. Without a time it takes the current break.
        if (!line.Arguments.isEmpty() &&
            !DateTimeUtilities::StampsEqual(ReadTime(line.Arguments), Splits->GetCurrentBreakDate()))
            return false;
        return Splits->BreakDump(true, SourceReference);
    }
    if (Is(sub, "EDITED")) {
        // Only references from 3 up pass the edit on to the splits; lower ones get true and
        // nothing happens.
        if (SourceReference < 3) return true;
        return Splits && Splits->NotifyMasterBreaksChanged(0);
    }
    return false;
}

bool frmNetworkManager::ProcessCartGroupMessage(const LineFields& line, qint32 SourceReference) {
    const QString& sub = line.SubCommand;
    if (Is(sub, "EDITED")) return true;
    const bool play = Is(sub, "PLAY");
    if (play || IsOneOf(sub, {"CUE", "DUMP", "CLOSE", "KILL"})) {
        if (!Accepts(SourceReference, play)) return false;
        const auto group = ReadWhole16(line.Arguments);
        if (!group) return false;
        if (play) return Splits->CartGroupPlay(*group, SourceReference);
        if (Is(sub, "CUE")) return Splits->CartGroupCue(*group, SourceReference);
        return Splits->CartGroupDump(*group, SourceReference);
    }
    if (Is(sub, "DUMPALL"))
        return Accepts(SourceReference, false) && Splits->CartGroupDumpAll(SourceReference);
    if (Is(sub, "DUMPALLCUED"))
        return Accepts(SourceReference, false) && Splits->CartGroupDumpAllCued(SourceReference);
    return false;
}
