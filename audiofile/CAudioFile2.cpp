#include "CAudioFile2.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <span>

#include "Acm.h"
#include "AudioFile2Errors.h"
#include "AudioFile2TypeLib.h"
#include "CAudioFile2LameEnc.h"
#include "ErrorInfo.h"
#include "Text.h"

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

struct FixedText {
    uint16_t tag;
    const char* name;
    bool withChannels;  // " %d Hz; %s; ", else " %d Hz; Mono"
};

// Tags described by a fixed name rather than by the codec's own texts.
constexpr FixedText kFixedTexts[] = {
    {mmsystem::FormatTag::Msg723, "CCUIT G.723.1", true},
    {mmsystem::FormatTag::Mulaw, "u-law 2:1", true},
    {mmsystem::FormatTag::Alaw, "A-law 2:1", true},
    {mmsystem::FormatTag::Gsm610, "MS GSM 6.10", false},
    {mmsystem::FormatTag::ImaAdpcm, "IMA ADPCM 4:1", true},
    {mmsystem::FormatTag::Mace6, "MACE 6:1", true},
    {mmsystem::FormatTag::Mace3, "MACE 3:1", true},
};

// The rate's digits with a comma before the last three ("44,100").
std::string RateText(int32_t rate) {
    std::string digits = std::to_string(int64_t(rate) < 0 ? -int64_t(rate) : int64_t(rate));
    if (digits.size() > 3) digits.insert(digits.size() - 3, ",");
    return rate < 0 ? "-" + digits : digits;
}

// The PCM form a record decodes to, for asking the compression manager about it.
WaveFormatEx PcmFormOf(const WaveFormatEx& format) {
    const uint16_t bits =
        format.formatTag == mmsystem::FormatTag::Pcm ? format.bitsPerSample : uint16_t(16);
    return mmsystem::MakePcmFormat(format.samplesPerSec, format.channels, bits);
}

struct Extension {
    const char* text;
    int32_t type;
};

// File types by extension, in the order they are compared.
constexpr Extension kOpenTypes[] = {
    {".wav", 1},   {".bwf", 1},  {".mp3", 2},  {".mp2", 2},    {".mp1", 2},  {".mpeg", 2},
    {".mpg", 2},   {".vox", 3},  {".pcm", 4},  {".raw", 4},    {".dat", 4},  {".gsm", 4},
    {".adpcm", 4}, {".g726", 5}, {".ogg", 6},  {".g721", 7},   {".g723", 8}, {".avi", 9},
    {".mpc", 10},  {".mp+", 10}, {".wma", 11}, {".g7231", 14}, {".aif", 16}, {".aiff", 16},
    {".aifc", 16}, {".l", 17},   {".m", 17},   {".r", 17},     {".au", 18},  {".snd", 18},
};
constexpr Extension kCreateTypes[] = {
    {".wav", 1},  {".bwf", 1},   {".mp3", 2},   {".vox", 3},   {".pcm", 4},
    {".raw", 4},  {".dat", 4},   {".gsm", 4},   {".adpcm", 4}, {".g726", 5},
    {".ogg", 6},  {".g721", 7},  {".g723", 8},  {".wma", 11},  {".mp2", 12},
    {".aif", 16}, {".aiff", 16}, {".aifc", 16}, {".au", 18},
};

// The file's extension: from the last dot of its name (not of a folder), lower-cased.
std::string ExtensionOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = path.substr(dot);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return extension;
}

// The type code a file is opened or created with: an explicit type (an MPEG-1 Layer II type
// opens as MPEG audio), or by the extension; 0 when neither gives one.
int32_t FileTypeOf(const std::string& path, int32_t formatType, bool opening) {
    if (formatType != DEFAULT) {
        if (formatType < 1 || formatType > std::numeric_limits<int16_t>::max()) return 0;
        return opening && formatType == MP2 ? int32_t(MP3) : formatType;
    }
    const std::string extension = ExtensionOf(path);
    const std::span<const Extension> table =
        opening ? std::span<const Extension>(kOpenTypes) : std::span<const Extension>(kCreateTypes);
    for (const Extension& entry : table) {
        if (extension == entry.text) return entry.type;
    }
    return 0;
}

