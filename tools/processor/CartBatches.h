#pragma once
// The cart processor's two batches, without their windows: the audio batch (channels, peak
// normalisation, time stretch, format conversion, RMS normalisation) and the detail batch
// (delete, or change markers and kill date). Each walks a cart list from the first entry,
// removes the carts it finished without failure and leaves the others, and writes its log in
// fragments through its host. Nothing is thrown out of a batch.
//
// A changed cart goes back to the store in one transaction: the new audio is first written to
// a working file beside the cart (CartTempFile), then the store takes the record and that
// audio together (PlaySysAudio::SaveItem bringing the file in), so that a failure or a kill
// at any moment leaves the cart's old audio and record or its new ones, never a mix and never
// no audio.
#include <QString>
#include <functional>

#include "platform/audioengine/AudioFormat.h"
#include "platform/audioengine/HDItem.h"
#include "platform/playout/PlaySysAudio.h"

class AudioEditor2;
class CartTempFile;

namespace processor {

// The list the batches walk; entries count from 1.
class ICartList {
public:
    virtual ~ICartList() = default;
    virtual int Count() const = 0;
    virtual HDItemPtr Item(int index) const = 0;
    virtual void RemoveItem(int index) = 0;
};

// What a batch needs of the window that runs it.
class IBatchHost {
public:
    virtual ~IBatchHost() = default;
    // A log fragment; `endLine` ends the line after it.
    virtual void AddToLog(const QString& text, bool endLine) = 0;
    // The audio of the cart being processed, as the editor holds it after opening it.
    virtual void ShowAudio(const AudioEditor2& /*editor*/) {}
    // Lets pending window messages through between carts.
    virtual void ProcessEvents() {}
    virtual bool StopRequested() const = 0;
};

// The audio options of the main window, read afresh for every cart.
struct AudioBatchOptions {
    bool convertChannels = false;
    bool stereo = true;
    bool normalise = false;
    QString normaliseText = QStringLiteral("100");
    bool timeStretch = false;
    bool convert = false;
    ::AudioFormat format;
};

// The detail options, fixed when the batch starts.
struct DetailBatchOptions {
    bool optDelete = false;
    bool optEditCart = false;
    bool killDateSet = false;
    QString killDateTag;
    bool killDatesRemove = false;
    float introStart = -1, introEnd = -1, hookStart = -1, hookEnd = -1;
    float extro = -1, extroOffset = -1;
    bool extroAuto = false;
};

// The extro search of the copy engine: the position in seconds (-1 when no audio reaches the
// threshold) for a file; 0 on success, else an error text.
using ExtroFinder = std::function<int(const QString& file, float thresholdPercent, float& position,
                                      QString& error)>;

// Whether the logged-in user may change a cart (Tools4_Common::CanEditCart without a message
// by default).
using CartRightCheck = std::function<bool(const QString& cart)>;

class CartBatches {
public:
    CartBatches(PlaySysAudio& store, ICartList& list, IBatchHost& host);

    void SetRightCheck(CartRightCheck check) { canEdit_ = std::move(check); }
    void SetExtroFinder(ExtroFinder finder) { findExtro_ = std::move(finder); }

    // The audio batch with the options `options` gives for each cart. A cart whose stretch
    // would be too large is skipped whole: it stays in the list and is counted in Skipped().
    void ProcessItems(const std::function<AudioBatchOptions()>& options);
    int Skipped() const { return skipped_; }
    // The detail batch.
    void ChangeItems(const DetailBatchOptions& options);

    // The stretch decision of one cart, for its log and its outcome.
    enum class Stretch { Skip, TooLarge, NoLength, Do };
    static Stretch StretchDecision(float extro, float target, float storedLength);

private:
    enum class Outcome { Done, Failed, Skipped };
    Outcome ProcessCart(const HDItem& listed, const HDItem& cart, const AudioBatchOptions& options);
    // The copy engine's conversion of the editor's interim WAVE file into `written` in
    // `format`, its description of the outcome logged; false when it failed.
    bool ConvertInterim(const QString& interim, CartTempFile& written, const ::AudioFormat& format);
    bool ChangeCart(const QString& cart, const DetailBatchOptions& options, int parts,
                    qint32 killAction);
    void OpenLog();

    PlaySysAudio& store_;
    ICartList& list_;
    IBatchHost& host_;
    CartRightCheck canEdit_;
    ExtroFinder findExtro_;
    int skipped_ = 0;
};

}  // namespace processor
