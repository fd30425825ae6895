#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

// Reads the messages of a serial master out of the serial buffer, by the profile in use:
// framed packets looked up in the profile's code table (profile mode 1), or the keys, break
// cues and master identifications of an RCS automation system (profile mode 11). The reader
// only interprets; its owner carries the messages out. Every search ignores case.
class cSerialPacketReader {
public:
    static constexpr int PacketMode = 1;
    static constexpr int RCSMode = 11;
    // The serial buffer and a monitor connection's buffer never hold more than this.
    static constexpr qsizetype MaxBufferChars = 64 * 1024;
    // RCS break cue: "Y", a spare character, hh:mm:ss, a spare character, a 3-digit offset.
    static constexpr qsizetype BreakCueLength = 14;

    struct Message {
        enum class Kind {
            Code,            // a packet or RCS key found in the code table: Code
            CartGroupKey,    // RCS key A to T: Key 1 to 20
            RangeToggle,     // RCS key "?"
            BreakCue,        // RCS "Y" message: Seconds (time of day), Offset
            MasterIdentity,  // RCS "<MASTER ...>": UID
        };
        Kind kind = Kind::Code;
        QString Text;  // the message as it arrived
        QString Code;
        qint16 Key = 0;
        double Seconds = 0;
        double Offset = 0;
        QString UID;
    };

    // Mode, start code, end code, packet length and the compiled code table ("key=code " in
    // file order) of the profile in use. The same profile again changes nothing.
    void SetProfile(int mode, const QString& startCode, const QString& endCode,
                    qint16 packetLength, const QString& controlString);
    int Mode() const { return mode_; }

    // Takes messages off the front of `buffer` until one is to be carried out: true with it
    // in `message`. False when the buffer is empty or holds only an incomplete message, or
    // the profile cannot delimit messages at all (the buffer is then left as it is).
    // Messages that do nothing (unknown packets, keys U to Y, other elements) are consumed.
    // Commands are read also while they are to be ignored: the caller decides.
    bool Next(QString& buffer, Message& message);

    // The code of a key of the code table, the whole key compared without case; empty when
    // the table does not hold it. The first entry of a key counts.
    QString Lookup(const QString& key) const;

    // Appends `text` to a buffer, keeping at most MaxBufferChars: the oldest text goes first.
    // Returns the number of characters dropped.
    static qsizetype AppendBounded(QString& buffer, const QString& text);

    // Appends text that arrived on the monitor port to its connection's buffer: line ends
    // become CR, the buffer is bounded, backspaces are applied. Not LineFramer's work: an
    // element ends at "/>", may span lines, and a backspace reaches back over a line end.
    static void AppendMonitorText(QString& buffer, const QString& text);
    // When the whole buffer is a run of "<Control .../>" elements they are taken off and
    // returned (without their "/>"); any other buffer is left as it is.
    static QStringList TakeMonitorElements(QString& buffer);
    // The value of an element's attribute: the text in double quotes after "name=", or,
    // without quotes, up to the next blank; empty when absent. The name is matched as a word.
    static QString AttributeValue(const QString& element, const QString& name);

    // Receives the lines for the application log ("DISCARD : ..."); unset, they are dropped.
    std::function<void(const QString&)> OnLog;

private:
    bool NextPacket(QString& buffer, Message& message);
    bool NextRCS(QString& buffer, Message& message);
    void Discard(QString& buffer, qsizetype count, const char* reason);
    void Log(const QString& text);

    int mode_ = 0;
    QString start_;
    QString end_;
    qint16 length_ = 0;
    QString table_;
    QHash<QString, QString> codes_;  // by case-folded key
    bool unframedLogged_ = false;
};
