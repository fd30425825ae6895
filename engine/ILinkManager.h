#pragma once
#include <QString>
#include <QtGlobal>

#include "platform/utility/DateTimeUtilities.h"
#include "platform/utility/Service.h"

// What the main window's status panels show of the links.
struct LinkStates {
    // The playout program's control server: 2 while a playout program holds control, 1 while
    // it listens without one, 0 closed.
    qint32 ControlServerState = 0;
    QString ControlClientName;     // the playout program holding control
    bool MasterConnected = false;  // the link to a network master station
    bool MasterOpen = false;       // opened, maybe still trying to connect
    bool SerialConnected = false;  // the serial link to a remote TCP address
    bool SerialPortOpen = false;   // the serial COM port
    bool SerialListening = false;  // the serial TCP listener
    qint32 SerialClients = 0;      // connected to that listener
};

// The link manager as the engine reaches it: the notices to the master and the commands that
// go out to the network. The link manager window registers itself (SetLinkManager); until then,
// and in a program or test without one, the engine sees the null link manager, which sends
// nothing, reports that the master reads no XML and answers every send with false.
class ILinkManager {
public:
    virtual ~ILinkManager() = default;

    // The connected master reads the status XML texts; chooses the form of every notice.
    virtual bool MasterUsesXML() const { return false; }
    // One text line to the master, as the master mode directs it.
    virtual bool SendMessageToMaster(const QString& /*Message*/) { return false; }
    // "SET LOG PLAYERSTATUSXML," and the log player status XML to the master.
    virtual bool SendLogPlayerStatusXMLToMaster() { return false; }
    // "SET CG PLAYERSTATUSXML," and that cart-group player's status XML (0: all players).
    virtual bool SendCGPlayerStatusXMLToMaster(qint16 /*Player*/) { return false; }
    // "LOG PLAY <date>" to every connection.
    virtual bool SendBreakPlay(const SDate& /*BreakDate*/) { return false; }
    // "LOG DUMP <date>" to every connection.
    virtual bool SendBreakDump(const SDate& /*BreakDate*/) { return false; }
    // "LOG RECUE" to every connection.
    virtual bool SendBreakReCue() { return false; }
    // "LOG CUE <date>,1" or ",0" to every connection.
    virtual bool SendBreakCue(const SDate& /*BreakDate*/, bool /*CueAudio*/) { return false; }
    // "CG PLAY <group>" to every connection.
    virtual bool SendCGPlay(qint16 /*GroupNumber*/) { return false; }
    // "CG DUMPALL" to every connection.
    virtual bool SendCGDumpAll() { return false; }
    // Closes the links and opens them again as the network settings now say (the master was
    // switched). True in every case; failures are reported, not returned.
    virtual bool InitialiseNetworkSockets() { return true; }
    // One text line: Destination 0 every connection, -1 the playout control connection, 2 the
    // network master; with AddToLog also written to the communication log.
    virtual bool SendMessageToNetwork(const QString& /*Message*/, qint32 /*Destination*/,
                                      bool /*AddToLog*/) {
        return false;
    }
    // One line of the communication log.
    virtual void AddToCommLog(const QString& /*Text*/) {}
    virtual LinkStates GetLinkStates() const { return {}; }
    // The slave stations connected, each counting its own slaves too.
    virtual qint16 GetNumberSlavesConnected() const { return 0; }
    // The splits the slave stations report, and this station's own with IncludeOwn.
    virtual qint16 GetNumberSplitsConnected(bool /*IncludeOwn*/) const { return 0; }
};

// The registered link manager, or the null one. Not owned: one that goes away first sets none.
inline ILinkManager& LinkManager() {
    static ILinkManager none;
    return Service<ILinkManager>::GetOr(none);
}
inline void SetLinkManager(ILinkManager* manager) { Service<ILinkManager>::Set(manager); }
