#pragma once
#include <QObject>
#include <QTimer>
#include <array>
#include <memory>
#include <vector>

#include "hardware/IHardwareManager3.h"

class SerialIOCard;

// The connections to the three cards of HWCards and their 100 ms poll, without a window: the
// hardware manager window shows the lines and hands the operator's ticks to SetHardware.
// Everything runs on the thread that owns it.
class cHardwareManager3 : public QObject, public IHardwareManager3 {
    Q_OBJECT
public:
    // What UpdateHardware's PollMask asks for.
    enum PollWhat { PollInputs = 1, PollOutputs = 2 };
    static constexpr int PollIntervalMs = 100;

    explicit cHardwareManager3(QObject* parent = nullptr);
    // Closes the cards (CloseCards).
    ~cHardwareManager3() override;

    void EnsureLoaded() override {}
    // Closes what the last load opened, resets every line's state, opens the cards of HWCards
    // and starts the poll (once started, it runs until the manager goes).
    void LoadSettings(bool CheckAfterLoad) override;
    // Stops the poll and closes every card: the serial ports, the legacy devices (a failing
    // close is reported, the handle cleared either way) and the DAQ controls. The cards stay
    // closed until the next load.
    void CloseCards();

    bool CheckingEnabled() const { return checkingEnabled_; }
    void SetCheckingEnabled(bool enabled) { checkingEnabled_ = enabled; }
    bool Silent() const { return silent_; }
    void SetSilent(bool silent) { silent_ = silent; }
    bool TimerActive() const { return timer_.isActive(); }
    // Why a card of the settings works not, as the last load found it ("no joystick 2 is
    // connected"); empty when it opened.
    QString CardProblem(int card) const;
    // Where the serial I/O cards' ports are: "COM<n>=<device path>" entries, as the comm control
    // takes them; a port not named is /dev/ttyS<n-1>. Used from the next load on.
    QString SerialDeviceMap;

    // One poll: reads the inputs (PollInputs) and drives the outputs (PollOutputs) of every
    // card; nothing while checking is off.
    void UpdateHardware(qint32 PollMask);

signals:
    // The lines may have changed: a shown list refreshes itself.
    void LinesChanged();

private:
    struct CardPorts {
        std::vector<qint32> lastOutput;  // by port number written; -1: nothing since the load
        std::vector<bool> readFailing;   // by input port: the last read failed
        std::vector<bool> writeFailing;  // by output port
    };

    void OpenSerial(int card);
    void CheckJoystick(int card);
    void OpenAdvantech(int card, bool& wantTimer);
    void OpenDAQNavi(int card, bool& wantTimer);
    void PollAdvantech(int card, qint32 pollMask, bool flashPhase);
    void PollDAQNavi(int card, bool flashPhase);
    // The output byte of port p from the card's output lines, ending pulses that are due.
    quint8 OutputMask(int card, int port, bool flashPhase) const;
    // The port number an output port p is written to, and its LastOutput slot (null when none).
    qint32 OutputPortNumber(int card, int port) const;
    qint32* LastOutput(int card, qint32 port);
    // A port failure is reported when it starts, not on every poll while it lasts.
    bool FailureStarts(std::vector<bool>& failing, int port, bool failed);
    void PollSerial(int card, qint32 pollMask, bool flashPhase);
    void PollJoystick(int card);
    void SerialReceived(int card);

    bool checkingEnabled_ = false;
    bool silent_ = false;
    QTimer timer_;
    std::array<std::unique_ptr<SerialIOCard>, 4> serial_;  // by card number; 0 unused
    std::array<qint32, 4> lastSerialOutput_{};               // -1: nothing written since the load
    std::array<CardPorts, 4> ports_;
    std::array<QString, 4> cardProblem_;
    bool polling_ = false;
};