template <class T>
HRESULT Put(T* out, T value) {
    if (out == nullptr) return com::E_POINTER;
    *out = value;
    return com::S_OK;
}

}  // namespace

bool BuildFormatText(const WaveFormatRecord& record, std::string& text) {
    const WaveFormatEx& format = record.format;
    for (const FixedText& fixed : kFixedTexts) {
        if (fixed.tag != format.formatTag) continue;
        text = std::string(fixed.name) + "  " + std::to_string(format.samplesPerSec) + " Hz; ";
        text += fixed.withChannels ? (format.channels == 1 ? "Mono; " : "Stereo; ") : "Mono";
        return true;
    }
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

CAudioFile2::CAudioFile2(std::unique_ptr<FileEngine> fileEngine) : engine(std::move(fileEngine)) {
    lameSettings = com::ComPtr<IAudioFile2LameEnc>::Adopt(new CAudioFile2LameEnc());
    pcmFormat = mmsystem::MakePcmFormat(44100, 2, 16);
    arrayFormat = pcmFormat;
    fileFormat.format = pcmFormat;
    if (!BuildFormatText(fileFormat, formatText)) formatText.clear();
}

CAudioFile2::~CAudioFile2() {
    if (status != 0) CloseEngine();
}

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

HRESULT CAudioFile2::RaiseError(int32_t code) {
    lastError = code;
    if (code == NOERRORS) return com::S_OK;
    const ErrorEntry& entry = ErrorEntryFor(code);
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

EngineSettings CAudioFile2::CreateSettings() const {
    EngineSettings settings = OpenSettings();
    settings.mp2Bitrate = mp2Bitrate;
    settings.mp2Mode = mp2Mode;
    settings.mp2Rate = mp2Frequency;
    settings.mpeg = CAudioFile2LameEnc::FromInterface(lameSettings.Get())->Params();
    settings.oggRate = oggFrequency;
    settings.oggChannels = oggChannels;
    settings.oggBitrate = oggNominal * 1000;
    settings.oggMinBitrate = oggMin * 1000;
    settings.oggMaxBitrate = oggMax * 1000;
    settings.oggQuality = oggQuality;
    return settings;
}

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
            return int32_t(std::min<uint64_t>(uint64_t(fileFormat.format.avgBytesPerSec) * 8,
                                              std::numeric_limits<int32_t>::max()));
    }
}

HRESULT CAudioFile2::OpenFile(const std::u16string& fileName, int32_t FormatType,
                              int32_t FlagOpen) {
    return Guarded([&] {
        readInProgress = false;
        if (status != 0) return RaiseError(BUSY);
        if (fileName.empty() || fileName.size() > kMaxPathChars) return RaiseError(FILEACCESS);
        lastError = NOERRORS;
        const std::string path = com::ToUtf8(fileName);
        engine->SetSettings(OpenSettings());
        const int32_t type = FileTypeOf(path, FormatType, true);
        // WMA goes through the outside WMA component, which this platform does not have.
        if (type < 1 || type == WMA) return RaiseError(FORMATNOTSUPPORT);
        const int16_t access = FlagOpen == READ || FlagOpen == READWRITE ? int16_t(FlagOpen) : 0;
        const int16_t result = engine->Open(path, int16_t(type), access);
        if (result < 0) {
            engine->Close();
            return RaiseError(result);
        }
        arrayFormat = engine->ArrayFormat();
        // MPEG audio found in a WAVE file is an MPEG file to the caller.
        fileKind = int16_t(type == WAV && engine->Kind() == 1 ? MP3 : type);
        const EngineSettings found = engine->Settings();
        LameParams& mpeg = CAudioFile2LameEnc::FromInterface(lameSettings.Get())->Params();
        mpeg.bitrate = found.mpeg.bitrate;
        mpeg.vbrBitrate = found.mpeg.vbrBitrate;
        mpeg.channels = found.mpeg.channels;
        mpeg.frequency = found.mpeg.frequency;
        mpeg.vbrCodingMethod = int16_t(mpeg.vbrBitrate > mpeg.bitrate ? VBR_NEW : VBR_DEFAULT);
        oggFrequency = found.oggRate;
        oggChannels = int16_t(found.oggChannels);
        oggNominal = found.oggBitrate / 1000;
        fileFormat = engine->FileFormat();
        pcmFormat = engine->PcmFormat();
        formatText = engine->FormatText();
        bitrate = BitrateOf(type);
        status = FlagOpen == READ ? 1 : FlagOpen == READWRITE ? 3 : 0;
        return com::S_OK;
    });
}

