#pragma once
#include <QObject>
#include <QString>
#include <memory>

#include "platform/audioengine/AudioFormat.h"
#include "platform/multimedia/AudioProcessor.h"
#include "common/cartdecoder/AudioTransfer.h"
#include "audiofile/CPcmConvert.h"
#include "audiofile/IWmaFile.h"
#include "platform/registry/ScratchSpace.h"

// The cart tools' audio copy engine: copies a time range of one audio file into a new one
// through the audio file library, converting rate, channels and kind on the way, with peak or
// RMS normalisation, auto top, and the last seconds of a file held back as a tail mixed into
// the start of the next. Sources the library cannot read are converted to a temporary WAVE
// file in the private scratch space first. The destination is written under a hidden name and
// takes its own name only when it is finished, so a killed copy never leaves a file that
// looks whole. Events are signals raised synchronously; a handler sets `Cancel` to stop.
// Every operation returns a code (table in GetLastErrorDescription) and throws nothing.
class cCopyAudioFileNCT : public QObject {
    Q_OBJECT
public:
    using FormatPtr = std::shared_ptr<::AudioFormat>;

    explicit cCopyAudioFileNCT(QObject* parent = nullptr);
    ~cCopyAudioFileNCT() override;

    int CreateDestinationFile(const QString& DestFileName, const FormatPtr& clsDestinationFormat,
                              int DestFileAttributes = 128, bool SilentMode = true);
    int AddFile(const QString& SourceFile, float& StartTime, float& EndTime, float RetainLastSecs);
    // 0, or -10 when the file could not be finished or put under its name.
    int FinishDestAudioFile();
    void AbandonDestAudioFile();
    int CopyAudioFile(const QString& SourceFile, const QString& DestFile, FormatPtr& clsDestinationFormat,
                      float& StartTime, float& EndTime, bool CopyTags = false,
                      int DestFileAttributes = 128, bool SilentMode = true);
    int AutoFindExtro(const QString& Filename, float ExtroThresholdPerc, float& RetExtroPosition,
                      bool& Cancelled);
    QString GetLastErrorDescription() const;
    static QString ErrorDescription(int code);

    QString SourceFilename() const { return sourceFilename_; }
    QString DestFileName() const { return destFileName_; }
    QString CopyDescription() const { return copyDescription_; }
    void SetCopyDescription(const QString& strNewValue) { copyDescription_ = strNewValue; }
    bool Normalise() const { return normalise_; }
    void SetNormalise(bool bNewValue) { normalise_ = bNewValue; }
    float NormalisePercentage() const { return normalisePercentage_; }
    void SetNormalisePercentage(float sNewValue);
    float CurrentItemScaleFactor() const { return currentItemScaleFactor_; }
    float CurrentItemMaxPercentage() const { return currentItemMaxPercentage_; }
    qint16 CurrentItemPeakValue() const { return currentItemPeakValue_; }
    bool AutoTop() const { return autoTop_; }
    void SetAutoTop(bool bNewValue) { autoTop_ = bNewValue; }
    float AutoTopThreshold() const { return autoTopThreshold_; }
    void SetAutoTopThreshold(float sNewValue);
    float MixVolume() const { return mixVolume_; }
    qint32 LastErrorCode() const { return lastErrorCode_; }
    float DestinationDuration() const { return mudtDest.Duration; }
    qint32 NormalisationMode() const { return normalisationMode_; }
    void SetNormalisationMode(qint32 eNewValue) { normalisationMode_ = eNewValue; }

    static bool IsValidSampleRate(int rate);
    static bool IsValidChannelCount(int channels);

signals:
    void ScanAudioStart(bool& Cancel);
    void ScanAudioProgress(bool& Cancel, qint16 PercentComplete);
    void ScanAudioEnd();
    void AddAudioStart(bool& Cancel);
    void AddAudioProgress(bool& Cancel, qint16 PercentComplete);
    void AddAudioEnd();

private:
    struct AudioFileRecord {
        AudioTransfer::AudioFilePtr AudioFile;  // a source's reader
        AudioTransfer::Destination Writer;      // a destination's writer
        com::ComPtr<HlvAUDIOFILE2Lib::IWmaFile> WmaFile;
        QString WmaHidden;                      // a WMA destination's hidden name
        ScratchSpace::NotedCopy WmaNote;        // and its note for the sweep
        FormatPtr Format;
        float Duration = 0;
        qint32 Samples = 0;
        bool HasWriter() const { return Writer.IsOpen() || bool(WmaFile); }
    };

    int CreateDestination(const QString& name, const FormatPtr& format, AudioFileRecord& record,
                          int attributes, bool silent);
    int CreateDestinationWriter(const QString& path, AudioFileRecord& record, int attributes, bool silent);
    int CopyAudioRange(AudioFileRecord& source, float& StartTime, float& EndTime, float RetainLastSecs,
                       bool& Cancel);
    QString PreConvertWithMediaFoundation(const QString& source, const FormatPtr& format, bool silent);
    int OpenSourceFile(const QString& path, AudioFileRecord& record);
    // False when a destination could not be closed and put under its name.
    bool CloseAudioFile(AudioFileRecord& record);
    // The block is lent to the writer and comes back as it was.
    bool WriteDest(SampleBlock& block);
    // Raises a pass's progress event when the percentage changed; false when cancelled.
    bool Progress(bool scan, bool& Cancel, int64_t consumed, int64_t frames, int& last);

    QString sourceFilename_, destFileName_, copyDescription_;
    bool normalise_ = false;
    float normalisePercentage_ = 0;
    float currentItemScaleFactor_ = 0;
    float currentItemMaxPercentage_ = 0;
    qint16 currentItemPeakValue_ = 0;
    bool autoTop_ = false;
    float autoTopThreshold_ = 0;
    float mixVolume_ = 75;
    qint32 lastErrorCode_ = 0;
    qint32 normalisationMode_ = 0;
    int preConversionTimeoutMs_ = 120000;

    AudioFileRecord mudtDest;
    SampleBlock miTail;
    qint32 mlTailFrames = 0;
    AudioProcessor mclsProcessor;
    CPcmConvert mclsRateConverter;
};
