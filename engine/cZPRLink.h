#pragma once
#include <QObject>
#include <QPointer>
#include <QString>

#include "platform/audioengine/LogItems.h"

class cSplit;
class uNetControlClient;

// A split's link to the now-playing (on-air) application, on port 6900 plus the split's
// control port of the computer its settings name: it reports the items the split plays,
// answers the application's GET_INFORMATION, passes every other message on to the network
// master and follows on-air control, which switches reconcile logging when the settings ask
// for that. The split display owns one and shows its state; the splits object reaches it
// through the split (cSplit::ZPRLink).
class cZPRLink : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kBasePort = 6900;
    // Stands for the system's button-face colour in StatusColour.
    static constexpr qint32 kButtonFaceColour = -1;

    explicit cZPRLink(QObject* parent = nullptr);
    ~cZPRLink() override;

    // Binds the link to a split (none: unbound) and registers it there.
    void SetSplit(cSplit* split);
    cSplit* Split() const { return split_; }

    // Drops the link, then opens it again from the split's settings (nothing without a
    // server name).
    void ConnectToZPR();
    // Works out the state's caption and colour; StatusDisplayChanged when they changed.
    void UpdateZPRStatus();
    // "SET LOG CURRENTITEMS," and the split's current items; false, sending nothing, without
    // a split or items.
    bool SendCurrentInfoToZPR();
    // One message as it stands.
    bool SendMessage(const QString& message);
    // 0 disconnected, 1 connecting, 2 connected, 3 requesting control, 4 controlling.
    qint32 Status() const;

    QString StatusCaption() const { return caption_; }
    qint32 StatusColour() const { return colour_; }
    uNetControlClient& Client() { return *client_; }

signals:
    void StatusDisplayChanged();
    // On-air control switched reconcile logging on or off.
    void LoggingChanged();

private:
    void OnControlGained();
    void OnControlLost();
    void OnMessageReceived(const QString& text);

    QPointer<cSplit> split_;
    uNetControlClient* client_ = nullptr;
    QString caption_;
    qint32 colour_ = 0;
};
