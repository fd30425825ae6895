/*
 * Turns the signals of one network client into a status caption and colour, a switch for log files
 * and replies about the split it is bound to. SetSplit has to come first: without a split
 * ConnectToZPR does no more than disconnect, and UpdateZPRStatus leaves the caption alone. From
 * then on the client drives the class through its status, control and message signals, while
 * changes of the split's current item push fresh items out.
 */
#include "engine/cZPRLink.h"

#include "platform/utility/GeneralUtilities.h"
#include "engine/ILinkManager.h"
#include "platform/utility/SystemInformation.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "engine/cSplits.h"
#include "common/hvGeneral.h"
#include "platform/comm/uNetControlClient.h"

namespace {

// The lowest byte holds red and the next one green, so yellow is the sum of the other two: 255 +
// 65280 = 65535.
constexpr qint32 kRed = 255;
constexpr qint32 kYellow = 65535;
constexpr qint32 kGreen = 65280;

cSettings* GeneralSettings() { return SplitsHost().Settings(); }

}  // namespace

cZPRLink::cZPRLink(QObject* parent) : QObject(parent), client_(new uNetControlClient(this)) {
    using hvGeneral::ConnectGuarded;
    ConnectGuarded(client_, &uNetControlClient::StatusChanged, this, &cZPRLink::UpdateZPRStatus);
    ConnectGuarded(client_, &uNetControlClient::ControlGained, this, &cZPRLink::OnControlGained);
    ConnectGuarded(client_, &uNetControlClient::ControlLost, this, &cZPRLink::OnControlLost);
    // A reconnect reads the server name and port from the split again, so changed settings take
    // effect with it.
    ConnectGuarded(client_, &uNetControlClient::ReconnectRequired, this, &cZPRLink::ConnectToZPR);
    ConnectGuarded(client_, &uNetControlClient::MessageReceived, this,
                   &cZPRLink::OnMessageReceived);
    ConnectGuarded(client_, &uNetControlClient::LogMessage, this,
                   [](const QString& text) { hvGeneral::DebugLog(QStringLiteral("ZPR: ") + text); });
}

cZPRLink::~cZPRLink() {
    // The client is a child that lives on until ~QObject deletes it, so its signals are cut off
    // first.
    client_->disconnect(this);
    // Another link may have registered with the split meanwhile; that one is left in place.
    if (split_ && split_->ZPRLink() == this) split_->SetZPRLink(nullptr);
}

void cZPRLink::SetSplit(cSplit* split) {
    if (split_) {
        // Dropping the old connections first also keeps a second call with the same split from
        // reporting each item change twice.
        disconnect(split_, nullptr, this, nullptr);
        if (split_->ZPRLink() == this) split_->SetZPRLink(nullptr);
    }
    split_ = split;
    if (!split_) return;
    split_->SetZPRLink(this);
    // Every change of the item the break player is on is reported at once.
    hvGeneral::ConnectGuarded(split, &cSplit::CurrentBreakItemChanged, this,
                              [this] { SendCurrentInfoToZPR(); });
}

qint32 cZPRLink::Status() const { return client_->Status(); }

void cZPRLink::ConnectToZPR() {
    // Closing comes before the checks, so that a cleared server name ends the old connection too.
    client_->Disconnect();
    if (!split_) return;
    if (split_->ZPRServerName.trimmed().isEmpty()) {
        UpdateZPRStatus();
        return;
    }
    const quint16 port = static_cast<quint16>(kBasePort + split_->ZPRControlPort);
    client_->Connect(split_->ZPRServerName, port, 1, 1,
                     QStringLiteral("OrvNet.") + SystemInformation::ComputerName());
    UpdateZPRStatus();
}

void cZPRLink::UpdateZPRStatus() {
    if (!split_) return;
    const QString server = split_->ZPRServerName;
    QString text;
    qint32 colour = 0;
    if (server.trimmed().isEmpty()) {
        text = QStringLiteral("Not configured");
        colour = kButtonFaceColour;
    } else {
        switch (client_->Status()) {
        case 0: text = QStringLiteral("Disconnected from ") + server; colour = kRed; break;
        case 1: text = QStringLiteral("Connecting to ") + server; colour = kYellow; break;
        case 2: text = QStringLiteral("Connected to ") + server; colour = kYellow; break;
        case 3: text = QStringLiteral("Requesting ") + server; colour = kYellow; break;
        case 4: text = QStringLiteral("Controlling ") + server; colour = kGreen; break;
        default: break;
        }
    }
    const QString caption = QStringLiteral(" ZPR: ") + text;
    // Several paths lead here for one change of state; a repeat of the same caption and colour
    // ends without a signal.
    if (caption == caption_ && colour == colour_) return;
    caption_ = caption;
    colour_ = colour;
    emit StatusDisplayChanged();
}

void cZPRLink::OnControlGained() {
    UpdateZPRStatus();
    cSettings* settings = GeneralSettings();
    if (settings && settings->LogWhenController) {
        settings->GenerateLogFiles = true;
        emit LoggingChanged();
    }
}

void cZPRLink::OnControlLost() {
    cSettings* settings = GeneralSettings();
    if (settings && settings->LogWhenController) {
        settings->GenerateLogFiles = false;
        emit LoggingChanged();
    }
    UpdateZPRStatus();
}

void cZPRLink::OnMessageReceived(const QString& text) {
    // Without a split the number is 0; split 2 is logged as [ZPR002].
    const qint16 number = split_ ? split_->SplitNumber() : qint16(0);
    LinkManager().AddToCommLog(QStringLiteral("MsgIN:[ZPR%1]:").arg(number, 3, 10, QLatin1Char('0')) +
                               text);
    hvGeneral::DebugLog(QStringLiteral("ZPRMSG:") + text);
    // An empty message is logged but neither answered nor forwarded.
    if (text.isEmpty()) return;
    int start = 1, end = 0;
    const QString first =
        GeneralUtilities::NextToken(text, start, QStringLiteral(" "), end, false, false);
    if (first.compare(QLatin1String("GET_INFORMATION"), Qt::CaseInsensitive) == 0)
        SendCurrentInfoToZPR();
    else
        LinkManager().SendMessageToMaster(text);
}

// True means that a list was handed to the client; the client's own result is not part of the
// answer.
bool cZPRLink::SendCurrentInfoToZPR() {
    if (!split_) return false;
    const LogItemsPtr items = split_->GetCurrentZPRItems();
    if (!items) return false;
    client_->SendMessage(QStringLiteral("SET LOG CURRENTITEMS,") + cSplits::ZPRItemListText(*items));
    return true;
}

bool cZPRLink::SendMessage(const QString& message) { return client_->SendMessage(message); }
