/*
 * Checks the LAME settings object alone and then as the MP3 write format of CAudioFile2. Settings
 * come in through presets, a command line or single properties and end up in one LameParams
 * record, which the tests read through Params. Presets and non-empty command lines overwrite
 * earlier values with a row, so the tests first set a value that has to disappear. The component
 * holds the settings object it is given instead of copying it, so the last test sees the
 * component's corrections in the caller's own object.
 */
#include <gtest/gtest.h>

#include "audiofile/CAudioFile2.h"
#include "audiofile/CAudioFile2LameEnc.h"

using namespace HlvAUDIOFILE2Lib;

namespace {

com::ComPtr<CAudioFile2LameEnc> NewSettings() {
    return com::ComPtr<CAudioFile2LameEnc>::Adopt(new CAudioFile2LameEnc());
}

// The fields a preset row or a command line sets, in one comparable record.
struct Fields {
    int32_t frequency, channels, typeStereo, bitrate, vbrBitrate, vbrCodingMethod, vbrQuality,
        encoderQuality, lowPass, lowPassWidth, highPass, highPassWidth, presetCode;
    bool operator==(const Fields&) const = default;
};

// The values are matched to Fields by position alone. All members there are of one type, so two
// swapped entries would still compile and make the expected rows wrong. A member added to one list
// must go to the same place in the other.
Fields FieldsOf(const LameParams& p) {
    return {p.frequency,        p.channels,        p.typeStereo,        p.bitrate,
            p.vbrBitrate,       p.vbrCodingMethod, p.vbrQuality,        p.encoderQuality,
            p.lowPassFrequency, p.lowPassWidth,    p.highPassFrequency, p.highPassWidth,
            p.presetCode};
}

// GoogleTest finds this operator through the type's namespace and uses it to print both records
// when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Fields& f) {
    return out << f.frequency << "/" << f.channels << "/" << f.typeStereo << " " << f.bitrate << "-"
               << f.vbrBitrate << " method " << f.vbrCodingMethod << " q " << f.vbrQuality << "/"
               << f.encoderQuality << " lp " << f.lowPass << "/" << f.lowPassWidth << " hp "
               << f.highPass << "/" << f.highPassWidth << " preset " << f.presetCode;
}

// The row used for an unknown preset number and as the start of a non-empty command line. It
// differs from a new object, whose highest variable rate is 192, not 128.
constexpr Fields kDefaultRow = {44100, 2, 1, 128, 128, -1, 7, 5, -1, 0, -1, 0, 0};

}  // namespace

// Ordinary presets run from 1 to 11 and alternative ones from 1 to 5. The numbers just outside,
// such as 0, 12 and 6, are not errors: they return S_OK and load the default row.
TEST(CAudioFile2LameEnc, PresetsAndTheDefaultRow) {
    struct Case {
        const char* name;
        bool alternative;
        int16_t number;
        Fields expected;
    } cases[] = {
        {"phone", false, 1, {8000, 1, 1, 8, 56, 0, 6, 5, 3200, 1000, -1, 0, 0}},
        {"fm", false, 4, {22050, 2, 2, 16, 128, 0, 5, 5, 9950, 880, -1, 0, 0}},
        {"cd", false, 9, {44100, 2, 1, 128, 320, 0, 2, 2, -1, 0, -1, 0, 0}},
        {"r3mix", false, 11, {44100, 2, 2, 96, 320, 3, 1, 2, 19500, 0, -1, 0, 1}},
        {"standard", true, 2, {44100, 2, 2, 128, 320, 1, 1, 2, 19000, 0, -1, 0, 2}},
        {"insane", true, 5, {44100, 2, 2, 320, 320, 1, 1, 2, 20500, 0, -1, 0, 4}},
        {"preset 0", false, 0, kDefaultRow},
        {"preset 12", false, 12, kDefaultRow},
        {"preset -1", false, -1, kDefaultRow},
        {"alternative 0", true, 0, kDefaultRow},
        {"alternative 6", true, 6, kDefaultRow},
    };
    for (const Case& c : cases) {
        auto settings = NewSettings();
        // No expected row has a high-pass width of 77, so a row that left this field alone would
        // be noticed.
        settings->SetHighPassWidth(77);  // every row sets it
        EXPECT_EQ(c.alternative ? settings->SetParamsFromAltPreset(c.number)
                                : settings->SetParamsFromPreset(c.number),
                  com::S_OK);
        EXPECT_EQ(FieldsOf(settings->Params()), c.expected) << c.name;
    }
    // A new object's highest variable rate is 192; the default row's is 128.
    auto settings = NewSettings();
    int32_t vbr = 0;
    settings->VbrBitrate(&vbr);
    EXPECT_EQ(vbr, 192);
    // Only the "voice" row turns short blocks off, and a later row leaves them so.
    settings->SetParamsFromPreset(5);
    VariantBool shortBlocks = -1;
    settings->ShortBlocks(&shortBlocks);
    EXPECT_EQ(shortBlocks, 0);
    settings->SetParamsFromPreset(6);
    settings->ShortBlocks(&shortBlocks);
    EXPECT_EQ(shortBlocks, 0);
}

