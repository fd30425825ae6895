// Late binding: names, dispatch ids, defaults and argument types from the member tables.

#include <gtest/gtest.h>

#include "audiofile/AudioFile2TypeLib.h"
#include "audiofile/CAudioFile2.h"
#include "audiofile/CAudioFile2LameEnc.h"

using namespace HlvAUDIOFILE2Lib;
using com::InvokeKind;
using com::Variant;

namespace {

// Neighbouring entries with the same id count once, as the get and put of one property do. An id
// that came back later in the table would be listed twice and fail the comparison.
std::vector<com::DispId> IdsOf(const com::InterfaceInfo& info) {
    std::vector<com::DispId> ids;
    for (const com::MemberInfo& m : info.members) {
        if (ids.empty() || ids.back() != m.id) ids.push_back(m.id);
    }
    return ids;
}

}  // namespace

// Late-bound callers may hold on to the numbers, so a changed id breaks them even if the name
// stays. The gaps are part of the contract too: 28 is missing from the second list and must stay
// unknown.
TEST(Dispatch, MembersKeepTheirOrderAndDispatchIds) {
    const std::vector<com::DispId> audioFile2 = {
        1,  2,  3,  4,  5,  6,  7,  8,  9,  20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33,
        34, 35, 36, 37, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 70, 71, 72, 80, 81, 82};
    EXPECT_EQ(IdsOf(kIAudioFile2Info), audioFile2);
    const std::vector<com::DispId> lameEnc = {1,  2,  3,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                              20, 21, 22, 23, 24, 25, 26, 27, 29, 30, 31, 32};
    EXPECT_EQ(IdsOf(kIAudioFile2LameEncInfo), lameEnc);
    EXPECT_EQ(kIAudioFile2Info.members[0].HelpString(), "method OpenFile");
    // Each entry with the id is checked, so a get and a put must carry the same text. The list
    // compared above proves that 16 and 17 are present, so the loop cannot pass by finding
    // nothing.
    for (const com::MemberInfo& m : kIAudioFile2LameEncInfo.members) {
        if (m.id == 16) {
            EXPECT_EQ(m.HelpString(), "property WritingVbrHeader");
        } else if (m.id == 17) {
            EXPECT_EQ(m.HelpString(), "property BitReservoir");
        }
    }
    EXPECT_STREQ(kIAudioFile2LameEncInfo.helpString, "IAudioFile2LameEnc Interface");
    ASSERT_EQ(kEnumerations.size(), 13u);
    EXPECT_STREQ(kEnumerations[0].members[11].name, "MP2");  // 12 listed before 11
    EXPECT_STREQ(kEnumerations.back().name, "Mp3LameTypeStereoConstants");
}

TEST(Dispatch, NamesAndIdsReachTheDirectMembers) {
    auto file = com::ComPtr<CAudioFile2>::Adopt(new CAudioFile2());
    com::DispId id = 0;
    // The lookup ignores case, but the whole name must match: one letter more gives
    // DISP_E_UNKNOWNNAME.
    ASSERT_EQ(file->GetIDsOfNames(u"setformatarray", &id), com::S_OK);
    EXPECT_EQ(id, 9);
    EXPECT_EQ(file->GetIDsOfNames(u"SetFormatArrays", &id), com::DISP_E_UNKNOWNNAME);

    // Missing optional arguments take the type library's defaults.
    std::vector<Variant> args = {Variant::Int32(22050), Variant::Int32(1)};
    ASSERT_EQ(file->Invoke(9, InvokeKind::Method, args, nullptr), com::S_OK);
    std::vector<Variant> none;
    Variant result;
    ASSERT_EQ(file->Invoke(60, InvokeKind::PropertyGet, none, &result), com::S_OK);
    EXPECT_EQ(result.type, Variant::Type::Int32);
    EXPECT_EQ(result.integer, 22050);
    // The same call without arguments replaces the 22050 set before by the default 44100; a
    // missing argument does not mean that the current value is kept.
    ASSERT_EQ(file->Invoke(9, InvokeKind::Method, none, nullptr), com::S_OK);
    ASSERT_EQ(file->Invoke(60, InvokeKind::PropertyGet, none, &result), com::S_OK);
    EXPECT_EQ(result.integer, 44100);
    ASSERT_EQ(file->Invoke(31, InvokeKind::Method, none, nullptr), com::S_OK);  // SetFormatMP3
    ASSERT_EQ(file->Invoke(54, InvokeKind::PropertyGet, none, &result), com::S_OK);
    EXPECT_EQ(result.text, u"MP3 44,100 kHz; Stereo;  128 Kbps; ");

    // An object argument, and a failure that comes back with its status code.
    auto settings = com::ComPtr<CAudioFile2LameEnc>::Adopt(new CAudioFile2LameEnc());
    // The object goes in as its interface pointer. Passing the file object itself in the same
    // place, below, is refused with a status code from the method, not with a type mismatch from
    // the dispatcher.
    args = {Variant::Object(static_cast<IAudioFile2LameEnc*>(settings.Get()))};
    EXPECT_EQ(file->Invoke(32, InvokeKind::Method, args, nullptr), com::S_OK);
    args = {Variant::Object(static_cast<IAudioFile2*>(file.Get()))};
    EXPECT_EQ(uint32_t(file->Invoke(32, InvokeKind::Method, args, nullptr)), 0x8004030Bu);
    args = {Variant::Int32(10)};
    // The status codes have their top bit set, so they are compared as unsigned values. The failed
    // call still fills in the result, which held a text until now and comes back as an array.
    EXPECT_EQ(uint32_t(file->Invoke(5, InvokeKind::Method, args, &result)), 0x80040309u);
    EXPECT_EQ(result.type, Variant::Type::Array);
}

