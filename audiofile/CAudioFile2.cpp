/*
 * Moves 16-bit PCM arrays between a caller and audio files of many formats, and holds the format
 * chosen for the next file. The work goes to a FileEngine, except for Windows Media files, which
 * go to an IWmaFile component. `status` is 0 when closed, 1 for reading, 2 for writing and 3 for
 * both; the file calls check it, and CreateFile takes the write format and encoder settings chosen
 * beforehand. heldBuffer links one call to the next: decoded bytes beyond a request while reading,
 * bytes the engine did not take while writing. Failures pass through RaiseError, which keeps the
 * code for LastErrorNum.
 */
#include "audiofile/CAudioFile2.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <span>
#include <utility>

#include "platform/mmsystem/Acm.h"
#include "audiofile/AudioFile2Errors.h"
#include "audiofile/AudioFile2TypeLib.h"
#include "audiofile/CAudioFile2LameEnc.h"
#include "audiofile/codecs/CMp2Encoder.h"
#include "audiofile/CWmaFile.h"
#include "audiofile/FileCodec.h"
#include "platform/component/model/ErrorInfo.h"
#include "audiofile/FileMMIO.h"
#include "audiofile/FormatTexts.h"
#include "platform/component/model/Text.h"

namespace HlvAUDIOFILE2Lib {

using mmsystem::WaveFormatEx;
using mmsystem::WaveFormatRecord;

namespace {

// Paths are held to what the engine takes; a longer one is refused rather than cut, which
// would name another file.
constexpr size_t kMaxPathChars = 4095;
// What FormatString hands out of the description.
constexpr size_t kMaxFormatStringChars = 1024;
// Room every buffer that gathers audio keeps beyond the request.
constexpr int64_t kReadSlack = 40960;

// The PCM form a record decodes to, for asking the compression manager about it.
WaveFormatEx PcmFormOf(const WaveFormatEx& format) {
    // Coded data is asked about as 16-bit PCM whatever its own sample size: a 4-bit ADPCM record
    // at 8000 Hz mono gives 8000 Hz, mono, 16 bits. PCM keeps its own width.
    const uint16_t bits =
        format.formatTag == mmsystem::FormatTag::Pcm ? format.bitsPerSample : uint16_t(16);
    return mmsystem::MakePcmFormat(format.samplesPerSec, format.channels, bits);
}

// Compared for equality with the result of ExtensionOf, so `text` must include the dot and be in
// lower case.
struct Extension {
    const char* text;
    int32_t type;
};

// File types by extension, in the order they are compared.
constexpr Extension kOpenTypes[] = {
    {".wav", 1},   {".bwf", 1},  {".mp3", 2},  {".mp2", 2},    {".mp1", 2},  {".mpeg", 2},
    {".mpg", 2},   {".vox", 3},  {".pcm", 4},  {".raw", 4},    {".dat", 4},  {".gsm", 4},
    {".adpcm", 4}, {".g726", 5}, {".ogg", 6},  {".oga", 6},    {".g721", 7}, {".g723", 8},
    {".avi", 9},   {".mpc", 10}, {".mp+", 10}, {".wma", 11},   {".g7231", 14}, {".aif", 16},
    {".aiff", 16}, {".aifc", 16}, {".l", 17},  {".m", 17},     {".r", 17},   {".au", 18},
    {".snd", 18},
};
// Differs from the opening table where writing does: ".mp2" selects type 12 here but 2 there.
// Extensions missing here, such as ".mpc" or ".avi", need an explicit type or CreateFile answers
// FORMATNOTSUPPORT.
constexpr Extension kCreateTypes[] = {
    {".wav", 1},  {".bwf", 1},   {".mp3", 2},   {".vox", 3},   {".pcm", 4},
    {".raw", 4},  {".dat", 4},   {".gsm", 4},   {".adpcm", 4}, {".g726", 5},
    {".ogg", 6},  {".oga", 6},   {".g721", 7},  {".g723", 8},  {".wma", 11},  {".mp2", 12},
    {".aif", 16}, {".aiff", 16}, {".aifc", 16}, {".au", 18},
};

// The file's extension: from the last dot of its name (not of a folder), lower-cased.
std::string ExtensionOf(const std::string& path) {
    // Both kinds of slash end a folder name, so a path written in either style works.
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    // In "v1.2/take" the last dot lies before the slash and belongs to the folder, so the file has
    // no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = path.substr(dot);
    for (char& c : extension) {
        // Only the ASCII letters change, which keeps the result independent of the locale and
        // leaves UTF-8 bytes alone.
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return extension;
}

// The type code a file is opened or created with: an explicit type (an MPEG-1 Layer II type
// opens as MPEG audio), or by the extension; 0 when neither gives one.
int32_t FileTypeOf(const std::string& path, int32_t formatType, bool opening) {
    if (formatType != DEFAULT) {
        // The type is later narrowed to int16_t for the engine; a larger number would wrap round
        // to some other type, so it is refused here.
        if (formatType < 1 || formatType > std::numeric_limits<int16_t>::max()) return 0;
        // Creating keeps MP2 as it is, because there it chooses the Layer II encoder's settings
        // rather than a decoder.
        return opening && formatType == MP2 ? int32_t(MP3) : formatType;
    }
    const std::string extension = ExtensionOf(path);
    const std::span<const Extension> table =
        opening ? std::span<const Extension>(kOpenTypes) : std::span<const Extension>(kCreateTypes);
    for (const Extension& entry : table) {
        // An empty extension equals no entry, so a name without one falls through to 0.
        if (extension == entry.text) return entry.type;
    }
    return 0;
}

// One creator serves the whole process. It is built at the first use and handed out by reference,
// so that SetWmaFileCreator can swap it in place.
WmaFileCreator& Creator() {
    static WmaFileCreator creator = [](com::ComPtr<IWmaFile>& file) {
        file = com::ComPtr<IWmaFile>::Adopt(new CWmaFile());
        return com::S_OK;
    };
    return creator;
}

// The profile file stands beside the library that holds the WMA component; where that
// cannot be told, the name alone.
std::u16string WmaProfilePath() {
    // dladdr is given this function's own address, so it names the library or program the function
    // is linked into, not the one that called it.
    Dl_info info{};
    constexpr const char* kName = "HlvWMAProfiles.prx";
    if (dladdr(reinterpret_cast<const void*>(&WmaProfilePath), &info) == 0 ||
        info.dli_fname == nullptr)
        return com::FromUtf8(kName);
    const std::string library = info.dli_fname;
    const size_t slash = library.find_last_of('/');
    if (slash == std::string::npos) return com::FromUtf8(kName);
    // The slash is kept in the folder part: "/opt/audio/libx.so" gives
    // "/opt/audio/HlvWMAProfiles.prx".
    return com::FromUtf8(library.substr(0, slash + 1) + kName);
}

// Gives the simple property getters their null check. It leaves lastError alone, so reading a
// property does not hide an earlier failure.
template <class T>
HRESULT Put(T* out, T value) {
    if (out == nullptr) return com::E_POINTER;
    *out = value;
    return com::S_OK;
}

}  // namespace

// Returns the creator it replaces, so a caller can put it back. An empty creator is allowed:
// CreateWmaWriter then returns null and SetWmaFormatEnabled leaves the property false. Objects
// that already hold a component keep it.
WmaFileCreator SetWmaFileCreator(WmaFileCreator creator) {
    return std::exchange(Creator(), std::move(creator));
}

// Starts a Windows Media file without a CAudioFile2 object and returns null on failure. `rate`,
// `channels` and `kbps` go into the profile of the encoded stream; `arrayRate` and `arrayChannels`
// are the form of the samples the caller will write.
com::ComPtr<IWmaFile> CreateWmaWriter(const std::u16string& path, int32_t rate, int32_t channels,
                                      int32_t kbps, const std::string& description,
                                      int32_t arrayRate, int32_t arrayChannels) {
    com::ComPtr<IWmaFile> wma;
    if (!Creator() || Creator()(wma) < 0 || !wma) return {};
    // The format given as the component's own profile, written out as a profile line.
    constexpr int32_t kOwnProfile = 1;
    // The fields are separated by spaces with the free text last: "1 44100 2 128 My profile". The
    // leading number must be the one given to SetProfileNumber below.
    std::string line = std::to_string(kOwnProfile) + " " + std::to_string(rate) + " " +
                       std::to_string(channels) + " " + std::to_string(kbps) + " " + description;
    // A newline in the description would end the profile line early and start another.
    std::replace(line.begin(), line.end(), '\n', ' ');
    wma->SetProfileText(com::FromUtf8(line));
    wma->SetProfileNumber(kOwnProfile);
    wma->SetFormat(arrayRate, arrayChannels);
    int32_t error = 0;
    // The settings above come before this call because it starts the file from them. A successful
    // status is not enough: the component may also report a failure through its error code.
    if (wma->CreateFile(path) < 0 || wma->ErrorCode(&error) < 0 || error != 0) {
        std::error_code ignored;
        // A half-started file is not left behind. The overload with an error code is used so that
        // a failed removal does not throw.
        std::filesystem::remove(std::filesystem::path(com::ToUtf8(path)), ignored);
        return {};
    }
    return wma;
}

// Also serves as the test of whether a format can be used at all: the SetFormat methods refuse a
// record when this returns false. `text` is assigned only on success.
bool BuildFormatText(const WaveFormatRecord& record, std::string& text) {
    const WaveFormatEx& format = record.format;
    // Tags the codecs describe themselves rather than by the compression manager's texts.
    if (const CodecTag* coded = CodecTagOf(format.formatTag); coded && coded->formatText) {
        text = FilledText(coded->formatText, format.samplesPerSec, format.channels);
        return true;
    }
    // Opening a conversion to PCM is how the driver for the format is found; its name and details
    // texts are then asked of that same driver.
    mmsystem::acm::Stream probe;
    if (!probe.Open(record, mmsystem::acm::RecordOf(PcmFormOf(format)))) return false;
    std::string name;
    std::string details;
    if (!mmsystem::acm::FormatTagName(probe.Driver(), format.formatTag, name) ||
        !mmsystem::acm::FormatDetails(probe.Driver(), record, mmsystem::FormatRecordSize(format),
                                      details))
        return false;
    text = name + " " + details;
    return true;
}

// Starts with 44100 Hz, stereo, 16-bit PCM in all four formats, so CreateFile works before any
// SetFormat call.
CAudioFile2::CAudioFile2(std::unique_ptr<FileEngine> fileEngine) : engine(std::move(fileEngine)) {
    // lameSettings is never null from here on: SetFormatMP3Ex replaces it only with an object it
    // has checked. The other methods rely on this and use Params() without a test.
    lameSettings = com::ComPtr<IAudioFile2LameEnc>::Adopt(new CAudioFile2LameEnc());
    pcmFormat = mmsystem::MakePcmFormat(44100, 2, 16);
    arrayFormat = pcmFormat;
    fileFormat.format = pcmFormat;
    writeFormat = fileFormat;
    if (!BuildFormatText(fileFormat, formatText)) formatText.clear();
}

CAudioFile2::~CAudioFile2() {
    // The result is dropped here, so a file that could not be finished goes unreported; callers
    // that need to know must call CloseFile first.
    if (status != 0) CloseEngine();
}

// Runs the body of a method and turns exceptions into error codes, so that none crosses the
// interface. Nothing is rolled back: fields set before the throw keep their new values, which is
// why OpenFile and CreateFile set `status` last.
template <class Body>
HRESULT CAudioFile2::Guarded(Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return RaiseError(MEMORY);
    } catch (...) {
        return RaiseError(UNEXPECTED);
    }
}

// Records the code, publishes the error text and returns the matching status, so methods end with
// `return RaiseError(code)`. NOERRORS clears lastError and gives S_OK.
HRESULT CAudioFile2::RaiseError(int32_t code) {
    lastError = code;
    if (code == NOERRORS) return com::S_OK;
    const ErrorEntry& entry = ErrorEntryFor(code);
    // Building the text may itself throw. Guarded calls this function from its catch clauses,
    // where a further exception would leave the method.
    try {
        com::SetErrorInfo(
            {com::FromUtf8(entry.message), IID_IAudioFile2, kAudioFile2ProgId, {}, 0});
    } catch (...) {
        // The status code still tells the failure.
    }
    return entry.status;
}

// --- Files: each call goes to the format engine. -----------------------------------------

EngineSettings CAudioFile2::OpenSettings() const {
    // Begins with what the engine already has, so settings not overwritten below keep their
    // values.
    EngineSettings settings = engine->Settings();
    settings.rawRate = rawFrequency;
    settings.rawBits = rawBits;
    settings.rawChannels = rawChannels;
    settings.rawCompression = rawType;
    settings.voxRate = voxFrequency;
    settings.g726Rate = telephony.g726Frequency;
    settings.g726Bits = telephony.g726Bits;
    settings.g723Rate = telephony.g723Frequency;
    settings.g723Bits = telephony.g723Bits;
    settings.g721Rate = telephony.g721Frequency;
    settings.mp3EncoderType = mp3EncoderType;
    settings.mpegDecoderType = mp3DecoderType;
    return settings;
}

// What opening needs plus the encoder settings, which are of use only when writing.
EngineSettings CAudioFile2::CreateSettings() const {
    EngineSettings settings = OpenSettings();
    settings.mp2Bitrate = mp2Bitrate;
    settings.mp2Mode = mp2Mode;
    settings.mp2Rate = mp2Frequency;
    settings.mpeg = CAudioFile2LameEnc::FromInterface(lameSettings.Get())->Params();
    settings.oggRate = oggFrequency;
    settings.oggChannels = oggChannels;
    // Ogg rates are kept here in kilobits and handed to the engine in bits per second: 128 becomes
    // 128000. OpenFile divides again on the way back.
    settings.oggBitrate = oggNominal * 1000;
    settings.oggMinBitrate = oggMin * 1000;
    settings.oggMaxBitrate = oggMax * 1000;
    settings.oggQuality = oggQuality;
    return settings;
}

// Units differ by type: MP3, Ogg and the default give bits per second, while the G.72x cases give
// kilobits per second at 8 kHz, so 4 bits per sample give 32.
int32_t CAudioFile2::BitrateOf(int32_t type) const {
    switch (type) {
        case MP3:
            return int32_t(CAudioFile2LameEnc::FromInterface(lameSettings.Get())->Params().bitrate) *
                   1000;
        case G726:
            return telephony.g726Bits * 8;
        case OGG:
            return oggNominal * 1000;
        case G721:
            return 32;
        case G723:
            return telephony.g723Bits * 8;
        default:
            // Widened to 64 bits first, since eight times a 32-bit byte rate can overflow; the
            // result is capped at the largest int32_t.
            return int32_t(std::min<uint64_t>(uint64_t(fileFormat.format.avgBytesPerSec) * 8,
                                              std::numeric_limits<int32_t>::max()));
    }
}

// Opens a file, then copies what the engine found into this object's formats, encoder settings and
// text. The copied settings stay after closing and so also affect a later CreateFile.
HRESULT CAudioFile2::OpenFile(const std::u16string& fileName, int32_t FormatType,
                              int32_t FlagOpen) {
    return Guarded([&] {
        readInProgress = false;
        if (status != 0) return RaiseError(BUSY);
        if (fileName.empty() || fileName.size() > kMaxPathChars) return RaiseError(FILEACCESS);
        lastError = NOERRORS;
        const std::string path = com::ToUtf8(fileName);
        // Must precede Open: the raw, VOX and G.72x rates the engine works with come from this
        // object's fields.
        engine->SetSettings(OpenSettings());
        const int32_t type = FileTypeOf(path, FormatType, true);
        if (type < 1) return RaiseError(FORMATNOTSUPPORT);
        if (type == WMA) return OpenWma(fileName, FlagOpen);
        // Another flag is passed on as 0 and also leaves `status` at 0 below: the format
        // properties are filled, but ReadFile and WriteFile refuse.
        const int16_t access = FlagOpen == READ || FlagOpen == READWRITE ? int16_t(FlagOpen) : 0;
        const int16_t result = engine->Open(path, int16_t(type), access);
        if (result < 0) {
            // Closed before the error is raised, so the engine is ready for the next attempt. The
            // negative result is itself the error code.
            engine->Close();
            return RaiseError(result);
        }
        arrayFormat = engine->ArrayFormat();
        // MPEG audio found in a WAVE file is an MPEG file to the caller.
        fileKind = int16_t(type == WAV && engine->Kind() == 1 ? MP3 : type);
        const EngineSettings found = engine->Settings();
        // A reference into the settings object, which may be the one a caller passed to
        // SetFormatMP3Ex; that caller sees the file's values appear in it.
        LameParams& mpeg = CAudioFile2LameEnc::FromInterface(lameSettings.Get())->Params();
        mpeg.bitrate = found.mpeg.bitrate;
        mpeg.vbrBitrate = found.mpeg.vbrBitrate;
        mpeg.channels = found.mpeg.channels;
        mpeg.frequency = found.mpeg.frequency;
        // An upper rate above the base rate marks variable bit rate: 128 with 320 selects VBR_NEW,
        // 128 with 128 selects VBR_DEFAULT.
        mpeg.vbrCodingMethod = int16_t(mpeg.vbrBitrate > mpeg.bitrate ? VBR_NEW : VBR_DEFAULT);
        oggFrequency = found.oggRate;
        oggChannels = int16_t(found.oggChannels);
        oggNominal = found.oggBitrate / 1000;
        fileFormat = engine->FileFormat();
        pcmFormat = engine->PcmFormat();
        formatText = engine->FormatText();
        // Has to follow the copies above, because BitrateOf reads the MPEG and Ogg settings and
        // fileFormat.
        bitrate = BitrateOf(type);
        // Set last, so an exception on the way here leaves the object closed as far as the caller
        // can tell.
        status = FlagOpen == READ ? 1 : FlagOpen == READWRITE ? 3 : 0;
        return com::S_OK;
    });
}

// Creates a file from the settings chosen before. The type comes from FormatType or the extension,
// not from the last SetFormat call.
HRESULT CAudioFile2::CreateFile(const std::u16string& fileName, int32_t FormatType) {
    return Guarded([&] {
        if (status != 0) return RaiseError(BUSY);
        if (fileName.empty() || fileName.size() > kMaxPathChars) return RaiseError(FILEACCESS);
        readInProgress = false;
        lastError = NOERRORS;
        const std::string path = com::ToUtf8(fileName);
        // Settings and write format both go in before Create, which starts the file from them.
        engine->SetSettings(CreateSettings());
        // The write format chosen (or the default), never that of a file opened before.
        engine->SetFileFormat(writeFormat);
        const int32_t type = FileTypeOf(path, FormatType, false);
        if (type < 1) return RaiseError(FORMATNOTSUPPORT);
        if (type == WMA) return CreateWma(fileName);
        const int16_t result = engine->Create(path, int16_t(type));
        if (result < 0) return RaiseError(result);
        arrayFormat = engine->ArrayFormat();
        pcmFormat = engine->PcmFormat();
        fileKind = int16_t(type);
        formatText = engine->FormatText();
        bitrate = type == VOX ? 12 : BitrateOf(type);
        // From here WriteFile is accepted, ReadFile is refused and the format choice is locked by
        // the BUSY checks.
        status = 2;
        return com::S_OK;
    });
}

// The part common to opening and creating: starts the component on the file and takes its text and
// bit rate. `status` is left to the callers, which set it only after S_OK.
HRESULT CAudioFile2::StartWma(bool create, const std::u16string& fileName) {
    if (!wmaFile) return RaiseError(FORMATNOTSUPPORT);
    fileKind = WMA;
    const HRESULT started = create ? wmaFile->CreateFile(fileName) : wmaFile->OpenFile(fileName);
    if (started < 0) return RaiseError(FORMATFILE);
    int32_t code = 0;
    // The component can accept the call and still report a failure through this code, so both are
    // checked.
    wmaFile->ErrorCode(&code);
    if (code != 0) return RaiseError(code);
    std::u16string text;
    wmaFile->FormatString(&text);
    formatText = com::ToUtf8(text);
    wmaFile->Bitrate(&bitrate);
    // Bytes carried over from an earlier file would otherwise be played at the start of this one.
    heldBuffer.clear();
    wmaEnded = false;
    return com::S_OK;
}

HRESULT CAudioFile2::OpenWma(const std::u16string& fileName, int32_t FlagOpen) {
    if (HRESULT hr = StartWma(false, fileName); hr != com::S_OK) return hr;
    int32_t rate = 0;
    int32_t channels = 0;
    wmaFile->SampleRate(&rate);
    wmaFile->Channels(&channels);
    // The component reports signed numbers; they are bounded before narrowing so that a negative
    // rate becomes 0 rather than a huge one.
    pcmFormat = mmsystem::MakePcmFormat(uint32_t(std::max(rate, 0)),
                                        uint16_t(std::clamp(channels, 0, 0xFFFF)), 16);
    // Opening sets the array format to the file's own. A caller who wants another rate or channel
    // count must call SetFormatArray after OpenFile, not before.
    arrayFormat = pcmFormat;
    wmaConverter.SetInputFormat(pcmFormat.samplesPerSec, pcmFormat.channels, 16);
    wmaConverter.SetOutputFormat(arrayFormat.samplesPerSec, arrayFormat.channels, 16);
    // Input and output are the same here, and SetFormatArray repeats this step when the output
    // changes.
    wmaConverter.Prepare();
    status = FlagOpen == READ ? 1 : FlagOpen == READWRITE ? 3 : 0;
    return com::S_OK;
}

HRESULT CAudioFile2::CreateWma(const std::u16string& fileName) {
    if (HRESULT hr = StartWma(true, fileName); hr != com::S_OK) return hr;
    status = 2;
    return com::S_OK;
}

// Gathers frames in heldBuffer until the request is met or the file ends, then hands out the front
// of it. What is left over waits for the next call.
HRESULT CAudioFile2::ReadWma(int32_t nSamples, SafeArray& out) {
    lastError = NOERRORS;
    const size_t align = arrayFormat.blockAlign;
    const size_t pcmAlign = pcmFormat.blockAlign;
    // A zero alignment would divide by zero below, so it gives an empty array and success, as does
    // a request for no frames.
    if (align == 0 || pcmAlign == 0 || nSamples < 1) return com::S_OK;
    const size_t wanted = size_t(nSamples) * align;
    const bool converted = wmaConverter.NeedsConversion;
    bool failed = false;
    // A block is short only at the end: the component may deliver fewer frames than asked
    // before its end, and the converter holds some back, so it is asked again until the block
    // is whole or it delivers nothing.
    while (heldBuffer.size() < wanted && !wmaEnded) {
        // The file frames for what is missing, and never fewer than 4096.
        const uint64_t missing = (wanted - heldBuffer.size()) / align;
        const uint64_t rateOut = std::max(uint32_t(arrayFormat.samplesPerSec), 1u);
        // Output frames are turned into file frames, plus one for the rounding. From 44100 Hz to
        // 22050 Hz, 1000 missing frames need 2001, raised to 4096; 10000 need 20001.
        const uint64_t frames = converted ? std::max<uint64_t>(
                                                missing * pcmFormat.samplesPerSec / rateOut + 1, 4096)
                                          : missing;
        // At most 16777216 frames are asked for at once; the loop asks again for the rest.
        const auto asked = int32_t(std::min<uint64_t>(frames, 1u << 24));
        SafeArray delivered;
        if (wmaFile->ReadSamples(asked, &delivered) < 0) {
            // The loop is left rather than the method, so frames gathered before the failure still
            // reach the caller along with the error.
            failed = true;
            break;
        }
        // The values are 16-bit, hence the doubling. The count is held below the 32-bit limit and
        // cut to whole file frames, so the converter is not given part of a frame.
        const auto bytes = uint32_t(
            std::min<size_t>(delivered.values.size() * 2, size_t(1) << 30) / pcmAlign * pcmAlign);
        // An empty delivery is the sign of the end. The flag stays set until a seek, a new array
        // format or another file, so later reads do not ask the component again.
        wmaEnded = bytes == 0;
        const size_t held = heldBuffer.size();
        if (!converted) {
            const auto* from = reinterpret_cast<const uint8_t*>(delivered.values.data());
            heldBuffer.insert(heldBuffer.end(), from, from + bytes);
            continue;
        }
        // The converter writes straight into the buffer, so room for its output and its tail is
        // made first. The surplus is cut off again once the real length is known.
        heldBuffer.resize(held + wmaConverter.DestinationBytesFor(bytes) + 64 +
                          wmaConverter.FlushBytes());
        int32_t made = 0;
        if (bytes > 0)
            wmaConverter.Convert(reinterpret_cast<const uint8_t*>(delivered.values.data()),
                                 heldBuffer.data() + held, int32_t(bytes), made);
        size_t total = held + size_t(made);
        // At the end the converter gives its tail.
        if (wmaEnded) {
            // Asked anew after Convert, since what the converter holds back may have changed. The
            // buffer is resized before its address is taken, because resizing can move it.
            const uint32_t tail = wmaConverter.FlushBytes();
            heldBuffer.resize(total + tail);
            total += size_t(wmaConverter.Flush(heldBuffer.data() + total, int32_t(tail)));
        }
        // Keeps only whole output frames, so the next delivery is appended on a frame boundary.
        heldBuffer.resize(total / align * align);
    }
    const size_t take = std::min(wanted, heldBuffer.size() / align * align);
    out.values.resize(take / 2);
    if (take > 0) std::memcpy(out.values.data(), heldBuffer.data(), take);
    heldBuffer.erase(heldBuffer.begin(), heldBuffer.begin() + long(take));
    // `out` is already filled at this point: on failure the caller gets the error together with a
    // shorter block.
    return failed ? RaiseError(FORMATFILE) : com::S_OK;
}

// Used by CloseFile and the destructor. Returns the engine's result, negative when the file could
// not be finished.
int16_t CAudioFile2::CloseEngine() {
    // Cleared first, so the object counts as closed even if finishing the file fails or throws.
    status = 0;
    if (WmaOpen()) {
        wmaFile->CloseFile();
        heldBuffer.clear();
        wmaEnded = false;
        bitrate = 0;
        return 0;
    }
    // Bytes the engine did not take in the last WriteFile are still here. They must be handed over
    // before Close ends the file and before the buffer is cleared.
    engine->FinishOgg(heldBuffer.data(), int32_t(heldBuffer.size()));
    const int16_t result = engine->Close();
    heldBuffer.clear();
    bitrate = 0;
    return result;
}

HRESULT CAudioFile2::CloseFile() {
    return Guarded([&] {
        // A file that could not be finished is reported, though it is closed all the same.
        const int16_t result = CloseEngine();
        readWork.reset();
        // Has to go to 0 together with the buffer: ReadFile looks at this size alone to decide
        // whether it must allocate.
        readWorkBytes = 0;
        writeWork = {};
        // Raising NOERRORS also clears an error left by an earlier call.
        return RaiseError(result < 0 ? int32_t(result) : int32_t(NOERRORS));
    });
}

// Fills the array with up to nSamples frames in the array format: first the bytes held from the
// last call, then engine reads until the request is met or the data ends. A shorter array marks
// the end of the file.
HRESULT CAudioFile2::ReadFile(int32_t nSamples, SafeArray* PCMArray) {
    if (PCMArray == nullptr) return com::E_POINTER;
    // A caller that hands the same array back each time keeps its storage, and its length:
    // an array grown to the same length again is not filled twice.
    std::vector<int16_t> kept = std::move(PCMArray->values);
    *PCMArray = SafeArray{};
    return Guarded([&] {
        if (status != 1 && status != 3) return RaiseError(FILEACCESS);
        // A call made while another is still reading gets success and an empty array, and does not
        // disturb the buffers in use.
        if (readInProgress) return com::S_OK;
        if (WmaOpen()) {
            // Only the storage is passed on; ReadWma sets the length itself.
            kept.clear();
            PCMArray->values = std::move(kept);
            return ReadWma(nSamples, *PCMArray);
        }
        lastError = NOERRORS;
        // Computed in 64 bits, with a negative count taken as 0: 1152 frames of 16-bit stereo are
        // 4608 bytes.
        const int64_t wanted = int64_t(std::max(nSamples, 0)) * arrayFormat.blockAlign;
        if (wanted == 0) return com::S_OK;
        // Leaves room for the slack, so a request plus kReadSlack still fits in 32 bits.
        if (wanted > std::numeric_limits<int32_t>::max() - kReadSlack) return RaiseError(MEMORY);
        readInProgress = true;
        // Clears the flag on every way out, including an exception; otherwise later reads would
        // all return empty.
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{readInProgress};
        std::vector<int16_t>& out = PCMArray->values;
        out = std::move(kept);
        out.resize(size_t(wanted / 2));
        auto* bytes = reinterpret_cast<uint8_t*>(out.data());
        // Served from the carried bytes alone when they suffice.
        if (int64_t(heldBuffer.size()) >= wanted) {
            std::memcpy(bytes, heldBuffer.data(), size_t(wanted));
            // The rest moves to the front and is served first next time, so the order of samples
            // is kept.
            heldBuffer.erase(heldBuffer.begin(), heldBuffer.begin() + wanted);
            return com::S_OK;
        }
        int64_t got = int64_t(heldBuffer.size());
        if (got > 0) std::memcpy(bytes, heldBuffer.data(), heldBuffer.size());
        heldBuffer.clear();
        // The engine names the size of each read needed for the missing bytes. It may exceed what
        // is missing, and the excess ends in heldBuffer.
        const int32_t request = engine->ReadRequestSize(int32_t(wanted - got), false);
        if (request < 0 || request > std::numeric_limits<int32_t>::max() - kReadSlack)
            return RaiseError(MEMORY);
        int32_t last = 0;
        while (engine->DataPosition() < engine->DataBytes() && got < wanted) {
            // Kept to tell a read that gave nothing but moved through the file from one that is
            // stuck.
            const uint32_t before = engine->DataPosition();
            // Plain samples are read into the array itself while it has room for the request;
            // anything else goes through the work buffer, with the slack the engine may fill.
            const bool straight = got + request <= wanted && engine->ReadsWithinRequest();
            if (!straight && readWorkBytes < size_t(request + kReadSlack)) {
                // Allocated with plain new so that the bytes are not cleared first. It only grows,
                // and serves later calls until CloseFile.
                readWork.reset(new uint8_t[size_t(request + kReadSlack)]);
                readWorkBytes = size_t(request + kReadSlack);
            }
            uint8_t* data = straight ? bytes + got : readWork.get();
            // The pointer is passed by address because the engine may point it at storage of its
            // own. The copy below therefore compares pointers instead of relying on `straight`.
            last = engine->Read(&data, request, false);
            // Without progress in the file the loop would never end. With progress, an empty
            // result only means that these bytes gave no sound, and reading goes on.
            if (last < 1 && engine->DataPosition() == before) break;
            if (last < 1) continue;
            // With 4608 bytes wanted, 4000 present and 1000 just read, 392 are surplus: 608 go
            // into the array and 392 are held.
            const int64_t surplus = std::max<int64_t>(got + last - wanted, 0);
            if (data != bytes + got) std::memcpy(bytes + got, data, size_t(last - surplus));
            got += last - surplus;
            if (surplus > 0) heldBuffer.assign(data + (last - surplus), data + last);
        }
        // Cuts the array to what was really read.
        out.resize(size_t(got / 2));
        // Samples read before the failure stay in the array beside the error.
        return last < 0 ? RaiseError(FORMATFILE) : com::S_OK;
    });
}

// Takes 16-bit samples, or raw bytes for other element types, and passes them to the engine. Bytes
// the engine leaves are kept and go ahead of the next array.
HRESULT CAudioFile2::WriteFile(SafeArray& PCMArray) {
    return Guarded([&] {
        if (status < 2) return RaiseError(FILEACCESS);
        if (WmaOpen()) {
            // Like the file it writes, the component's answer is its own business.
            wmaFile->WriteSamples(PCMArray);
            return com::S_OK;
        }
        lastError = NOERRORS;
        if (PCMArray.dimensions != 1 || PCMArray.lowerBound != 0) return RaiseError(INVALIDPARAM);
        const bool wide = PCMArray.element == SafeArray::Element::Int16;
        const int64_t bytes =
            wide ? int64_t(PCMArray.values.size()) * 2 : int64_t(PCMArray.bytes.size());
        if (bytes == 0) return com::S_OK;
        // The engine takes a 32-bit length, and the held bytes count towards it.
        if (bytes + int64_t(heldBuffer.size()) > std::numeric_limits<int32_t>::max())
            return RaiseError(INVALIDPARAM);
        const auto* data =
            wide ? reinterpret_cast<const uint8_t*>(PCMArray.values.data()) : PCMArray.bytes.data();
        // The bytes the engine left last time go first; without them the array is written as
        // it stands. The work buffer is kept from call to call: a writer of block after block
        // would otherwise take memory from the system and give it back at every block.
        std::span<const uint8_t> work(data, size_t(bytes));
        if (!heldBuffer.empty()) {
            writeWork.assign(heldBuffer.begin(), heldBuffer.end());
            writeWork.insert(writeWork.end(), data, data + bytes);
            // `work` looks at writeWork or the caller's array, not at heldBuffer, so this buffer
            // can be emptied here and refilled below.
            heldBuffer.clear();
            work = writeWork;
        }
        const int32_t taken = engine->Write(work.data(), int32_t(work.size()));
        if (taken < 0) return RaiseError(taken);
        // If the engine takes 4096 of 5000 bytes, the last 904 are held. The bound keeps the start
        // within the data if it reports more than it was given.
        heldBuffer.assign(work.begin() + std::ptrdiff_t(std::min<size_t>(size_t(taken), work.size())),
                          work.end());
        return com::S_OK;
    });
}

// Takes and returns positions in frames of the array format, whatever the file's own rate is.
HRESULT CAudioFile2::SeekFile(int32_t nSamples, int32_t Origin, int32_t* CurrentSamples) {
    if (CurrentSamples == nullptr) return com::E_POINTER;
    *CurrentSamples = 0;
    return Guarded([&] {
        if (status == 0) return RaiseError(FILEACCESS);
        // A file being created is not moved: the call succeeds and reports 0.
        if (status == 2) return com::S_OK;
        lastError = NOERRORS;
        if (nSamples < 0) return RaiseError(INVALIDPARAM);
        if (WmaOpen()) {
            const uint64_t rateIn = std::max(uint32_t(pcmFormat.samplesPerSec), 1u);
            const uint64_t rateOut = std::max(uint32_t(arrayFormat.samplesPerSec), 1u);
            // Frames of the array become frames of the file, rounded to the nearest: frame 11025
            // at 22050 Hz is frame 22050 at 44100 Hz. The position reached is turned back the same
            // way.
            const auto frames = int32_t(std::min<uint64_t>(
                (uint64_t(nSamples) * rateIn + rateOut / 2) / rateOut, INT32_MAX));
            int32_t at = 0;
            if (wmaFile->Seek(frames, Origin, &at) < 0) return RaiseError(FORMATFILE);
            *CurrentSamples = int32_t(std::min<uint64_t>(
                (uint64_t(std::max(at, 0)) * rateOut + rateIn / 2) / rateIn, INT32_MAX));
            // The held frames belong to the old position, and the converter's memory of earlier
            // samples does too; both would be heard after the jump.
            heldBuffer.clear();
            wmaEnded = false;
            wmaConverter.Prepare();
            return com::S_OK;
        }
        const WaveFormatEx array = engine->ArrayFormat();
        const int64_t position = int64_t(nSamples) * array.blockAlign;
        // Both values are narrowed for the engine, so those that do not fit are refused rather
        // than wrapped.
        if (position > std::numeric_limits<int32_t>::max() || Origin < 0 ||
            Origin > std::numeric_limits<int16_t>::max())
            return RaiseError(INVALIDPARAM);
        const int16_t result = engine->Seek(int32_t(position), int16_t(Origin));
        // Read back from the engine, and before the result is checked, so the caller learns the
        // real position even when the seek failed.
        if (array.blockAlign != 0)
            *CurrentSamples = int32_t(engine->ArrayPosition() / array.blockAlign);
        if (result < 0) return RaiseError(result);
        heldBuffer.clear();
        return com::S_OK;
    });
}

// Sets the form in which ReadFile delivers and WriteFile expects samples. There is no BUSY check,
// so it may be called with a file open, and for Windows Media it must be, since opening resets the
// format.
HRESULT CAudioFile2::SetFormatArray(int32_t Frequency, int32_t nChannels) {
    arrayFormat = mmsystem::MakePcmFormat(uint32_t(Frequency), uint16_t(nChannels), 16);
    engine->SetArrayFormat(arrayFormat);
    if (wmaFile) {
        wmaFile->SetFormat(Frequency, nChannels);
        wmaConverter.SetOutputFormat(uint32_t(Frequency), uint16_t(nChannels), 16);
        wmaConverter.Prepare();
        // Frames already converted are in the old form and cannot be mixed with new ones. The end
        // flag is cleared with them so that reading asks the component again.
        heldBuffer.clear();
        wmaEnded = false;
    }
    return com::S_OK;
}

// --- Write formats. ----------------------------------------------------------------------

HRESULT CAudioFile2::IsFormatMpegAvailable(int32_t Frequency, int32_t Bitrate, int32_t Channels,
                                           VariantBool* Result) {
    if (Result == nullptr) return com::E_POINTER;
    // Low rates refuse high bit rates and the reverse: 22050 Hz refuses 192 but takes 160. At
    // 44100 Hz a bit rate of 64 is refused for stereo and accepted for mono.
    const bool refused = (Frequency <= 11025 && Bitrate >= 96) ||
                         (Frequency <= 24000 && Bitrate >= 192) ||
                         (Frequency >= 32000 && Bitrate <= 24) ||
                         (Frequency >= 44100 && Channels == 2 && Bitrate <= 64);
    *Result = refused ? com::VariantFalse : com::VariantTrue;
    return com::S_OK;
}

HRESULT CAudioFile2::IsFormatOggVorbisAvailable(int32_t Frequency, int32_t nChannels,
                                                int32_t NominalBitrate, int32_t MinBitrate,
                                                int32_t MaxBitrate, VariantBool* Result) {
    if (Result == nullptr) return com::E_POINTER;
    // Lowest and highest bit rate in kilobits for one sample rate. The "other" pair applies to
    // every channel count except 1.
    struct Window {
        int32_t rate;
        int32_t monoLow, monoHigh, otherLow, otherHigh;
    };
    static constexpr Window kWindows[] = {
        {8000, 8, 24, 16, 48},     {11025, 48, 48, 48, 64},   {12000, 32, 48, 48, 96},
        {16000, 48, 96, 48, 192},  {22050, 32, 56, 48, 160},  {24000, 32, 56, 48, 160},
        {32000, 48, 112, 48, 192}, {44100, 48, 128, 48, 256}, {48000, 48, 192, 48, 320},
    };
    // A rate not in the table admits only bit rates left at 0.
    int32_t low = nChannels;
    int32_t high = nChannels;
    for (const Window& w : kWindows) {
        if (w.rate != Frequency) continue;
        low = nChannels == 1 ? w.monoLow : w.otherLow;
        high = nChannels == 1 ? w.monoHigh : w.otherHigh;
    }
    // A rate of 0 counts as not given. At 44100 Hz stereo the window is 48 to 256, so nominal 128
    // with maximum 300 is refused because of the maximum.
    const auto fits = [&](int32_t value) { return value == 0 || (value >= low && value <= high); };
    *Result = fits(MinBitrate) && fits(MaxBitrate) && fits(NominalBitrate) ? com::VariantTrue
                                                                         : com::VariantFalse;
    return com::S_OK;
}

HRESULT CAudioFile2::SetFormatFromMenu(VariantBool* Result) {
    if (Result == nullptr) return com::E_POINTER;
    *Result = com::VariantFalse;
    if (status != 0) return RaiseError(BUSY);
    // There is no format chooser to show: the caller has cancelled it.
    lastError = NOERRORS;
    return com::S_OK;
}

// The PCM form the format decodes to: PCM is its own, and coded data must be convertible by the
// compression manager. Otherwise the result is all zeros, which the Frequency and nChannels
// properties then show.
mmsystem::WaveFormatEx CAudioFile2::SuggestPcmFormat(const WaveFormatRecord& record) {
    const WaveFormatEx& f = record.format;
    if (f.formatTag == mmsystem::FormatTag::Pcm) return f;
    WaveFormatEx none{};
    mmsystem::acm::Stream probe;
    if (f.channels == 0 || f.samplesPerSec == 0) return none;
    const WaveFormatEx pcm = PcmFormOf(f);
    if (!probe.Open(record, mmsystem::acm::RecordOf(pcm))) return none;
    return pcm;
}

// The common opening of the write format methods: refuses while a file is open. With `emptyText`
// the old text goes at once, so a refused format can be recognised by an empty FormatString.
HRESULT CAudioFile2::StartWriteFormat(bool emptyText) {
    if (status != 0) return RaiseError(BUSY);
    lastError = NOERRORS;
    if (emptyText) formatText.clear();
    return com::S_OK;
}

// Makes a checked record the current format. It returns S_OK even when the format is refused, so
// callers of the interface have to look at the text.
HRESULT CAudioFile2::TakeWaveFormat(const WaveFormatRecord& record, int16_t kind,
                                    const std::string& prefix) {
    std::string text;
    // A format no codec describes is not taken: the previous one stays, the text stays empty.
    if (!BuildFormatText(record, text)) return com::S_OK;
    const WaveFormatEx pcm = SuggestPcmFormat(record);
    // Only WAV changes the record CreateFile writes with. Raw files get their format through the
    // raw settings instead, and an earlier WAVE choice survives.
    if (kind == WAV) {
        fileFormat = record;
        writeFormat = record;
    }
    pcmFormat = pcm;
    fileKind = kind;
    bitrate = int32_t(std::min<uint64_t>(uint64_t(record.format.avgBytesPerSec) * 8, INT32_MAX));
    formatText = prefix + text;
    return com::S_OK;
}

// Copies the write format from an existing WAVE or MPEG file. The extension alone decides which of
// the two it is opened as.
HRESULT CAudioFile2::SetFormatLikeSample(const std::u16string& fileName) {
    return Guarded([&] {
        if (HRESULT hr = StartWriteFormat(false); hr != com::S_OK) return hr;
        if (fileName.empty() || fileName.size() > kMaxPathChars) return RaiseError(FILEACCESS);
        const std::string path = com::ToUtf8(fileName);
        const std::string extension = ExtensionOf(path);
        int16_t type = 0;
        if (extension == ".wav") type = WAV;
        if (extension == ".mp3" || extension == ".mp2" || extension == ".mp1" ||
            extension == ".mpeg")
            type = MP3;
        if (type == 0) return RaiseError(FORMATFILE);
        // A second engine reads the sample, so the object's own engine and its settings are not
        // touched.
        std::unique_ptr<FileEngine> sample = MakeFileEngine();
        EngineSettings settings = OpenSettings();
        settings.mpegDecoderType = 1;
        sample->SetSettings(settings);
        sample->SetArrayFormat(arrayFormat);
        const int16_t result = sample->Open(path, type, READ);
        if (result < 0) {
            sample->Close();
            return RaiseError(result);
        }
        fileKind = type;
        fileFormat = sample->FileFormat();
        // Read before the sample is closed, and stored as the write format so that the next
        // CreateFile produces the same kind of data.
        writeFormat = fileFormat;
        formatText = sample->FormatText();
        const EngineSettings found = sample->Settings();
        LameParams& mpeg = CAudioFile2LameEnc::FromInterface(lameSettings.Get())->Params();
        // A WAVE record does not carry these to the MP3 encoder, so they are copied separately
        // into its settings.
        mpeg.bitrate = found.mpeg.bitrate;
        mpeg.frequency = found.mpeg.frequency;
        mpeg.channels = found.mpeg.channels;
        sample->Close();
        pcmFormat = SuggestPcmFormat(fileFormat);
        bitrate = int32_t(
            std::min<uint64_t>(uint64_t(fileFormat.format.avgBytesPerSec) * 8, INT32_MAX));
        return com::S_OK;
    });
}

HRESULT CAudioFile2::SetFormatPCM(int32_t Frequency, int32_t nChannels, int32_t BitsPerSample) {
    return Guarded([&] {
        if (HRESULT hr = StartWriteFormat(true); hr != com::S_OK) return hr;
        // Values out of range give S_OK with the text left empty and the previous format still in
        // force.
        if ((BitsPerSample != 8 && BitsPerSample != 16) || Frequency < 1 || nChannels < 1 ||
            nChannels > 2)
            return com::S_OK;
        WaveFormatRecord record = fileFormat;
        record.format = mmsystem::MakePcmFormat(uint32_t(Frequency), uint16_t(nChannels),
                                                uint16_t(BitsPerSample));
        return TakeWaveFormat(record, WAV, {});
    });
}

HRESULT CAudioFile2::SetFormatRAW(int32_t TypeCompress, int32_t Frequency, int32_t nChannels,
                                  int32_t BitsPerSample) {
    return Guarded([&] {
        if (HRESULT hr = StartWriteFormat(true); hr != com::S_OK) return hr;
        WaveFormatRecord record;
        std::string text;
        // The text is built here as a test, though TakeWaveFormat builds it again: the raw
        // settings below must not change for a format that would then be refused.
        if (!FileMMIO::BuildRawFormat(TypeCompress, Frequency, nChannels, BitsPerSample, record) ||
            !BuildFormatText(record, text))
            return com::S_OK;
        // Taken: the settings the raw writer uses.
        rawType = int16_t(std::clamp<int32_t>(TypeCompress, INT16_MIN, INT16_MAX));
        rawFrequency = Frequency;
        // Held at the limits of int16_t before narrowing; a plain cast could turn a number out of
        // range into a valid one.
        rawChannels = int16_t(std::clamp<int32_t>(nChannels, INT16_MIN, INT16_MAX));
        rawBits = int16_t(std::clamp<int32_t>(BitsPerSample, INT16_MIN, INT16_MAX));
        return TakeWaveFormat(record, RAW, "RAW: ");
    });
}

// Serves the coded formats that are kept in WAVE files. BuildRawFormat supplies the full record
// for the codec, and one it cannot build leaves the previous format in place.
HRESULT CAudioFile2::TakeTableFormat(int32_t type, int32_t rate, int32_t channels, int32_t bits) {
    return Guarded([&] {
        if (HRESULT hr = StartWriteFormat(true); hr != com::S_OK) return hr;
        WaveFormatRecord record;
        if (!FileMMIO::BuildRawFormat(type, rate, channels, bits, record)) return com::S_OK;
        return TakeWaveFormat(record, WAV, {});
    });
}

HRESULT CAudioFile2::SetFormatALAW(int32_t Frequency, int32_t nChannels) {
    return TakeTableFormat(ALAW, Frequency, nChannels, 8);
}
HRESULT CAudioFile2::SetFormatULAW(int32_t Frequency, int32_t nChannels) {
    return TakeTableFormat(ULAW, Frequency, nChannels, 8);
}
HRESULT CAudioFile2::SetFormatADPCM(int32_t Frequency, int32_t nChannels) {
    return TakeTableFormat(MS_ADPCM, Frequency, nChannels, 4);
}
// Takes no channel count: the format is requested as mono.
HRESULT CAudioFile2::SetFormatGSM(int32_t Frequency) {
    return TakeTableFormat(GSM, Frequency, 1, 0);
}

// The codec has a single format, so nothing is asked of the caller.
HRESULT CAudioFile2::SetFormatDSP() {
    return Guarded([&] {
        if (HRESULT hr = StartWriteFormat(true); hr != com::S_OK) return hr;
        WaveFormatRecord record;
        WaveFormatEx& f = record.format;
        f.formatTag = mmsystem::FormatTag::DspTrueSpeech;
        f.channels = 1;
        f.samplesPerSec = 8000;
        // Follows from the block size: 8000 samples a second in blocks of 240 are 33.3 blocks,
        // times 32 bytes is 1066.7, rounded up.
        f.avgBytesPerSec = 1067;
        f.blockAlign = 32;
        f.bitsPerSample = 1;
        f.extraSize = 32;
        record.extension[0] = 1;
        record.extension[2] = 240;
        const HRESULT hr = TakeWaveFormat(record, WAV, {});
        // 1067 bytes times 8. The tag is checked because TakeWaveFormat returns S_OK for a refused
        // format as well.
        if (fileFormat.format.formatTag == mmsystem::FormatTag::DspTrueSpeech) bitrate = 8536;
        return hr;
    });
}

HRESULT CAudioFile2::SetFormatVOX(int32_t Frequency) {
    return Guarded([&] {
        if (HRESULT hr = StartWriteFormat(false); hr != com::S_OK) return hr;
        // Here the old text is kept, so a refused rate leaves everything as it was.
        if (Frequency < 1) return com::S_OK;
        WaveFormatRecord record;
        // The decoded side of the file: the 4-bit data is described to the compression manager as
        // 8-bit mono PCM.
        record.format = mmsystem::MakePcmFormat(uint32_t(Frequency), 1, 8);
        std::string text;
        if (!BuildFormatText(record, text)) return com::S_OK;
        pcmFormat = record.format;
        fileKind = VOX;
        // The rate reaches the engine through the settings; writeFormat is not changed.
        voxFrequency = Frequency;
        bitrate = int32_t(std::min<uint64_t>(uint64_t(fileFormat.format.avgBytesPerSec) * 4,
                                             INT32_MAX));
        formatText = "Dialogic ADPCM " + RateText(Frequency) + " kHz; Mono; 4 Bit";
        return com::S_OK;
    });
}

// Sets the Layer II encoder. nChannels is a mode from 1 to 4 (mono, stereo, joint, dual), not a
// count of channels.
HRESULT CAudioFile2::SetFormatMP2(int32_t Frequency, int32_t Bitrate, int32_t nChannels) {
    return Guarded([&] {
        if (status != 0) return RaiseError(BUSY);
        if (Bitrate == 0) Bitrate = 128;
        // What the Layer II encoder cannot take is refused here rather than left to a later
        // CreateFile, which would write the format chosen before.
        if (!CMp2Encoder::Supports(Frequency, Bitrate) || nChannels < 1 || nChannels > 4)
            return RaiseError(FORMATNOTSUPPORT);
        lastError = NOERRORS;
        mp2Bitrate = int16_t(std::clamp<int32_t>(Bitrate, INT16_MIN, INT16_MAX));
        mp2Mode = int16_t(std::clamp<int32_t>(nChannels, INT16_MIN, INT16_MAX));
        mp2Frequency = Frequency;
        fileKind = MP2;
        bitrate = int32_t(std::clamp<int64_t>(int64_t(Bitrate) * 1000, INT32_MIN, INT32_MAX));
        static const char* const kModes[] = {"Mono;", "Stereo; ", "Joint Stereo; ",
                                             "Dual Stereo; "};
        formatText = "MP2 " + RateText(Frequency) + " kHz; ";
        if (nChannels >= 1 && nChannels <= 4) formatText += kModes[nChannels - 1];
        formatText += " " + std::to_string(Bitrate) + " Kbps; ";
        return com::S_OK;
    });
}

HRESULT CAudioFile2::SetFormatOggVorbis(int32_t Frequency, int32_t nChannels,
                                        int32_t NominalBitrate, int32_t MinBitrate,
                                        int32_t MaxBitrate, int16_t Quality) {
    return Guarded([&] {
        if (HRESULT hr = StartWriteFormat(true); hr != com::S_OK) return hr;
        oggFrequency = Frequency;
        oggChannels = int16_t(std::clamp<int32_t>(nChannels, INT16_MIN, INT16_MAX));
        oggNominal = NominalBitrate;
        oggMin = MinBitrate;
        oggMax = MaxBitrate;
        oggQuality = Quality;
        // The first positive value of nominal, minimum and maximum is used, else 128: with 0, 0
        // and 160 the nominal rate becomes 160.
        if (oggNominal <= 0) oggNominal = MinBitrate;
        if (oggNominal <= 0) oggNominal = MaxBitrate;
        if (oggNominal <= 0) oggNominal = 128;
        if (oggQuality > 1000) oggQuality = 1000;
        if (nChannels == 1 || nChannels == 2) {
            formatText = "Ogg Vorbis " + std::to_string(Frequency) + " Hz; " +
                         (nChannels == 1 ? "Mono;" : "Stereo;");
        }
        char tail[64];
        // A quality of 0 or more is shown in place of the bit rates, in hundredths: 550 reads
        // "5.50". A negative one leaves the description to the rates.
        if (oggQuality >= 0) {
            std::snprintf(tail, sizeof tail, " Quality - %.2f ;", oggQuality / 100.0);
        } else if (MinBitrate > 0) {
            std::snprintf(tail, sizeof tail, " %d-%d Kbps;", MinBitrate, MaxBitrate);
        } else {
            std::snprintf(tail, sizeof tail, " %d Kbps;", oggNominal);
        }
        formatText += tail;
        bitrate = int32_t(std::clamp<int64_t>(int64_t(oggNominal) * 1000, INT32_MIN, INT32_MAX));
        fileKind = OGG;
        return com::S_OK;
    });
}

// Keeps the rate for the engine settings and describes it at the fixed 4 bits per sample of this
// codec.
HRESULT CAudioFile2::SetFormatG721(int32_t Frequency) {
    return Guarded([&] {
        if (HRESULT hr = StartWriteFormat(true); hr != com::S_OK) return hr;
        telephony.g721Frequency = Frequency;
        formatText = TelephonyText("G.721", Frequency, 4);
        return com::S_OK;
    });
}

HRESULT CAudioFile2::SetFormatG723(int32_t Frequency, int32_t BitsPerSample) {
    return Guarded([&] {
        if (HRESULT hr = StartWriteFormat(true); hr != com::S_OK) return hr;
        telephony.g723Frequency = Frequency;
        telephony.g723Bits = BitsPerSample;
        formatText = TelephonyText("G.723", Frequency, BitsPerSample);
        return com::S_OK;
    });
}

HRESULT CAudioFile2::SetFormatG726(int32_t Frequency, int32_t BitsPerSample) {
    return Guarded([&] {
        if (HRESULT hr = StartWriteFormat(true); hr != com::S_OK) return hr;
        telephony.g726Frequency = Frequency;
        telephony.g726Bits = BitsPerSample;
        formatText = TelephonyText("G.726", Frequency, BitsPerSample);
        pcmFormat = mmsystem::MakePcmFormat(8000, 1, 16);
        return com::S_OK;
    });
}

HRESULT CAudioFile2::SetFormatMP3(int32_t Frequency, int32_t Bitrate, int32_t nChannels) {
    return Guarded([&] {
        if (status != 0) return RaiseError(BUSY);
        lastError = NOERRORS;
        formatText.clear();
        // The preset goes first, so that the three values set after it have the last word and
        // settings of an earlier choice do not linger.
        lameSettings->SetParamsFromPreset(0);
        lameSettings->SetBitrate(Bitrate == 0 ? 128 : Bitrate);
        lameSettings->SetFrequency(Frequency);
        lameSettings->SetChannels(nChannels);
        BuildMp3Text();
        return com::S_OK;
    });
}

HRESULT CAudioFile2::SetFormatMP3Ex(IAudioFile2LameEnc* LameFormat) {
    return Guarded([&] {
        // The settings are read from the object itself, so it must be one of this library;
        // without one the current settings stay.
        com::ComPtr<IAudioFile2LameEnc> settings;
        if (LameFormat != nullptr)
            LameFormat->QueryInterface(IAudioFile2LameEnc::IID, settings.ReleaseAndGetAddressOf());
        if (!settings || CAudioFile2LameEnc::FromInterface(settings.Get()) == nullptr)
            return RaiseError(INVALIDPARAM);
        // The object is shared, not copied: changes the caller makes to it later still reach the
        // next CreateFile.
        lameSettings = settings;
        BuildMp3Text();
        return com::S_OK;
    });
}

// Besides composing the text it corrects the settings in place, so the encoder later gets the
// values shown here.
void CAudioFile2::BuildMp3Text() {
    LameParams& p = CAudioFile2LameEnc::FromInterface(lameSettings.Get())->Params();
    p.abrBitrate = std::clamp<int16_t>(p.abrBitrate, 4, 310);
    // Neither the upper nor the average rate may lie below the base rate. This follows the limit
    // above, so a base rate of 320 raises an average of 310 to 320.
    if (p.bitrate > p.vbrBitrate) p.vbrBitrate = p.bitrate;
    if (p.bitrate > p.abrBitrate) p.abrBitrate = p.bitrate;
    p.vbrQuality = std::clamp<int16_t>(p.vbrQuality, 0, 9);
    p.encoderQuality = std::clamp<int16_t>(p.encoderQuality, 0, 9);

    formatText = "MP3 " + RateText(p.frequency) + " kHz; ";
    if (p.channels == 1) {
        formatText += "Mono;";
    } else if (p.channels == 2) {
        const char* modes[] = {"Stereo; ", "Joint Stereo; ", "Forced Joint Stereo; ",
                               "Dual Stereo; "};
        if (p.typeStereo >= 1 && p.typeStereo <= 4) formatText += modes[p.typeStereo - 1];
    }
    if (mp3EncoderType != LAME) return;
    // Variable bit rate is shown as a range only when both ends differ, as in "128-320 Kbps"; with
    // equal ends the single rate at the bottom is shown.
    if (p.vbrCodingMethod >= VBR_DEFAULT && p.vbrCodingMethod <= VBR_MTRH &&
        p.bitrate != p.vbrBitrate) {
        formatText +=
            " " + std::to_string(p.bitrate) + "-" + std::to_string(p.vbrBitrate) + " Kbps; ";
    } else if (p.vbrCodingMethod == VBR_ABR) {
        formatText += " ABR " + std::to_string(p.abrBitrate) + " Kbps; ";
    } else {
        formatText += " " + std::to_string(p.bitrate) + " Kbps; ";
    }
}

HRESULT CAudioFile2::SetFormatWMA(int32_t Profile) {
    return Guarded([&] {
        // Without an enabled component the call succeeds and changes nothing.
        if (!wmaFile) return com::S_OK;
        wmaFile->SetProfileNumber(Profile);
        std::u16string text;
        // With the profile file in use the text is the profile's own description; otherwise the
        // component describes the format.
        if (wmaCustomProfile) {
            wmaFile->ProfileDescription(&text);
        } else {
            wmaFile->FormatString(&text);
        }
        formatText = com::ToUtf8(text);
        wmaFile->Bitrate(&bitrate);
        return com::S_OK;
    });
}

// --- Properties. -------------------------------------------------------------------------

HRESULT CAudioFile2::nSamples(int32_t* value) {
    if (value == nullptr) return com::E_POINTER;
    *value = 0;
    if (status != 0 && WmaOpen()) {
        int32_t frames = 0;
        // The component counts frames at the file's rate. When converting, they are scaled to the
        // array's rate and rounded: 441000 frames at 44100 Hz are 220500 at 22050 Hz.
        wmaFile->SampleCount(&frames);
        // Copied first: std::max must not bind a reference to a member of a packed record.
        const uint64_t in = std::max(uint32_t(pcmFormat.samplesPerSec), 1u);
        *value = wmaConverter.NeedsConversion
                     ? int32_t(std::min<uint64_t>(
                           (uint64_t(std::max(frames, 0)) * arrayFormat.samplesPerSec + in / 2) / in,
                           INT32_MAX))
                     : frames;
        return com::S_OK;
    }
    const uint16_t align = engine->ArrayFormat().blockAlign;
    *value = status == 0 || align == 0 ? 0 : int32_t(engine->ArrayTotal() / align);
    return com::S_OK;
}

HRESULT CAudioFile2::Duration(int32_t* value) {
    if (value == nullptr) return com::E_POINTER;
    if (status != 0 && WmaOpen()) return wmaFile->DurationMs(value);
    // The length in array bytes over the bytes per second gives the time. The division is done in
    // double, so that the factor 1000 cannot overflow 32 bits.
    const uint32_t average = engine->ArrayFormat().avgBytesPerSec;
    *value = status == 0 || average == 0
                 ? 0
                 : int32_t(double(engine->ArrayTotal()) / double(average) * 1000.0);
    return com::S_OK;
}

// The rate of the decoded file. ArrayFrequency gives the rate of the caller's arrays, which may
// differ.
HRESULT CAudioFile2::Frequency(int32_t* value) {
    return Put(value, int32_t(pcmFormat.samplesPerSec));
}
HRESULT CAudioFile2::Status(int16_t* value) { return Put(value, status); }
HRESULT CAudioFile2::nChannels(int32_t* value) { return Put(value, int32_t(pcmFormat.channels)); }
HRESULT CAudioFile2::BitsPerSample(int32_t* value) {
    // Every width other than 8 is reported as 16, including that of a zeroed format.
    return Put(value, pcmFormat.bitsPerSample == 8 ? 8 : 16);
}
HRESULT CAudioFile2::Bitrate(int32_t* value) { return Put(value, bitrate); }
HRESULT CAudioFile2::ArrayChannels(int32_t* value) {
    return Put(value, int32_t(arrayFormat.channels));
}
HRESULT CAudioFile2::ArrayFrequency(int32_t* value) {
    return Put(value, int32_t(arrayFormat.samplesPerSec));
}

HRESULT CAudioFile2::FormatString(std::u16string* value) {
    if (value == nullptr) return com::E_POINTER;
    return Guarded([&] {
        *value = com::FromUtf8(formatText);
        if (value->size() > kMaxFormatStringChars) value->resize(kMaxFormatStringChars);
        return com::S_OK;
    });
}

HRESULT CAudioFile2::LastErrorNum(int32_t* value) {
    if (value == nullptr) return com::E_POINTER;
    *value = std::exchange(lastError, NOERRORS);
    return com::S_OK;
}

HRESULT CAudioFile2::FormatTag(int32_t* value) {
    const int32_t fileTag = fileFormat.format.formatTag;
    switch (fileKind) {
        case MP3:
            return Put(value, 85);
        case VOX:
            return Put(value, 23);
        case RAW:
            // The offset keeps raw data apart from WAVE files with the same tag: plain PCM reads
            // 30001 instead of 1.
            return Put(value, 30000 + fileTag);
        case G726:
            return Put(value, 100);
        case MP2:
            return Put(value, 80);
        case WAV:
            return Put(value, fileTag);
        case WMA:
            // Checked here because the pointer goes to the component and not through Put.
            if (value == nullptr) return com::E_POINTER;
            if (wmaFile) return wmaFile->FormatTag(value);
            return Put(value, 65535);
        default:
            return Put(value, 65535);
    }
}

HRESULT CAudioFile2::WmaFormatEnabled(VariantBool* value) {
    return Put(value, VariantBool(wmaFile ? 1 : 0));
}

HRESULT CAudioFile2::SetWmaFormatEnabled(VariantBool value) {
    return Guarded([&] {
        // The component holds the open Windows Media file, so it cannot be released or exchanged
        // until that is closed.
        if (status != 0) return RaiseError(BUSY);
        if (value == 0) {
            wmaFile.Reset();
            return com::S_OK;
        }
        // Enabling twice keeps the present component together with the profile chosen in it.
        if (wmaFile) return com::S_OK;
        // Without a component that can be created the property stays false.
        com::ComPtr<IWmaFile> created;
        if (!Creator() || Creator()(created) < 0 || !created) return com::S_OK;
        wmaFile = created;
        wmaCustomProfile = false;
        wmaFile->SetProfileText(WmaProfilePath());
        int32_t tag = 0;
        wmaFile->FormatTag(&tag);
        // The profile file has just been offered, and a tag other than 0 is taken as the sign that
        // it was accepted. SetFormatWMA then reads its text from the profile.
        if (tag != 0) {
            wmaCustomProfile = true;
        } else {
            wmaFile->SetProfileText(u"");
        }
        fileKind = WMA;
        return com::S_OK;
    });
}

HRESULT CAudioFile2::Mp3EncoderType(int32_t* value) { return Put(value, int32_t(mp3EncoderType)); }
// The argument is ignored and the call succeeds: LAME is the only encoder. The decoder setter
// below works the same way with X_AUDIO.
HRESULT CAudioFile2::SetMp3EncoderType(int32_t) {
    mp3EncoderType = LAME;
    return com::S_OK;
}
HRESULT CAudioFile2::Mp3DecoderType(int32_t* value) { return Put(value, int32_t(mp3DecoderType)); }
HRESULT CAudioFile2::SetMp3DecoderType(int32_t) {
    mp3DecoderType = X_AUDIO;
    return com::S_OK;
}
HRESULT CAudioFile2::G723BitsPerSample(int32_t* value) { return Put(value, telephony.g723Bits); }
HRESULT CAudioFile2::G726BitsPerSample(int32_t* value) { return Put(value, telephony.g726Bits); }
HRESULT CAudioFile2::RawTypeCompress(int32_t* value) { return Put(value, int32_t(rawType)); }

}  // namespace HlvAUDIOFILE2Lib