TEST(CAudioFile2LameEnc, CommandLines) {
    // Takes the record by value, so each expected row states just its differences from the default
    // row, which stays unchanged.
    auto with = [](Fields f, auto change) {
        change(f);
        return f;
    };
    // Tokens are split at each single space, so two spaces after -b make an empty value that reads
    // as 0, and the 192 behind it has no effect. Filter frequencies, widths and resampling rates
    // are given in thousands: 22.05 becomes 22050, and 1e300 stops at the largest 32-bit number.
    // In "--highpass -b 64" the filter reads "-b" as 0 without using it up, so the bitrate is
    // still set. Switches after a preset change its row, as 24 replaces the 16 of "fm". An unknown
    // preset name changes just the coding method, to 0.
    struct Case {
        std::u16string line;
        Fields expected;
    } cases[] = {
        {u"-b 192", with(kDefaultRow, [](Fields& f) { f.bitrate = 192; })},
        {u"-b", kDefaultRow},  // a value switch without its value
        {u"-b  192", with(kDefaultRow, [](Fields& f) { f.bitrate = 0; })},  // the empty token
        {u"--lowpass 16", with(kDefaultRow, [](Fields& f) { f.lowPass = 16000; })},
        {u"--lowpass 0 -b 64", with(kDefaultRow, [](Fields& f) { f.lowPass = 0, f.bitrate = 64; })},
        {u"--highpass -b 64", with(kDefaultRow, [](Fields& f) { f.highPass = 0, f.bitrate = 64; })},
        {u"--lowpass-width 1.5", with(kDefaultRow, [](Fields& f) { f.lowPassWidth = 1500; })},
        {u"--resample 22.05", with(kDefaultRow, [](Fields& f) { f.frequency = 22050; })},
        {u"--resample 1e300", with(kDefaultRow, [](Fields& f) { f.frequency = 2147483647; })},
        {u"--preset fm -b 24", {22050, 2, 2, 24, 128, 0, 5, 5, 9950, 880, -1, 0, 0}},
        {u"--preset nosuch", with(kDefaultRow, [](Fields& f) { f.vbrCodingMethod = 0; })},
        {u"--alt-preset standard", {44100, 2, 2, 128, 320, 1, 1, 2, 19000, 0, -1, 0, 2}},
        {u"--alt-preset fast standard",
         with(kDefaultRow, [](Fields& f) { f.vbrCodingMethod = 0; })},
        {u"--r3mix", {44100, 2, 2, 96, 320, 3, 1, 2, 19500, 0, -1, 0, 1}},
        {u"-m j", with(kDefaultRow, [](Fields& f) { f.typeStereo = 2; })},
        {u"-m m", with(kDefaultRow, [](Fields& f) { f.channels = 1; })},
        {u"-m d", with(kDefaultRow, [](Fields& f) { f.typeStereo = 4; })},
        {u"-m x", kDefaultRow},
        {u"-m J", kDefaultRow},  // switches and values are compared with their case
        {u"-B 256 --abr 200 -h", with(kDefaultRow,
                                      [](Fields& f) {
                                          f.vbrBitrate = 256, f.vbrCodingMethod = 4,
                                          f.vbrQuality = 0, f.encoderQuality = 3;
                                      })},
        {u"-f -q 7 -v 4",
         with(kDefaultRow, [](Fields& f) { f.vbrQuality = 4, f.encoderQuality = 7; })},
        {u"-s 5 -vbr --vbr-mtrh", with(kDefaultRow, [](Fields& f) { f.vbrCodingMethod = 3; })},
        {u"-k", kDefaultRow},
    };
    for (const Case& c : cases) {
        auto settings = NewSettings();
        // With 320 set beforehand, a result of 128 for lines that name no bitrate proves that a
        // non-empty line starts from the default row, not from the current values.
        settings->SetBitrate(320);
        EXPECT_EQ(settings->SetParamsFromCommandLine(c.line), com::S_OK);
        EXPECT_EQ(FieldsOf(settings->Params()), c.expected)
            << std::string(c.line.begin(), c.line.end());
    }
    // An empty line changes nothing, not even back to the default row.
    auto settings = NewSettings();
    settings->SetBitrate(320);
    settings->SetParamsFromCommandLine(u"");
    int32_t bitrate = 0;
    settings->Bitrate(&bitrate);
    EXPECT_EQ(bitrate, 320);
}

