#pragma once
#include <QObject>
#include <QString>

#include "platform/audioengine/HDItem.h"

// The recorder of a split's Players: it records into a cart that the caller made in the cart
// store (titled "Recording"), and reports the start, a close request and the end through
// RecorderEvent, on the thread that owns it. Until real input arrives it records silence paced
// by the clock: the recorded length is the clock time it ran.
class Recorder : public QObject {
    Q_OBJECT
public:
    static constexpr qint32 StatusLocked = 1;  // after Players::ShutDown
    static constexpr qint32 StatusRecording = 5;
    static constexpr qint32 StatusClosed = 18;

    // Event codes. 18: sValue1 1 when the audio is kept, 0 when it is abandoned; sValue2 the
    // recorded length. HDReference is the recording cart's reference.
    static constexpr qint32 EventStarted = 11;
    static constexpr qint32 EventClosed = 18;
    static constexpr qint32 EventCloseRequest = 91;  // the longest recording asked for is done

    // CloseRecorder modes.
    static constexpr int CloseAbandon = 0;
    static constexpr int CloseKeep = 1;
    static constexpr int CloseKeepRecorded = 2;  // keep unless nothing was recorded

    explicit Recorder(QObject* parent = nullptr);

    qint32 Status() const { return status_; }
    // Starts recording into `item` (event 11). `maxSeconds` above 0 ends the recording there
    // with a close request (event 91). False while recording, when locked or without a cart.
    bool StartRecording(const HDItemPtr& item, const QString& description, float maxSeconds = 0);
    // Ends the recording; event 18 is raised before it returns. The kept audio's lengths are
    // set on the cart (Length, AudioLength(1), AudioEnd(1), Extro(1)). Any other mode than
    // CloseAbandon and CloseKeep counts as CloseKeepRecorded. True also when nothing was
    // recording.
    bool CloseRecorder(int mode);

    // The cart of the last recording; it stays after the recorder closed.
    HDItemPtr RecordItem() const { return item_; }
    // Seconds recorded.
    float RecordedLength() const { return static_cast<float>(recordedMs_ / 1000.0); }
    QString Description() const { return description_; }
    void SetDescription(const QString& text) { description_ = text; }

    // Moves the recording on to the clock (Players' tick).
    void Advance();
    // Closes a recording (keeping what was recorded) and refuses everything from then on.
    void Lock();

signals:
    void RecorderEvent(qint32 EventReference, const QString& HDReference, float sValue1,
                       float sValue2, const QString& strValue1, const QString& strValue2);

private:
    void Measure();

    qint32 status_ = StatusClosed;
    HDItemPtr item_;
    QString description_;
    qint64 since_ = 0;
    qint64 recordedMs_ = 0;
    qint64 maxMs_ = 0;
    bool closeRequested_ = false;
};