TEST(Dispatch, ArgumentsAreBroughtToTheirParameterTypes) {
    auto settings = com::ComPtr<CAudioFile2LameEnc>::Adopt(new CAudioFile2LameEnc());
    // Each row is one call by id and kind, with the status it must return. The rows share one
    // settings object, so their order counts for the values read after the loop.
    struct Case {
        const char* name;
        com::DispId id;
        InvokeKind kind;
        std::vector<Variant> args;
        com::HRESULT expected;
    } cases[] = {
        {"text to a number", 32, InvokeKind::PropertyPut, {Variant::String(u"192")}, com::S_OK},
        {"not a number",
         32,
         InvokeKind::PropertyPut,
         {Variant::String(u"fast")},
         com::DISP_E_TYPEMISMATCH},
        {"beyond 16 bits", 2, InvokeKind::Method, {Variant::Int32(40000)}, com::DISP_E_OVERFLOW},
        {"a number for a text",
         1,
         InvokeKind::Method,
         {Variant::Int32(1)},
         com::DISP_E_TYPEMISMATCH},
        {"a required argument missing", 1, InvokeKind::Method, {}, com::DISP_E_PARAMNOTOPTIONAL},
        {"too many arguments",
         2,
         InvokeKind::Method,
         {Variant::Int16(1), Variant::Int16(2)},
         com::DISP_E_BADPARAMCOUNT},
        {"no such id", 28, InvokeKind::PropertyGet, {}, com::DISP_E_MEMBERNOTFOUND},
        {"a get has no put",
         1,
         InvokeKind::PropertyPut,
         {Variant::Int32(1)},
         com::DISP_E_MEMBERNOTFOUND},
        {"any number is true", 17, InvokeKind::PropertyPut, {Variant::Int32(5)}, com::S_OK},
    };
    for (Case& c : cases) {
        Variant result;
        // Arguments are converted before the member runs: 40000 does not fit a signed 16-bit
        // parameter, whose limit is 32767, and gives DISP_E_OVERFLOW instead of a wrapped value.
        EXPECT_EQ(settings->Invoke(c.id, c.kind, c.args, &result), c.expected) << c.name;
    }
    // The text "192" arrived as a number, and the later put of "fast" failed without disturbing
    // it.
    EXPECT_EQ(settings->Params().bitrate, 192);
    std::vector<Variant> none;
    Variant result;
    ASSERT_EQ(settings->Invoke(17, InvokeKind::PropertyGet, none, &result), com::S_OK);
    // The 5 put in by the last row is not kept as a number: it reads back as a Bool of 1, and not
    // as the -1 that COM uses for true.
    EXPECT_EQ(result.type, Variant::Type::Bool);
    EXPECT_EQ(result.integer, 1);  // BitReservoir reads 1 for true
}
