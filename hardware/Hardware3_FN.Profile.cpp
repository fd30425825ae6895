/*
 * Moves the table of cards and lines between memory and the registry, by a read and a write that
 * must agree on key names, value names and defaults. Reading takes each card's type and reference,
 * has GetNumberHardwareLines work out the line counts, fills or empties the lines by those counts
 * and last hands over to the registered manager. Writing skips lines with nothing to keep, because
 * reading gives a line without a key its card type's defaults. Both change the shared HWCards,
 * since writing refreshes the line counts too.
 */
#include <QStringBuilder>

#include "hardware/Hardware3_FN.h"
#include "platform/registry/Registry.h"
#include "common/hvGeneral.h"

using hvGeneral::dbmMax;
using hvGeneral::DebugLog;
using hvGeneral::Trace;
using Registry::Hive;

namespace Hardware3_FN {

namespace {

QString CardKey(const QString& key, int card) { return key % QStringLiteral("\\Card") % QString::number(card); }
QString LineKey(const QString& cardKey, int line) {
    return cardKey % QStringLiteral("\\Line") % QString::number(line);
}
QString CardText(int number, const HWCardInfo& card) {
    return QStringLiteral("HWCard ") % QString::number(number) % QStringLiteral(": ") %
           QString::number(card.Type) % QLatin1Char(',') % QString::number(card.Reference);
}

// The type of each line is fixed by the driver on the industrial cards and stored otherwise.
bool LineTypesStored(qint32 cardType) { return cardType != HWCardAdvantech && cardType != HWCardDAQNavi; }

// Decides whether a line needs a key, by comparing it with what a read would produce without one.
// A joystick line of type input, not active low, with no description or action is left out and
// comes back the same. An Advantech line with ActiveLow false keeps its key, because the default
// there is true. Colour, ActionData and StringData do not earn a line a key by themselves.
bool CarriesSomething(const HWCardInfo& card, const HWLineInfo& line) {
    // A line set to the other direction than its card's default keeps its key, or it would
    // come back turned round with its settings lost.
    return !line.Description.trimmed().isEmpty() || line.Action != 0 ||
           line.ActiveLow != DefaultActiveLow(card.Type) ||
           (LineTypesStored(card.Type) && line.Type != HWLineUnused &&
            line.Type != DefaultLineType(card.Type));
}

// Clears the fields that come from the profile, so that a line past the count keeps nothing of a
// profile read earlier. State, PrevState, Flash and PulseEnd are left as they are.
void EmptyLine(HWLineInfo& line) {
    line.Type = HWLineUnused;
    line.ActiveLow = false;
    line.Colour = 0;
    line.Description.clear();
    line.Action = 0;
    for (int k = 1; k <= 4; ++k) {
        line.ActionData[k] = 0;
        line.StringData[k].clear();
    }
}

}  // namespace

// These two defaults serve both as the fallback when reading and as the yardstick in
// CarriesSomething. Changing one also changes what every stored profile means for its lines
// without a key.
bool DefaultActiveLow(qint32 cardType) { return cardType == HWCardAdvantech || cardType == HWCardDAQNavi; }
qint32 DefaultLineType(qint32 cardType) { return cardType == HWCardJoystick ? HWLineInput : HWLineOutput; }

bool ReadHardwareSettings(const QString& key, bool Silent) {
    Trace trace(QStringLiteral("ReadHardwareSettings"),
                QStringLiteral(": ") % key % (Silent ? QStringLiteral(",True") : QStringLiteral(",False")));
    if (key.isEmpty()) return trace.Exit(QStringLiteral(" ReadHardwareSettings : No RegistryKey")), false;

    DebugLog(QStringLiteral("Load Hardware Manager"), dbmMax);
    // The manager is looked up here and again after the table is filled, so no pointer is held in
    // between and either step is skipped while none is registered.
    if (IHardwareManager3* manager = Service<IHardwareManager3>::Registered())
        manager->EnsureLoaded();

    const Registry::Snapshot hive(Hive::LocalMachine);
    for (int number = 1; number <= HWMaxCards; ++number) {
        HWCardInfo& card = HWCards[number];
        const QString cardKey = CardKey(key, number);
        card.Type = hive.ReadRegistryLong(cardKey, QStringLiteral("Type"), 0);
        card.Reference = hive.ReadRegistryLong(cardKey, QStringLiteral("Reference"), 0);
        DebugLog(CardText(number, card));
        // Needs Type and Reference in place, and must run before the line loop, which relies on
        // TotalLines and Inputs. Its result is not used: the loop works with whatever counts the
        // card then has.
        GetNumberHardwareLines(card, Silent);

        for (int number2 = 1; number2 <= HWMaxLines; ++number2) {
            HWLineInfo& line = card.Lines[number2];
            if (number2 > card.TotalLines) {
                EmptyLine(line);
                continue;
            }
            const QString lineKey = LineKey(cardKey, number2);
            const auto readLong = [&](const QString& name, qint32 fallback) {
                return hive.ReadRegistryLong(lineKey, name, fallback);
            };
            const auto readText = [&](const QString& name) {
                return hive.ReadRegistryString(lineKey, name, QString());
            };
            if (LineTypesStored(card.Type))
                line.Type = readLong(QStringLiteral("Type"), DefaultLineType(card.Type));
            else
                line.Type = number2 <= card.Inputs ? HWLineInput : HWLineOutput;
            line.Description = readText(QStringLiteral("Description"));
            line.ActiveLow = readLong(QStringLiteral("ActiveLow"), DefaultActiveLow(card.Type) ? 1 : 0) != 0;
            line.Colour = readLong(QStringLiteral("Colour"), 0);
            line.Action = readLong(QStringLiteral("Action"), 0);
            for (int k = 1; k <= 4; ++k) {
                line.ActionData[k] = readLong(QStringLiteral("ActionData") % QString::number(k), 0);
                line.StringData[k] = readText(QStringLiteral("StringData") % QString::number(k));
            }
        }
    }

    DebugLog(QStringLiteral("Calling HardwareManager3.LoadSettings"), dbmMax);
    // Comes last because the manager opens the cards from the finished table.
    if (IHardwareManager3* manager = Service<IHardwareManager3>::Registered())
        manager->LoadSettings(true);
    return true;
}

bool WriteHardwareSettings(const QString& key) {
    Trace trace(QStringLiteral("WriteHardwareSettings"), QStringLiteral(": ") % key);
    if (key.isEmpty()) return trace.Exit(QStringLiteral(" WriteHardwareSettings : No RegistryKey")), false;

    // One rewrite of the hive for the whole profile, and a profile saved whole or not at all.
    Registry::Batch batch(Hive::LocalMachine);
    for (int number = 1; number <= HWMaxCards; ++number) {
        HWCardInfo& card = HWCards[number];
        const QString cardKey = CardKey(key, number);
        // With its key gone, the card reads back as Type 0, which is disabled.
        if (card.Type == HWCardDisabled) {
            DebugLog(QStringLiteral("HWCard ") % QString::number(number) % QStringLiteral(": Disabled"));
            batch.DeleteKey(cardKey);
            continue;
        }
        DebugLog(CardText(number, card));
        batch.WriteLong(cardKey, QStringLiteral("Type"), card.Type);
        batch.WriteLong(cardKey, QStringLiteral("Reference"), card.Reference);
        // The type or reference may have changed since the counts were last worked out, and the
        // loop below deletes keys by TotalLines. Silent is false here, so a driver problem is
        // shown while saving.
        GetNumberHardwareLines(card, false);

        for (int number2 = 1; number2 <= HWMaxLines; ++number2) {
            const HWLineInfo& line = card.Lines[number2];
            const QString lineKey = LineKey(cardKey, number2);
            // Deleting, rather than just skipping, removes a key left by an earlier save, whose
            // old settings would otherwise return at the next read.
            if (number2 > card.TotalLines || !CarriesSomething(card, line)) {
                batch.DeleteKey(lineKey);
                continue;
            }
            const auto writeLong = [&](const QString& name, qint32 value) {
                batch.WriteLong(lineKey, name, value);
            };
            const auto writeText = [&](const QString& name, const QString& value) {
                batch.WriteString(lineKey, name, value);
            };
            writeLong(QStringLiteral("Type"), line.Type);
            writeText(QStringLiteral("Description"), line.Description);
            writeLong(QStringLiteral("ActiveLow"), line.ActiveLow ? 1 : 0);
            writeLong(QStringLiteral("Colour"), line.Colour);
            writeLong(QStringLiteral("Action"), line.Action);
            for (int k = 1; k <= 4; ++k) {
                writeLong(QStringLiteral("ActionData") % QString::number(k), line.ActionData[k]);
                writeText(QStringLiteral("StringData") % QString::number(k), line.StringData[k]);
            }
        }
    }
    return batch.Commit();
}

}  // namespace Hardware3_FN