HRESULT CAudioFile2::CreateFile(const std::u16string& fileName, int32_t FormatType) {
    return Guarded([&] {
        if (status != 0) return RaiseError(BUSY);
        if (fileName.empty() || fileName.size() > kMaxPathChars) return RaiseError(FILEACCESS);
        readInProgress = false;
        lastError = NOERRORS;
        const std::string path = com::ToUtf8(fileName);
        engine->SetSettings(CreateSettings());
        engine->SetFileFormat(fileFormat);
        const int32_t type = FileTypeOf(path, FormatType, false);
        if (type < 1 || type == WMA) return RaiseError(FORMATNOTSUPPORT);
        const int16_t result = engine->Create(path, int16_t(type));
        if (result < 0) return RaiseError(result);
        arrayFormat = engine->ArrayFormat();
        pcmFormat = engine->PcmFormat();
        fileKind = int16_t(type);
        formatText = engine->FormatText();
        bitrate = type == VOX ? 12 : BitrateOf(type);
        status = 2;
        return com::S_OK;
    });
}

int16_t CAudioFile2::CloseEngine() {
    status = 0;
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
        return RaiseError(result < 0 ? int32_t(result) : int32_t(NOERRORS));
    });
}

HRESULT CAudioFile2::ReadFile(int32_t nSamples, SafeArray* PCMArray) {
    if (PCMArray == nullptr) return com::E_POINTER;
    *PCMArray = SafeArray{};
    return Guarded([&] {
        if (status != 1 && status != 3) return RaiseError(FILEACCESS);
        if (readInProgress) return com::S_OK;
        lastError = NOERRORS;
        const int64_t wanted = int64_t(std::max(nSamples, 0)) * arrayFormat.blockAlign;
        if (wanted == 0) return com::S_OK;
        if (wanted > std::numeric_limits<int32_t>::max() - kReadSlack) return RaiseError(MEMORY);
        readInProgress = true;
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{readInProgress};
        std::vector<int16_t>& out = PCMArray->values;
        // Served from the carried bytes alone when they suffice.
        if (int64_t(heldBuffer.size()) >= wanted) {
            out.resize(size_t(wanted / 2));
            std::memcpy(out.data(), heldBuffer.data(), out.size() * 2);
            heldBuffer.erase(heldBuffer.begin(), heldBuffer.begin() + wanted);
            return com::S_OK;
        }
        out.resize(size_t(wanted / 2));
        int64_t got = int64_t(heldBuffer.size());
        std::memcpy(out.data(), heldBuffer.data(), heldBuffer.size());
        heldBuffer.clear();
        const int32_t request = engine->ReadRequestSize(int32_t(wanted - got), false);
        if (request < 0 || request > std::numeric_limits<int32_t>::max() - kReadSlack)
            return RaiseError(MEMORY);
        std::vector<uint8_t> work(size_t(request + kReadSlack));
        int32_t last = 0;
        while (engine->DataPosition() < engine->DataBytes() && got < wanted) {
            const uint32_t before = engine->DataPosition();
            uint8_t* data = work.data();
            last = engine->Read(&data, request, false);
            if (last < 1 && engine->DataPosition() == before) break;
            if (last < 1) continue;
            const int64_t surplus = std::max<int64_t>(got + last - wanted, 0);
            std::memcpy(reinterpret_cast<uint8_t*>(out.data()) + got, data,
                        size_t(last - surplus));
            got += last - surplus;
            heldBuffer.assign(data + (last - surplus), data + last);
        }
        out.resize(size_t(got / 2));
        return last < 0 ? RaiseError(FORMATFILE) : com::S_OK;
    });
}

