#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

#include "platform/audioengine/HDItem.h"

// A cart's record in its list file Carts<j>.lst: 300 bytes, little-endian, one per cart at
// offset record index x 300. A slot of 300 zero bytes holds no cart (never saved, or deleted).
//
// Layout, version 1:
//   off  size  field
//     0     1  version (1); 0 marks a free slot
//     1     1  flags, 0
//     2     2  bytes used in the text area
//     4     4  Length                      float32, seconds
//     8     4  AudioLength(1)              float32
//    12     4  AudioStart(1)               float32
//    16     4  AudioEnd(1)                 float32
//    20    12  Extro(1..3)                 3 x float32
//    32    12  IntroStart(1..3)            3 x float32
//    44    12  IntroEnd(1..3)              3 x float32
//    56    12  HookStart(1..3)             3 x float32
//    68    12  HookEnd(1..3)               3 x float32
//    80     4  SegueStart                  float32
//    84     4  SegueEnd                    float32
//    88     4  PlayLogValue(1)             float32
//    92     4  KillDate                    int32, day number, 0 none
//    96     4  BackColour                  int32
//   100     4  ForeColour                  int32
//   104     4  AudioFormat.SampleRate      uint32
//   108     2  AudioFormat.Bitrate         uint16, kbit/s
//   110     2  AudioFormat.FormatTag       uint16
//   112     1  AudioFormat.Channels        uint8
//   113     1  AudioFormat.BitsPerSample   uint8
//   114     1  FileType                    uint8, type code, 0 no audio
//   115     1  AudioFormat.TypeCode        uint8
//   116     2  EndType                     int16
//   118    18  the six actions (start, markers 31, 32, 41, 42, extro), each
//              HardwareNumber int16 and HardwareValue int8
//   136   160  text area: twelve texts, each a length byte and that many bytes of UTF-8, in
//              the order Title, Artist(1), Artist(2), Artist(3), Notes(1), reconcile text,
//              the command texts of the six actions; the rest zero
//   296     4  CRC-32 of bytes 0-295
// The twelve texts together hold at most 148 bytes of UTF-8; a cart whose texts need more is
// refused, never cut. A record of another version, or whose check sum fails, is not read.
// Values that the record cannot hold (a hardware number beyond int16, ...) are cut to its
// field.
namespace CartRecord {

inline constexpr int Size = 300;
inline constexpr int Version = 1;
inline constexpr int TextAreaOffset = 136;
inline constexpr int TextAreaSize = 160;
inline constexpr int TextCount = 12;
inline constexpr int MaxTextBytes = TextAreaSize - TextCount;

// Every stored field of the cart, or an empty array when its texts do not fit.
QByteArray Encode(const HDItem& item);

enum class Slot { Free, Cart, Unreadable };
// Fills the stored fields of `item` (the others are left alone) from a Size-byte record.
Slot Decode(QByteArrayView record, HDItem& item);

// Copies the fields of the parts (HDItem::Part...) from one cart to another.
void CopyParts(const HDItem& from, HDItem& to, int parts);

}  // namespace CartRecord
