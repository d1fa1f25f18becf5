// The JPEG plug-in: JPEG/JFIF files read and written through libjpeg-turbo with their
// resolution, comments, EXIF, IPTC, XMP, ICC profile and JFIF extension thumbnail.
#pragma once

#include <cstdint>

#include "imageplug/core/TovanicTypes.h"

namespace tovanic::jpeg {

// Load flags read by the plug-in (besides the header-only flag of the core).
constexpr int kLoadAccurate = TOVANIC_LOAD_FORMAT_OPTION;  // accurate DCT, fancy upsampling
constexpr int kLoadGrey = 0x10;                             // one grey channel

// Save flags read by the plug-in.
constexpr int kSaveSubsampling411 = 0x1000;
constexpr int kSaveProgressive = 0x2000;
constexpr int kSaveSubsampling420 = 0x4000;
constexpr int kSaveSubsampling422 = 0x8000;
constexpr int kSaveSubsampling444 = 0x10000;
constexpr int kSaveOptimize = 0x20000;
constexpr int kSaveBare = 0x40000;  // no JFIF or Adobe marker and no extra marker

// Markers the plug-in reads and writes.
constexpr int kMarkerCom = 0xFE;
constexpr int kMarkerApp0 = 0xE0;
constexpr int kMarkerApp1 = 0xE1;
constexpr int kMarkerApp2 = 0xE2;
constexpr int kMarkerApp13 = 0xED;

// The XMP namespace identifier that opens an XMP APP1 marker: 28 characters and a zero.
constexpr char kXmpIdentifier[] = "http://ns.adobe.com/xap/1.0/";
constexpr unsigned kXmpIdentifierLength = 29;
constexpr unsigned kXmpMaxPacket = 32767;

// ICC profiles in APP2 markers: "ICC_PROFILE" and a zero, sequence number, marker count.
constexpr char kIccIdentifier[] = "ICC_PROFILE";
constexpr unsigned kIccHeaderLength = 14;
constexpr unsigned kIccMaxPiece = 65519;

// Data bytes of one marker, and the largest JFXX thumbnail that fits one APP0 marker.
constexpr unsigned kMaxMarkerData = 65533;
constexpr unsigned kMaxJfxxThumbnail = 65527;

// JFIF extension codes.
constexpr uint8_t kJfxxJpeg = 0x10;
constexpr uint8_t kJfxxRgb = 0x13;

bool Validate(TovanicIO* io, void* handle);
// Reads a file at the stream's position. Null handle: null.
TovanicBitmap* Load(TovanicIO* io, void* handle, int flags);
// Writes an 8-bit grey or palette, 24- or 32-bit RGB or 32-bit CMYK bitmap.
bool Save(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int flags, double quality);

}  // namespace tovanic::jpeg