HRESULT CAudioFile2::WriteFile(SafeArray& PCMArray) {
    return Guarded([&] {
        if (status < 2) return RaiseError(FILEACCESS);
        lastError = NOERRORS;
        if (PCMArray.dimensions != 1 || PCMArray.lowerBound != 0) return RaiseError(INVALIDPARAM);
        const bool wide = PCMArray.element == SafeArray::Element::Int16;
        const int64_t bytes =
            wide ? int64_t(PCMArray.values.size()) * 2 : int64_t(PCMArray.bytes.size());
        if (bytes == 0) return com::S_OK;
        if (bytes + int64_t(heldBuffer.size()) > std::numeric_limits<int32_t>::max())
            return RaiseError(INVALIDPARAM);
        const auto* data =
            wide ? reinterpret_cast<const uint8_t*>(PCMArray.values.data()) : PCMArray.bytes.data();
        // The bytes the engine left last time go first.
        std::vector<uint8_t> work;
        work.reserve(heldBuffer.size() + size_t(bytes));
        work.assign(heldBuffer.begin(), heldBuffer.end());
        work.insert(work.end(), data, data + bytes);
        heldBuffer.clear();
        const int32_t taken = engine->Write(work.data(), int32_t(work.size()));
        if (taken < 0) return RaiseError(taken);
        heldBuffer.assign(work.begin() + std::min<size_t>(size_t(taken), work.size()), work.end());
        return com::S_OK;
    });
}

HRESULT CAudioFile2::SeekFile(int32_t nSamples, int32_t Origin, int32_t* CurrentSamples) {
    if (CurrentSamples == nullptr) return com::E_POINTER;
    *CurrentSamples = 0;
    return Guarded([&] {
        if (status == 0) return RaiseError(FILEACCESS);
        if (status == 2) return com::S_OK;
        lastError = NOERRORS;
        if (nSamples < 0) return RaiseError(INVALIDPARAM);
        const WaveFormatEx array = engine->ArrayFormat();
        const int64_t position = int64_t(nSamples) * array.blockAlign;
        if (position > std::numeric_limits<int32_t>::max() || Origin < 0 ||
            Origin > std::numeric_limits<int16_t>::max())
            return RaiseError(INVALIDPARAM);
        const int16_t result = engine->Seek(int32_t(position), int16_t(Origin));
        if (array.blockAlign != 0)
            *CurrentSamples = int32_t(engine->ArrayPosition() / array.blockAlign);
        if (result < 0) return RaiseError(result);
        heldBuffer.clear();
        return com::S_OK;
    });
}

HRESULT CAudioFile2::SetFormatArray(int32_t Frequency, int32_t nChannels) {
    arrayFormat = mmsystem::MakePcmFormat(uint32_t(Frequency), uint16_t(nChannels), 16);
    engine->SetArrayFormat(arrayFormat);
    return com::S_OK;
}

// --- Write formats. ----------------------------------------------------------------------

HRESULT CAudioFile2::WriteFormatNotTaken() {
    if (status != 0) return RaiseError(BUSY);
    return RaiseError(FORMATNOTSUPPORT);
}

HRESULT CAudioFile2::IsFormatMpegAvailable(int32_t, int32_t, int32_t, VariantBool* Result) {
    if (Result == nullptr) return com::E_POINTER;
    *Result = com::VariantFalse;
    return RaiseError(FORMATNOTSUPPORT);
}

HRESULT CAudioFile2::IsFormatOggVorbisAvailable(int32_t, int32_t, int32_t, int32_t, int32_t,
                                                VariantBool* Result) {
    if (Result == nullptr) return com::E_POINTER;
    *Result = com::VariantFalse;
    return RaiseError(FORMATNOTSUPPORT);
}

HRESULT CAudioFile2::SetFormatFromMenu(VariantBool* Result) {
    if (Result == nullptr) return com::E_POINTER;
    *Result = com::VariantFalse;
    return WriteFormatNotTaken();
}