TEST(CAudioFile2LameEnc, SwitchesOfTheOtherFieldsAndTheTokenLimit) {
    auto settings = NewSettings();
    settings->SetParamsFromCommandLine(
        u"-t --noath -F -p -e 2 --nores -noshort --strictly-enforce-ISO -d");
    const LameParams& p = settings->Params();
    EXPECT_EQ(p.writingVbrHeader, 0);
    EXPECT_EQ(p.athControlMode, 2);
    EXPECT_EQ(p.strictlyEnforceMinBitrate, 1);
    EXPECT_EQ(p.errorProtection, 1);
    EXPECT_EQ(p.emphasis, 2);
    EXPECT_EQ(p.noBitReservoir, 1);
    EXPECT_EQ(p.noShortBlocks, 1);
    EXPECT_EQ(p.strictIsoCompliance, 1);
    EXPECT_EQ(p.blockTypeControl, 1);

    // Tokens beyond the 127th are not read.
    std::u16string line;
    // These fill all 127 places with a switch that has no effect, so "-b" is token 128 and "64" is
    // token 129. The bitrate therefore stays at the default row's 128.
    for (int i = 0; i < 127; ++i) line += u"-x ";
    settings->SetParamsFromCommandLine(line + u"-b 64");
    EXPECT_EQ(settings->Params().bitrate, 128);
}

TEST(CAudioFile2LameEnc, PropertiesStoreInTheirFieldsWidth) {
    auto settings = NewSettings();
    int32_t value = 0;
    // The bitrate is kept in 16 bits, so 70000 wraps to 70000 - 65536 = 4464 without an error. The
    // low-pass frequency below has a wider field and keeps 70000.
    settings->SetBitrate(70000);
    settings->Bitrate(&value);
    EXPECT_EQ(value, 4464);
    settings->SetTypeStereo(-2);
    settings->TypeStereo(&value);
    EXPECT_EQ(value, -2);
    settings->SetLowPassFrequency(70000);
    settings->LowPassFrequency(&value);
    EXPECT_EQ(value, 70000);

    // These properties are stored as their opposite: allowing the bit reservoir clears
    // noBitReservoir. The negation on the way in and out turns the COM true of -1 into 1, so a
    // caller must not compare the result with VariantTrue.
    struct Inverted {
        HRESULT (IAudioFile2LameEnc::*put)(VariantBool);
        HRESULT (IAudioFile2LameEnc::*get)(VariantBool*);
        int16_t LameParams::*field;
    } inverted[] = {
        {&IAudioFile2LameEnc::SetBitReservoir, &IAudioFile2LameEnc::BitReservoir,
         &LameParams::noBitReservoir},
        {&IAudioFile2LameEnc::SetShortBlocks, &IAudioFile2LameEnc::ShortBlocks,
         &LameParams::noShortBlocks},
    };
    for (const Inverted& p : inverted) {
        VariantBool flag = 0;
        (settings.Get()->*p.put)(com::VariantTrue);
        (settings.Get()->*p.get)(&flag);
        EXPECT_EQ(flag, 1);  // true reads 1, not -1
        EXPECT_EQ(settings->Params().*p.field, 0);
        (settings.Get()->*p.put)(com::VariantFalse);
        (settings.Get()->*p.get)(&flag);
        EXPECT_EQ(flag, 0);
        EXPECT_EQ(settings->Params().*p.field, 1);
    }
    // Plain Booleans keep what they are given.
    VariantBool header = 0;
    settings->SetWritingVBRHeader(com::VariantTrue);
    settings->WritingVBRHeader(&header);
    EXPECT_EQ(header, -1);
}

