#pragma once
// A split's own remote-control server: clients on TCP port 6950 plus the split's number ask for
// the split's state, subscribe to pushes of its players, log items and the main window's
// cart-group range, and play, cue and dump breaks and cart groups of the whole station. Lines
// it does not know go to the command processor's "[Remote]" route.
//
// The listener binds to the station's listen address and accepts only the peers of its
// allow-list, as the station links do. A client's record lives from its connection to its
// disconnection, so the table never holds more than the listener's connections.
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/audioengine/LogItems.h"

namespace NetworkProtocol {
struct LineFields;
}
class cSplit;
class cSplits;
class uComm3;
class Players;

class cSplitRemote : public QObject {
    Q_OBJECT
public:
    static constexpr int kBasePort = 6950;

    struct RemoteClient {
        QString Name;
        bool PlayerEvents = false;
        qint16 PositionInterval = 0;  // -1 every tick; n > 0 when moved on by n s or back; 0 none
        bool PlayerVolumes = false;
        qint16 LogItemCount = 0;
        bool DisplayUpdates = false;
        QList<float> LastPositions;  // by player, from index 0 for player 1
    };

    // What the main window lends the remote clients: its cart-group range and the colour of
    // advert rows. Without one the range is 0, cannot be changed, and the colour is yellow.
    struct Host {
        std::function<qint16()> DisplayCartGroupRangeBase;
        std::function<bool(qint16)> SetDisplayCartGroupRangeBase;
        std::function<qint32()> AdvertsColour;
    };

    explicit cSplitRemote(QObject* parent = nullptr);
    ~cSplitRemote() override;

    void SetSplit(cSplit* split);
    // The station's splits, which the break and cart-group commands act on; none: refused.
    void SetSplits(cSplits* splits) { Splits = splits; }
    void SetHost(Host host) { host_ = std::move(host); }

    // Stops the listener, then listens on 6950 + the split's number when the network settings
    // allow TCP control. The error, if any, goes to LastNetError (empty when none).
    void RestartListener();
    void StopListener();
    bool Listening() const;
    QString LastNetError;

    bool ProcessRemoteMessage(const QString& reference, const QString& line, bool silent,
                              qint32 source);
    void SendCurrentLogItemInformation(qint32 Destination);
    bool SendLogItemsToRemotes(const LogItemsPtr& items, qint32 Destination);
    qint16 GetMaxRemoteLogItemCount() const;
    bool SendCurrentDisplayInformation(qint32 Destination, bool ForceSend);
    bool SendLogMode(qint32 Destination) { (void)Destination; return false; }
    bool SendPlayerInformation(qint16 PlayerNumber, qint32 Parts, qint32 Destination);
    void SendMessageToRemote(const QString& Message, qint32 Destination);

    // The remote status panel's text: "No Remote", " <name> connected", "<n> remotes".
    QString RemoteStatusText() const { return statusText_; }
    // The panel click's message.
    QString RemoteListText() const;
    // The records held, by connection reference (for tests: a gone client leaves none).
    const QMap<qint32, RemoteClient>& Clients() const { return clients_; }

signals:
    // The remote status panel's text changed.
    void RemoteStatusChanged(const QString& text);

private:
    cSplits* Splits = nullptr;
    void OnClientConnected(int index, const QString& remoteName);
    void OnClientDisconnected(int index);
    void OnLineReceived(const QString& line, int reference);
    void OnConnectionError(int code, const QString& description, int reference);
    void OnPlayerEvent(qint16 PlayerReference, qint32 EventReference, float sValue1);
    void DispatchLine(const QString& line, qint32 reference);
    bool ProcessRemoteFields(const NetworkProtocol::LineFields& fields, qint32 source);
    void UpdateRemoteStatus();
    void SetStatus(const QString& text);
    RemoteClient& Record(qint32 reference);
    struct FirstWord;
    static const FirstWord* FindFirstWord(const QString& command);
    bool DisplayCommand(const QString& sub, const QStringList& args);
    bool GetCommand(const QString& sub, const QStringList& args, qint32 source);
    bool RequestCommand(const QString& sub, const QStringList& args, qint32 source);
    bool CartGroupCommand(const QString& sub, const QString& argText);
    bool BreakCommand(const QString& sub, const QStringList& args, qint32 source);
    QString CartGroupList(const QStringList& args) const;
    QString RangeList(const QStringList& args) const;

    QPointer<cSplit> split_;
    QPointer<::Players> players_;
    QMetaObject::Connection playersConnection_;
    uComm3* hvCommRemote = nullptr;
    QMap<qint32, RemoteClient> clients_;
    Host host_;
    QString statusText_;
};