HRESULT CAudioFile2::SetFormatLikeSample(const std::u16string&) { return WriteFormatNotTaken(); }
HRESULT CAudioFile2::SetFormatPCM(int32_t, int32_t, int32_t) { return WriteFormatNotTaken(); }
HRESULT CAudioFile2::SetFormatRAW(int32_t, int32_t, int32_t, int32_t) {
    return WriteFormatNotTaken();
}
HRESULT CAudioFile2::SetFormatALAW(int32_t, int32_t) { return WriteFormatNotTaken(); }
HRESULT CAudioFile2::SetFormatULAW(int32_t, int32_t) { return WriteFormatNotTaken(); }
HRESULT CAudioFile2::SetFormatADPCM(int32_t, int32_t) { return WriteFormatNotTaken(); }
HRESULT CAudioFile2::SetFormatGSM(int32_t) { return WriteFormatNotTaken(); }
HRESULT CAudioFile2::SetFormatVOX(int32_t) { return WriteFormatNotTaken(); }
HRESULT CAudioFile2::SetFormatDSP() { return WriteFormatNotTaken(); }
HRESULT CAudioFile2::SetFormatMP2(int32_t, int32_t, int32_t) { return WriteFormatNotTaken(); }
HRESULT CAudioFile2::SetFormatOggVorbis(int32_t, int32_t, int32_t, int32_t, int32_t, int16_t) {
    return WriteFormatNotTaken();
}
HRESULT CAudioFile2::SetFormatG721(int32_t) { return WriteFormatNotTaken(); }
HRESULT CAudioFile2::SetFormatG723(int32_t, int32_t) { return WriteFormatNotTaken(); }
HRESULT CAudioFile2::SetFormatG726(int32_t, int32_t) { return WriteFormatNotTaken(); }

HRESULT CAudioFile2::SetFormatMP3(int32_t Frequency, int32_t Bitrate, int32_t nChannels) {
    return Guarded([&] {
        if (status != 0) return RaiseError(BUSY);
        lastError = NOERRORS;
        formatText.clear();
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
        lameSettings = settings;
        BuildMp3Text();
        return com::S_OK;
    });
}

void CAudioFile2::BuildMp3Text() {
    LameParams& p = CAudioFile2LameEnc::FromInterface(lameSettings.Get())->Params();
    p.abrBitrate = std::clamp<int16_t>(p.abrBitrate, 4, 310);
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

HRESULT CAudioFile2::SetFormatWMA(int32_t) {
    // Without the WMA component there is no profile to choose.
    return com::S_OK;
}

// --- Properties. -------------------------------------------------------------------------

HRESULT CAudioFile2::nSamples(int32_t* value) {
    if (value == nullptr) return com::E_POINTER;
    const uint16_t align = engine->ArrayFormat().blockAlign;
    *value = status == 0 || align == 0 ? 0 : int32_t(engine->ArrayTotal() / align);
    return com::S_OK;
}

HRESULT CAudioFile2::Duration(int32_t* value) {
    if (value == nullptr) return com::E_POINTER;
    const uint32_t average = engine->ArrayFormat().avgBytesPerSec;
    *value = status == 0 || average == 0
                 ? 0
                 : int32_t(double(engine->ArrayTotal()) / double(average) * 1000.0);
    return com::S_OK;
}

HRESULT CAudioFile2::Frequency(int32_t* value) {
    return Put(value, int32_t(pcmFormat.samplesPerSec));
}
HRESULT CAudioFile2::Status(int16_t* value) { return Put(value, status); }
HRESULT CAudioFile2::nChannels(int32_t* value) { return Put(value, int32_t(pcmFormat.channels)); }
HRESULT CAudioFile2::BitsPerSample(int32_t* value) {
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
            return Put(value, 30000 + fileTag);
        case G726:
            return Put(value, 100);
        case MP2:
            return Put(value, 80);
        case WAV:
            return Put(value, fileTag);
        default:
            return Put(value, 65535);
    }
}

HRESULT CAudioFile2::WmaFormatEnabled(VariantBool* value) {
    return Put(value, VariantBool(wmaFile ? 1 : 0));
}

HRESULT CAudioFile2::SetWmaFormatEnabled(VariantBool value) {
    if (status != 0) return RaiseError(BUSY);
    // True asks for the WMA component, which this platform cannot create: the property stays
    // false, as the put reports when creation fails.
    if (value == 0) wmaFile.Reset();
    return com::S_OK;
}

HRESULT CAudioFile2::Mp3EncoderType(int32_t* value) { return Put(value, int32_t(mp3EncoderType)); }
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