TEST(CAudioFile2LameEnc, Mp3WriteFormatsDescribeTheSettings) {
    // The text shows the rate in hertz with a comma after the thousands, though it says kHz. Two
    // spaces follow the stereo modes but one follows "Mono", and three channels give no mode word
    // at all. These details are part of the expected text. A range such as 32-320 goes from the
    // bitrate to the highest variable rate.
    struct Case {
        const char* name;
        std::function<void(IAudioFile2LameEnc&)> set;
        const char16_t* text;
    } cases[] = {
        {"defaults", [](IAudioFile2LameEnc&) {}, u"MP3 44,100 kHz; Stereo;  128 Kbps; "},
        {"mono 8000",
         [](IAudioFile2LameEnc& s) {
             s.SetChannels(1);
             s.SetFrequency(8000);
         },
         u"MP3 8,000 kHz; Mono; 128 Kbps; "},
        {"variable 32-320 joint",
         [](IAudioFile2LameEnc& s) { s.SetParamsFromCommandLine(u"-b 32 -B 320 -m j --vbr-new"); },
         u"MP3 44,100 kHz; Joint Stereo;  32-320 Kbps; "},
        {"average 200",
         [](IAudioFile2LameEnc& s) { s.SetParamsFromCommandLine(u"--abr 200 -m d"); },
         u"MP3 44,100 kHz; Dual Stereo;  ABR 200 Kbps; "},
        {"three channels", [](IAudioFile2LameEnc& s) { s.SetChannels(3); },
         u"MP3 44,100 kHz;  128 Kbps; "},
    };
    for (const Case& c : cases) {
        auto file = com::ComPtr<CAudioFile2>::Adopt(new CAudioFile2());
        auto settings = NewSettings();
        c.set(*settings.Get());
        EXPECT_EQ(file->SetFormatMP3Ex(settings.Get()), com::S_OK) << c.name;
        std::u16string text;
        file->FormatString(&text);
        EXPECT_EQ(text, c.text) << c.name;
    }

    // The caller's object is held, not copied: the component tidies it in place.
    auto file = com::ComPtr<CAudioFile2>::Adopt(new CAudioFile2());
    auto settings = NewSettings();
    settings->SetBitrate(192);
    // The highest variable rate may not lie below the bitrate, so 128 is raised to 192. The
    // average rate of 400 is cut to 310.
    settings->SetVbrBitrate(128);
    settings->SetAbrBitrate(400);
    file->SetFormatMP3Ex(settings.Get());
    int32_t vbr = 0;
    settings->VbrBitrate(&vbr);
    EXPECT_EQ(vbr, 192);
    EXPECT_EQ(settings->Params().abrBitrate, 310);

    // SetFormatMP3 starts from the default row of the held settings.
    settings->SetParamsFromCommandLine(u"-m m -q 0");
    // The mono mode and quality 0 set just before must be gone, since the call loads the default
    // row first. A bitrate of 0 then keeps the row's 128, while the frequency and channels are
    // taken from the arguments.
    EXPECT_EQ(file->SetFormatMP3(32000, 0, 2), com::S_OK);
    EXPECT_EQ(FieldsOf(settings->Params()),
              (Fields{32000, 2, 1, 128, 128, -1, 7, 5, -1, 0, -1, 0, 0}));
    std::u16string text;
    file->FormatString(&text);
    EXPECT_EQ(text, u"MP3 32,000 kHz; Stereo;  128 Kbps; ");
}
