// The station-wide now-playing items that the splits pass to the now-playing application, and
// the periodic log-file check over all splits.
#include "platform/utility/GeneralUtilities.h"
#include "engine/OrvaneNet4_CommonFN.h"
#include "platform/audioengine/Player.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "engine/cSplits.h"
#include "engine/cZPRLink.h"
#include "common/hvGeneral.h"

namespace {

// SetCurrentZPRItems and SendToZPR pass over a link whose Status() is any other value;
// SendCurrentInfoToZPR does not look at the status.
constexpr qint32 kControlling = 4;

// Null settings give a null result, so callers have one pointer to test for both cases.
INetworkControl* NetworkSettings(const cSettings* settings) {
    return settings ? settings->NetworkControl() : nullptr;
}

}  // namespace

bool cSplits::CheckForUpdatedLogFile(bool& ImportAndRead) {
    // LogStatus is the lowest status over the splits, so a single split at or below StatusPaused
    // holds the check back for the whole station.
    if (LogStatus() <= Player::StatusPaused) return false;
    if (LogCopyInProgress()) return false;
    // The stamp is taken before the splits are asked, so a check that finds nothing new counts as
    // well.
    LastLogFileCheck = DateTimeUtilities::Now();
    bool changed = false;
    // The split's call stands to the left of the ||. The other way round, the first changed split
    // would short-circuit the rest and they would not be checked in this round.
    for (qint16 index = 1; index <= numberSplits_; ++index)
        if (cSplit* split = Split(index)) changed = split->CheckForUpdatedLogFile(ImportAndRead, false) || changed;
    if (changed) {
        // The redraw waits for a second pass, so it starts only after the last split has been
        // checked.
        for (qint16 index = 1; index <= numberSplits_; ++index)
            if (cSplit* split = Split(index)) emit split->UpdateDisplay(false);
        NotifyMasterBreaksChanged(0);
    }
    // True means that the check was made, not that a log changed.
    return true;
}

QString cSplits::ZPRItemListText(const LogItems& items) {
    QString list;
    for (int i = 1; i <= items.Count(); ++i) {
        // The comma is written before the test for an empty position, which keeps the positions
        // countable: items A, none, C give "A,,C".
        if (i > 1) list += QLatin1Char(',');
        const LogItemPtr item = items.Item(i);
        if (!item) continue;
        QString text = item->Serialise(0);
        if (const HDItemPtr cart = item->HDItem()) {
            text = GeneralUtilities::AddNameValue(text, QStringLiteral("HDInEn"),
                                                  OrvaneNet4_CommonFN::SingleText(cart->IntroEnd(1)),
                                                  QStringLiteral("="), false, QStringLiteral(" "));
            text = GeneralUtilities::AddNameValue(text, QStringLiteral("HDEnType"),
                                                  QString::number(cart->EndType()),
                                                  QStringLiteral("="), false, QStringLiteral(" "));
        }
        list += text;
    }
    return list;
}

QString cSplits::GetCurrentZPRItemsSerialisation() const {
    return zprItems_ ? ZPRItemListText(*zprItems_) : QString();
}

bool cSplits::SetCurrentZPRItems(const QString& LogItemInformation) {
    if (INetworkControl* network = NetworkSettings(settings_.get())) network->ForceZPRSourceRead();
    // The list is emptied in place, so whoever already holds the pointer from GetCurrentZPRItems
    // sees the new items too. CheckZPRSource swaps the pointer instead.
    zprItems_->Clear();
    if (!LogItemInformation.isEmpty()) {
        const QStringList pieces = LogItemInformation.split(QLatin1Char(','));
        // Piece 0 is the keyword and is skipped: "KEY,a,b" tries a and b, while a text without a
        // comma leaves the list empty. The cut falls at each comma, so an item's own text must not
        // contain one.
        for (qsizetype i = 1; i < pieces.size(); ++i) {
            auto item = std::make_shared<LogItem>();
            if (item->Deserialise(pieces[i], true)) zprItems_->Add(item);
        }
    }
    for (qint16 index = 1; index <= numberSplits_; ++index) {
        cSplit* split = Split(index);
        cZPRLink* link = split ? split->ZPRLink() : nullptr;
        if (link && link->Status() == kControlling) link->SendCurrentInfoToZPR();
    }
    return true;
}

void cSplits::SendToZPR(const QString& message) {
    for (qint16 index = 1; index <= numberSplits_; ++index) {
        cSplit* split = Split(index);
        cZPRLink* link = split ? split->ZPRLink() : nullptr;
        if (!link || link->Status() != kControlling) continue;
        // The number is filled in before the message is appended, so a "%1" inside the message is
        // logged as it stands.
        hvGeneral::DebugLog(QStringLiteral("Split %1-ZPRSEND:").arg(index) + message,
                            hvGeneral::dbmAll);
        link->SendMessage(message);
    }
}

void cSplits::SendCurrentInfoToZPR() {
    hvGeneral::DebugLog(QStringLiteral("Splits.SendCurrentInfoToZPR"));
    for (qint16 index = 1; index <= numberSplits_; ++index) {
        cSplit* split = Split(index);
        if (cZPRLink* link = split ? split->ZPRLink() : nullptr) link->SendCurrentInfoToZPR();
    }
}

void cSplits::CheckZPRSource() {
    if (!settings_) return;
    // One split with audio running ends the whole check before the network is asked for new items.
    for (qint16 index = 1; index <= numberSplits_; ++index) {
        const cSplit* split = Split(index);
        if (split && split->IsAudioRunning()) return;
    }
    INetworkControl* network = NetworkSettings(settings_.get());
    if (!network) return;
    // A null result means there is nothing to take over; the present list stays and nothing is
    // sent.
    if (LogItemsPtr items = network->CheckZPRSource()) {
        // The new list must be in place before the send. Holders of the old pointer keep the old
        // list.
        zprItems_ = items;
        SendCurrentInfoToZPR();
    }
}
