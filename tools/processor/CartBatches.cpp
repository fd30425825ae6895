/*
 * Runs a batch over a list of carts, either reworking their audio (ProcessItems) or deleting them
 * and editing their markers and kill dates (ChangeItems). Both walk the list from position 1, hand
 * each cart to a helper and take it off the list when the work succeeded, so that what remains can
 * be run again. Audio is edited in memory and written to a working file in the cart's folder, and
 * the store gets the new file and record together in one SaveItem at the end. A stop request takes
 * effect between carts.
 */
#include "tools/processor/CartBatches.h"

#include <QHash>

#include <QFile>
#include <QFileInfo>
#include <cmath>

#include "tools/common/AudioEditor2.h"
#include "tools/copyaudio/AudioToolFunctions.h"
#include "common/cartdecoder/AudioTransfer.h"
#include "tools/common/CartTempFile.h"
#include "tools/copyaudio/cCopyAudioFileNCT.h"
#include "platform/utility/DateTimeUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "common/cartdecoder/MultimediaAPI.h"
#include "platform/registry/ScratchSpace.h"
#include "common/Tools4_Common.h"
#include "common/Tools4_Common.Directory.h"
#include "common/hvGeneral.h"

namespace processor {

namespace {

// Names the working files. WAV has type code 2 and falls under the default, as does any code not
// listed.
QString ExtensionOfType(int typeCode) {
    switch (typeCode) {
        case 4: return QStringLiteral("mp3");
        case 8: return QStringLiteral("ogg");
        case 16: return QStringLiteral("wma");
        case 32: return QStringLiteral("mp2");
        default: return QStringLiteral("wav");
    }
}

QString TimeText(double seconds) { return DateTimeUtilities::SecondsToText(seconds, 2); }

// The temporary mark on a cart's audio while the batch works on it: taken off again at the
// end unless the editor failed, so that a cart still marked shows the operator an unfinished
// one (as does a killed batch).
struct TemporaryMark {
    // Starts with the audio as it was found. ProcessCart adds the path the store uses after
    // saving, which differs when the file type has changed.
    QStringList paths;
    bool keep = false;
    explicit TemporaryMark(const QString& audio) : paths{audio} { SetTemporaryFileAttribute(audio); }
    // Runs on every way out of ProcessCart, exceptions included. The existence check covers an old
    // file that saving has replaced under another name, and the catch is needed because an
    // exception leaving a destructor would end the program.
    ~TemporaryMark() {
        if (keep) return;
        try {
            for (const QString& path : paths)
                if (QFileInfo::exists(path)) ClearTemporaryFileAttribute(path);
        } catch (...) {
        }
    }
    // A copy would take the mark off when it went out of scope, while the batch was still at work
    // on the audio.
    TemporaryMark(const TemporaryMark&) = delete;
    TemporaryMark& operator=(const TemporaryMark&) = delete;
};

}  // namespace

CartBatches::CartBatches(PlaySysAudio& store, ICartList& list, IBatchHost& host)
    : store_(store), list_(list), host_(host) {
    // The default permission check. Both batches treat an empty canEdit_ as a refusal, so clearing
    // it locks all carts.
    canEdit_ = [](const QString& cart) { return Tools4_Common::CanEditCart(cart, false); };
}

void CartBatches::OpenLog() {
    Tools4_Common::OpenAppLog(store_.DataFolder() + QStringLiteral("/Logs/Cartrix Processor"), 5);
}

CartBatches::Stretch CartBatches::StretchDecision(float extro, float target, float storedLength) {
    // Skips when there is no extro or it lies within a quarter of a second of the target: 200.2
    // against 200 is left alone. Written as a negation, so that an extro that is not a number is
    // skipped too.
    if (!(extro > 0 && (extro - 0.25f > target || extro + 0.25f < target))) return Stretch::Skip;
    const float ratio = target / extro;
    // With an extro of 200, a target of 190 gives 0.95 and is done, while 170 gives 0.85 and is
    // too large. A target of 0 gives 0 and ends here as well.
    if (ratio < 0.9f || ratio > 1.1f) return Stretch::TooLarge;
    // The markers are scaled by the new length over the stored one.
    if (!(storedLength > 0)) return Stretch::NoLength;
    return Stretch::Do;
}

// The options come as a function that is called anew for each cart, inside the try block: a change
// made during the run applies from the next cart on, and an exception from it fails just that
// cart.
void CartBatches::ProcessItems(const std::function<AudioBatchOptions()>& options) {
    OpenLog();
    // Each cart once a batch, however often it is listed: by its number, whether it left the list.
    QHash<QString, bool> seen;
    // Brings different spellings of a number together: " 0012" and "12" both become "12". Text
    // that is not a number, or too large for an int, is kept as it stands.
    const auto key = [](const QString& number) {
        bool numeric = false;
        const int n = number.trimmed().toInt(&numeric);
        return numeric ? QString::number(n) : number;
    };
    skipped_ = 0;
    int i = 1;
    // The count is read again on each pass because carts leave the list while it is walked. Each
    // pass must either remove the item at i or raise i, or the loop would not end.
    while (i <= list_.Count() && !host_.StopRequested()) {
        Outcome outcome = Outcome::Failed;
        bool kept = false;
        QString seenAs;
        try {
            const HDItemPtr listed = list_.Item(i);
            const QString number = listed ? listed->HDReference() : QString();
            if (listed) {
                seenAs = key(number);
                if (const auto again = seen.constFind(seenAs); again != seen.cend()) {
                    // Listed again: it goes with its first listing, or stays with it.
                    if (*again)
                        list_.RemoveItem(i);
                    else
                        ++i;
                    // Goes straight to the next pass, past the log lines and the bookkeeping
                    // below, which belong to the first listing.
                    continue;
                }
            }
            host_.AddToLog(QStringLiteral("Processing Cart : ") + number + QLatin1Char(':') +
                               (listed ? listed->Title() : QString()),
                           true);
            host_.AddToLog(QStringLiteral("-->"), false);
            bool found = false;
            // A missing list entry and a cart the store cannot read both end as a null pointer,
            // and so as "Cart not found."
            const HDItemPtr cart = listed ? store_.ReadItem(number, HDItem::PartAll, &found) : nullptr;
            if (!cart) {
                host_.AddToLog(QStringLiteral("Cart not found."), true);
                // The reason is already in the log, so kept leaves the cart in the list without a
                // further " FAILED!".
                kept = true;
            } else if (!canEdit_ || !canEdit_(number)) {
                host_.AddToLog(QStringLiteral("Do not have write permission to that cart."), true);
                kept = true;
            } else {
                // The listed item supplies the target length, and the one just read supplies the
                // audio and the markers.
                outcome = ProcessCart(*listed, *cart, options());
            }
        } catch (...) {
            // One cart's exception counts as its failure and the batch goes on with the next.
            outcome = Outcome::Failed;
        }
        if (!seenAs.isEmpty()) seen.insert(seenAs, !kept && outcome != Outcome::Failed);
        if (kept) {
            ++i;
        } else if (outcome == Outcome::Failed) {
            host_.AddToLog(QStringLiteral(" FAILED!"), true);
            ++i;
        } else if (outcome == Outcome::Skipped) {
            // Not processed: it stays in the list and is counted apart.
            host_.AddToLog(QStringLiteral(" Skipped, nothing changed."), true);
            ++skipped_;
            ++i;
        } else {
            // The index stays where it is, since the next cart has moved up into this position.
            list_.RemoveItem(i);
            host_.AddToLog(QStringLiteral(" Done."), true);
        }
        host_.ProcessEvents();
    }
}

// Works in a fixed order: channels, peak normalising and stretching in the editor, then saving or
// converting to a working file, then RMS normalising on that file, and the store last. Every
// failure before SaveItem returns early, so the stored record is then unchanged.
CartBatches::Outcome CartBatches::ProcessCart(const HDItem& listed, const HDItem& cart,
                                               const AudioBatchOptions& o) {
    const QString number = listed.HDReference();
    const float target = listed.ListLength();
    if (!cart.Exists()) {
        host_.AddToLog(QStringLiteral(" No audio found."), false);
        return Outcome::Failed;
    }
    // A separate copy to change. The markers are computed from the untouched cart, so no value is
    // scaled twice.
    HDItem work;
    if (!work.Deserialise(cart.Serialise())) return Outcome::Failed;
    const QString folder = QFileInfo(cart.AudioFile()).absolutePath();
    CartTempFile::Sweep(folder);

    // Declared before the editor and the working files, which are therefore destroyed first; the
    // mark comes off after they have let go of their files.
    TemporaryMark mark(cart.AudioFile());
    AudioEditor2 editor;
    if (!editor.OpenFile(cart.AudioFile())) {
        mark.keep = true;
        return Outcome::Failed;
    }
    host_.ShowAudio(editor);
    bool editorFailed = false, modified = false;
    // Collects failures instead of stopping at the first. A single false is enough to fail the
    // cart once the editor is closed.
    const auto note = [&](bool ok) { editorFailed = editorFailed || !ok; };
    const CartrixSettings* settings = store_.Settings();
    // Mode 0 normalises in the editor and mode 1 with the copy engine after saving. Without
    // settings the mode is -1, which matches neither, so normalising is passed over.
    const int mode = settings ? settings->NormaliseMode() : -1;

    if (o.convertChannels) {
        // The stored record decides, not the opened file. A cart that already has the wanted
        // channels does not count as modified, so this step alone causes no new file.
        const int channels = cart.AudioFormat().Channels();
        if (o.stereo && channels != 2) {
            host_.AddToLog(QStringLiteral("Converting to STEREO, "), false);
            note(editor.ConvertFormat(editor.SampleRate(), 2));
            modified = true;
        } else if (!o.stereo && channels != 1) {
            host_.AddToLog(QStringLiteral("Converting to MONO, "), false);
            note(editor.ConvertFormat(editor.SampleRate(), 1));
            modified = true;
        }
    }
    editor.SelectAll();
    if (o.normalise && mode == 0) {
        host_.AddToLog(QStringLiteral("Normalising to ") + o.normaliseText + QStringLiteral("%, "), false);
        // Text that is not a number reads as 0 and becomes 1 percent, and 150 becomes 100.
        const float p = float(GeneralUtilities::ClampDouble(o.normaliseText.toDouble(), 1.0, 100.0));
        note(editor.Normalise(p, 0));
        modified = true;
    }
    if (o.timeStretch) {
        const float extro = cart.Extro(1);
        switch (StretchDecision(extro, target, cart.Length())) {
            case Stretch::Skip:
                host_.AddToLog(QStringLiteral("Time Stretch/Shrink skipped as already correct length"), false);
                break;
            case Stretch::TooLarge:
                // Nothing of this cart is saved: running the batch again must not apply its
                // other processes twice.
                host_.AddToLog(QStringLiteral("Time Stretch/Shrink to ") + TimeText(target) +
                                   QStringLiteral(" TOO LARGE"),
                               false);
                // The edits made so far exist in the editor alone and are dropped with it.
                editor.CloseFile();
                return Outcome::Skipped;
            case Stretch::NoLength:
                host_.AddToLog(QStringLiteral("Time Stretch/Shrink to ") + TimeText(target) +
                                   QStringLiteral(" refused, the cart has no length"),
                               false);
                editor.CloseFile();
                return Outcome::Failed;
            case Stretch::Do: {
                host_.AddToLog(QStringLiteral("Time Stretch/Shrink to ") + TimeText(target), false);
                // A speed in percent, so above 100 shortens: an extro of 200 with a target of 190
                // gives about 105.3.
                note(editor.TimeStretch(100.0f * extro / target));
                modified = true;
                // The factor comes from the length the editor really produced, in milliseconds,
                // and not from the target. If 210 seconds became 199.5, it is 0.95 and an extro of
                // 200 moves to 190. The stored length cannot be 0 here, as StretchDecision has
                // refused that.
                const double n = editor.PositionToTime(editor.Length()) / 1000.0;
                const double f = n / cart.Length();
                work.SetLength(float(cart.Length() * f));
                for (int k = 1; k <= 3; ++k) {
                    work.SetExtro(k, float(cart.Extro(k) * f));
                    work.SetIntroEnd(k, float(cart.IntroEnd(k) * f));
                    work.SetIntroStart(k, float(cart.IntroStart(k) * f));
                    work.SetHookEnd(k, float(cart.HookEnd(k) * f));
                    work.SetHookStart(k, float(cart.HookStart(k) * f));
                }
                // A cart without a segue start keeps both segue values as they are.
                if (work.SegueStart() > 0) {
                    work.SetSegueEnd(float(cart.SegueEnd() * f));
                    work.SetSegueStart(float(cart.SegueStart() * f));
                }
                break;
            }
        }
    }

    // Its path stays empty until a file is created, which is how the later steps tell whether
    // there is new audio.
    CartTempFile written;
    QString interim;
    bool convertFailed = false;
    if (o.convert) {
        host_.AddToLog(QStringLiteral("Convert audio format,"), false);
        const ::AudioFormat& d = o.format;
        work.SetFileType(d.TypeCode());
        // Zero means that no format could be set up, be it an unknown type code, a WAV tag that
        // cannot be written or a temporary file that could not be made. The conversion then fails
        // before a working file is created.
        int type = 0;
        switch (d.TypeCode()) {
            case 2: {
                // A tag below 1 is taken as 1, plain PCM.
                const int tag = d.FormatTag() < 1 ? 1 : d.FormatTag();
                if (tag == 2 || tag == 17) {
                    // An ADPCM codec's layout comes from an empty file of its kind; without one
                    // the conversion has failed.
                    const QString sample = hvGeneral::GetTempFile(ScratchSpace::Folder(), QStringLiteral("WAV"));
                    if (!sample.isEmpty() && CreateAudioFile(sample, d.SampleRate(), d.Channels(), tag)) {
                        note(editor.SetFormatLikeSample(sample));
                        type = AudioEditor2::TypeWav;
                    }
                    // Removed whether or not the format could be taken from it.
                    if (!sample.isEmpty()) QFile::remove(sample);
                } else if (tag == 1) {
                    editor.SetFormatPCM(d.SampleRate(), d.Channels(), 16);
                    type = AudioEditor2::TypeWav;
                } else {
                    // Never another kind of WAV in its place.
                    host_.AddToLog(QStringLiteral(" WAV format tag ") + QString::number(tag) +
                                       QStringLiteral(" cannot be written,"),
                                   false);
                }
                break;
            }
            case 4:
                // The three setters take bitrate, channels and sample rate in different orders.
                // All are plain numbers, so a mix-up would compile without complaint.
                editor.SetFormatMP3Ex(d.Bitrate(), d.Channels(), d.SampleRate());
                type = AudioEditor2::TypeMp3;
                break;
            case 8:
                editor.SetFormatOggVorbis(d.SampleRate(), d.Channels(), d.Bitrate());
                type = AudioEditor2::TypeOgg;
                break;
            case 32:
                editor.SetFormatMP2(d.SampleRate(), d.Bitrate(), d.Channels());
                type = AudioEditor2::TypeMp2;
                break;
            case 16:
                // The editor saves an interim WAVE file, which the copy engine converts below.
                host_.AddToLog(QStringLiteral("Saving to interim conversion file,"), true);
                interim = hvGeneral::GetTempFile(ScratchSpace::Folder(), QStringLiteral("WAV"));
                if (!interim.isEmpty()) {
                    editor.SetFormatPCM(d.SampleRate(), d.Channels(), 16);
                    note(editor.SaveFile(interim, false, AudioEditor2::TypeWav));
                    type = AudioEditor2::TypeWma;
                }
                break;
            default:
                break;
        }
        if (type == 0 || !written.Create(folder, ExtensionOfType(d.TypeCode()))) {
            convertFailed = true;
        } else if (type == AudioEditor2::TypeWma) {
            convertFailed = !ConvertInterim(interim, written, d);
        } else if (!editor.SaveFile(written.Path(), false, type) || !written.Relock()) {
            // Why it could not be written, before the outcome.
            note(false);
            // Asked for before the editor is closed. A closing full stop is cut because the log
            // line goes on: "Disk full." is shown as " Disk full,".
            QString why = editor.LastError();
            if (why.endsWith(QLatin1Char('.'))) why.chop(1);
            if (!why.isEmpty()) host_.AddToLog(QLatin1Char(' ') + why + QLatin1Char(','), false);
        }
        // The interim file goes whether or not the conversion worked.
        if (!interim.isEmpty()) QFile::remove(interim);
        modified = false;
    } else if (modified) {
        // Edited but not converted, so the audio is saved in its own format, under the extension
        // of the cart's file type.
        editor.SetFormatOwn();
        if (!written.Create(folder, ExtensionOfType(cart.FileType())))
            note(false);
        else
            note(editor.SaveFile(written.Path(), false) && written.Relock());
    }
    ::AudioFormat format = written.Path().isEmpty() ? cart.AudioFormat() : editor.SaveFormat();
    // The record takes the format the file was written in, as the file says it.
    if (!written.Path().isEmpty()) {
        ::AudioFormat read;
        // If the file cannot be read this way, the format the editor saved with stays.
        if (AudioTransfer::ReadFormatFromFile(written.Path(), read)) format = read;
    }
    // Measured while the file is still open in the editor, and after stretching, so it is the new
    // length.
    double seconds = editor.Length() > 0 ? editor.PositionToTime(editor.Length()) / 1000.0 : 0.0;
    editor.CloseFile();
    // Only an editor failure leaves the mark on. A conversion that failed elsewhere still fails
    // the cart, but its mark is taken off.
    mark.keep = editorFailed;
    if (editorFailed || convertFailed) return Outcome::Failed;

    CartTempFile normalised;
    if (o.normalise && mode == 1) {
        host_.AddToLog(QStringLiteral("Normalising to ") + o.normaliseText + QStringLiteral("%, "), false);
        host_.AddToLog(QStringLiteral("RMS Normalising,"), false);
        // Continues from the file written above if there is one, otherwise from the cart's own
        // audio, which is read and not overwritten.
        const QString source = written.Path().isEmpty() ? cart.AudioFile() : written.Path();
        cCopyAudioFileNCT engine;
        engine.SetNormalisationMode(1);
        engine.SetNormalise(true);
        engine.SetNormalisePercentage(float(o.normaliseText.toDouble()));
        engine.SetAutoTop(false);
        // The format does not change in this step, so the new file takes the extension of its
        // source.
        if (!normalised.Create(folder, QFileInfo(source).suffix().toLower())) return Outcome::Failed;
        cCopyAudioFileNCT::FormatPtr sameFormat;
        float start = -1, end = -1;
        // A cart that could not be normalised is not done: it stays in the list.
        if (engine.CopyAudioFile(source, normalised.Path(), sameFormat, start, end, false, 256, false) != 0)
            return Outcome::Failed;
        // The engine renamed its finished file over the working file: hold the new one.
        if (!normalised.Relock()) return Outcome::Failed;
        if (engine.DestinationDuration() > 0) seconds = engine.DestinationDuration();
        // This file was the source of the copy, so it can go only now that the normalised one is
        // complete and held.
        written.Remove();
    }

    const QString newAudio = !normalised.Path().isEmpty() ? normalised.Path() : written.Path();
    // Without new audio, the length, the end marker and the format stay as they were, and the
    // record alone is saved.
    if (!newAudio.isEmpty()) {
        work.SetAudioFile(newAudio);
        work.SetAudioFormat(format);
        work.SetAudioLength(1, float(seconds));
        work.SetAudioEnd(1, float(seconds));
    }
    int error = 0;
    // Success needs both the return value and an error of 0. The flag of 1 goes with new audio,
    // and 0 with the record alone.
    const bool saved = store_.SaveItem(number, work, work.ReadParts(), newAudio.isEmpty() ? 0 : 1, -1, &error);
    // A cart converted from MP3 to Ogg now has its audio under another name, so the mark must come
    // off there as well as at the old path.
    mark.paths << store_.AudioPath(number, work.FileType());
    return saved && error == 0 ? Outcome::Done : Outcome::Failed;
}

bool CartBatches::ConvertInterim(const QString& interim, CartTempFile& written, const ::AudioFormat& format) {
    host_.AddToLog(QStringLiteral("Convert to WMA file,"), false);
    cCopyAudioFileNCT engine;
    // A clone, so that nothing the engine does to the format reaches the batch's options.
    cCopyAudioFileNCT::FormatPtr destination = std::make_shared<::AudioFormat>(format.Clone());
    float start = -1, end = -1;
    const int result = engine.CopyAudioFile(interim, written.Path(), destination, start, end, false, 256, false);
    // Logged whatever the result.
    host_.AddToLog(engine.GetLastErrorDescription(), true);
    // The engine renamed its finished file over the working file: hold the new one.
    return result == 0 && written.Relock();
}

void CartBatches::ChangeItems(const DetailBatchOptions& options) {
    OpenLog();
    // Zero leaves the kill date alone, -1 removes it and a value above 0 is the date to set. When
    // both options are given, setting wins over removing.
    qint32 killAction = 0;
    // The same parts are read and saved later, so the kill date is included just when it is to be
    // changed.
    int parts = HDItem::PartTexts | HDItem::PartAudio;
    if (options.killDateSet) {
        killAction = options.killDateTag.trimmed().toInt();
        parts |= HDItem::PartKillDate;
    } else if (options.killDatesRemove) {
        killAction = -1;
        parts |= HDItem::PartKillDate;
    }
    int i = 1;
    while (i <= list_.Count() && !host_.StopRequested()) {
        bool kept = false, failed = true;
        try {
            const HDItemPtr listed = list_.Item(i);
            const QString number = listed ? listed->HDReference() : QString();
            host_.AddToLog(QStringLiteral("Processing Cart : ") + number + QLatin1Char(':') +
                               (listed ? listed->Title() : QString()),
                           true);
            host_.AddToLog(QStringLiteral("-->"), false);
            // Only the number is checked here. The cart itself is read in ChangeCart, and a
            // deletion does without that.
            if (!store_.IsValidReference(number)) {
                host_.AddToLog(QStringLiteral("Cart not found."), true);
                kept = true;
            } else if (!canEdit_ || !canEdit_(number)) {
                host_.AddToLog(QStringLiteral("Do not have write permission to that cart."), true);
                kept = true;
            } else {
                failed = !ChangeCart(number, options, parts, killAction);
            }
        } catch (...) {
            failed = true;
        }
        if (kept) {
            ++i;
        } else if (failed) {
            host_.AddToLog(QStringLiteral(" FAILED!"), true);
            ++i;
        } else {
            list_.RemoveItem(i);
            host_.AddToLog(QStringLiteral(" Done."), true);
        }
        host_.ProcessEvents();
    }
}

// Deleting takes precedence over editing. With neither chosen it reports success, and the cart
// leaves the list untouched.
bool CartBatches::ChangeCart(const QString& number, const DetailBatchOptions& o, int parts,
                             qint32 killAction) {
    if (o.optDelete) {
        host_.AddToLog(QStringLiteral("Deleting Cart: "), false);
        if (!store_.DeleteItem(number, 1)) {
            host_.AddToLog(QStringLiteral(" Cart could not be deleted."), false);
            return false;
        }
        return true;
    }
    if (!o.optEditCart) return true;
    host_.AddToLog(QStringLiteral("Editing Cart: "), false);
    bool ok = false;
    const HDItemPtr cart = store_.ReadItem(number, parts, &ok);
    if (!cart) {
        host_.AddToLog(QStringLiteral(" Cart could not be read from the Cartrix."), false);
        return false;
    }
    const float a = cart->AudioEnd(1);
    // The markers below are limited by the end of the audio, so without one they are left alone,
    // and just the kill date can change.
    if (a > 0) {
        if (o.extroAuto) {
            host_.AddToLog(QStringLiteral(" Scanning for Extro"), false);
            const CartrixSettings* settings = store_.Settings();
            // Five percent applies when the store has no settings.
            const float threshold = settings ? float(settings->ExtroThresholdPercent()) : 5.0f;
            float position = -1;
            // This text is logged when no search function has been set, in which case the result
            // is -1 and the cart fails.
            QString error = QStringLiteral("The extro search is not available.");
            const int result = findExtro_ ? findExtro_(cart->AudioFile(), threshold, position, error) : -1;
            if (result != 0) {
                host_.AddToLog(QStringLiteral(" Failed:") + error, false);
                return false;
            }
            // A search that succeeds without a position above 0 keeps the old extro and is no
            // failure.
            if (position > 0) cart->SetExtro(1, position);
            host_.AddToLog(QStringLiteral(" - OK (") + TimeText(position) + QLatin1Char(')'), false);
        } else if (o.extroOffset >= 0) {
            // The offset counts back from the end: with an end of 200, an offset of 5 gives 195.
            // One of 250 would give -50 and is raised to 0.001, so the extro does not become 0.
            cart->SetExtro(1, float(GeneralUtilities::ClampDouble(a - o.extroOffset, 0.001, a)));
        } else if (o.extro > 0) {
            cart->SetExtro(1, float(GeneralUtilities::ClampDouble(o.extro, 0.001, a)));
        }
        // Limited by the extro, which must therefore be set first: with an extro of 195, an intro
        // end of 210 becomes 195. A negative option means no change, while 0 is a value to set.
        if (o.introEnd >= 0)
            cart->SetIntroEnd(1, float(GeneralUtilities::ClampDouble(o.introEnd, 0, cart->Extro(1))));
        // Limited by the intro end just set, so the intro cannot start after it ends.
        if (o.introStart >= 0)
            cart->SetIntroStart(1, float(GeneralUtilities::ClampDouble(o.introStart, 0, cart->IntroEnd(1))));
        // The hook may reach to the end of the audio, past the extro.
        if (o.hookEnd >= 0) cart->SetHookEnd(1, float(GeneralUtilities::ClampDouble(o.hookEnd, 0, a)));
        if (o.hookStart >= 0) cart->SetHookStart(1, float(GeneralUtilities::ClampDouble(o.hookStart, 0, a)));
    }
    if (killAction == -1) cart->SetKillDate(0);
    else if (killAction > 0) cart->SetKillDate(killAction);
    int error = 0;
    // The 0 after the parts says that no new audio comes with the record.
    if (!store_.SaveItem(number, *cart, parts, 0, -1, &error) || error != 0) {
        host_.AddToLog(QStringLiteral(" Cart could not be saved to  the Cartrix."), false);
        return false;
    }
    return true;
}

}  // namespace processor
