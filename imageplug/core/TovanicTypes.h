// Shared types of the codec library: the bitmap record, its enumerations, the I/O
// procedure record, the memory stream, tags and metadata maps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/tn_export.h"

namespace tovanic {
class WriteJournal;
}

// ---------------------------------------------------------------------------------------
// Enumerations

enum TOVANIC_FORMAT : int {
  TOVANIC_FORMAT_UNKNOWN = -1,
  TOVANIC_FORMAT_BMP = 0,
  TOVANIC_FORMAT_ICO = 1,
  TOVANIC_FORMAT_JPEG = 2,
  TOVANIC_FORMAT_JNG = 3,
  TOVANIC_FORMAT_KOALA = 4,
  TOVANIC_FORMAT_IFF = 5,
  TOVANIC_FORMAT_MNG = 6,
  TOVANIC_FORMAT_PNM = 7,
  TOVANIC_FORMAT_PCD = 9,
  TOVANIC_FORMAT_PCX = 10,
  TOVANIC_FORMAT_PNG = 13,
  TOVANIC_FORMAT_RAS = 16,
  TOVANIC_FORMAT_TARGA = 17,
  TOVANIC_FORMAT_TIFF = 18,
  TOVANIC_FORMAT_WBMP = 19,
  TOVANIC_FORMAT_PSD = 20,
  TOVANIC_FORMAT_CUT = 21,
  TOVANIC_FORMAT_XBM = 22,
  TOVANIC_FORMAT_XPM = 23,
  TOVANIC_FORMAT_DDS = 24,
  TOVANIC_FORMAT_GIF = 25,
  TOVANIC_FORMAT_HDR = 26,
  TOVANIC_FORMAT_G3 = 27,
  TOVANIC_FORMAT_SGI = 28,
  TOVANIC_FORMAT_EXR = 29,
  TOVANIC_FORMAT_J2K = 30,
  TOVANIC_FORMAT_JP2 = 31,
  TOVANIC_FORMAT_PFM = 32,
  TOVANIC_FORMAT_PICT = 33,
  TOVANIC_FORMAT_RAW = 34,
  TOVANIC_FORMAT_JP2STREAM = 35,
  TOVANIC_FORMAT_JBIG2 = 36,
  TOVANIC_FORMAT_WEBP = 37,
  TOVANIC_FORMAT_DICOM = 38,
  TOVANIC_FORMAT_WSQ = 39,
  TOVANIC_FORMAT_HEIF = 40,
};

enum TOVANIC_IMAGE_TYPE : int {
  TOVANIC_IT_UNKNOWN = 0,
  TOVANIC_IT_BITMAP = 1,
  TOVANIC_IT_UINT16 = 2,
  TOVANIC_IT_INT16 = 3,
  TOVANIC_IT_UINT32 = 4,
  TOVANIC_IT_INT32 = 5,
  TOVANIC_IT_FLOAT = 6,
  TOVANIC_IT_DOUBLE = 7,
  TOVANIC_IT_COMPLEX = 8,
  TOVANIC_IT_RGB16 = 9,
  TOVANIC_IT_RGBA16 = 11,
  TOVANIC_IT_RGBF = 13,
  TOVANIC_IT_RGBAF = 14,
  TOVANIC_IT_CMYK = 15,
  TOVANIC_IT_CMYKA = 16,
  TOVANIC_IT_CMYK16 = 17,
  TOVANIC_IT_CMYKA16 = 18,
};

enum TOVANIC_ALPHA_TYPE : int {
  TOVANIC_ALPHA_STRAIGHT = 0,
  TOVANIC_ALPHA_PREMULTIPLIED = 1,
  TOVANIC_ALPHA_NONE = 2,
};

enum TOVANIC_COLOR_TYPE : int {
  TOVANIC_CT_UNKNOWN = -1,
  TOVANIC_CT_MINISWHITE = 0,
  TOVANIC_CT_MINISBLACK = 1,
  TOVANIC_CT_RGB = 2,
  TOVANIC_CT_PALETTE = 3,
  TOVANIC_CT_RGBALPHA = 4,
  TOVANIC_CT_CMYK = 5,
  TOVANIC_CT_CMYKALPHA = 6,
};

enum TOVANIC_COLOR_CHANNEL : int {
  TOVANIC_CC_RED = 1,
  TOVANIC_CC_GREEN = 2,
  TOVANIC_CC_BLUE = 3,
  TOVANIC_CC_ALPHA = 4,
};

enum TOVANIC_MDMODEL : int {
  TOVANIC_MD_COMMENTS = 0,
  TOVANIC_MD_EXIF_MAIN = 1,
  TOVANIC_MD_EXIF_EXIF = 2,
  TOVANIC_MD_EXIF_GPS = 3,
  TOVANIC_MD_EXIF_MAKERNOTE = 4,
  TOVANIC_MD_EXIF_INTEROP = 5,
  TOVANIC_MD_IPTC = 6,
  TOVANIC_MD_XMP = 7,
  TOVANIC_MD_ANIMATION = 9,
  TOVANIC_MD_CUSTOM = 10,
  TOVANIC_MD_DICOM = 11,
};

// Value types of a tag (TIFF field type numbering; 14 is the engine's palette entry).
enum TOVANIC_MDTYPE : int {
  TOVANIC_MDT_NOTYPE = 0,
  TOVANIC_MDT_BYTE = 1,
  TOVANIC_MDT_ASCII = 2,
  TOVANIC_MDT_SHORT = 3,
  TOVANIC_MDT_LONG = 4,
  TOVANIC_MDT_RATIONAL = 5,
  TOVANIC_MDT_SBYTE = 6,
  TOVANIC_MDT_UNDEFINED = 7,
  TOVANIC_MDT_SSHORT = 8,
  TOVANIC_MDT_SLONG = 9,
  TOVANIC_MDT_SRATIONAL = 10,
  TOVANIC_MDT_FLOAT = 11,
  TOVANIC_MDT_DOUBLE = 12,
  TOVANIC_MDT_IFD = 13,
  TOVANIC_MDT_PALETTE = 14,
  TOVANIC_MDT_LONG8 = 16,
  TOVANIC_MDT_SLONG8 = 17,
  TOVANIC_MDT_IFD8 = 18,
};

// Load flags common to every plug-in.
#define TOVANIC_LOAD_FORMAT_OPTION 2
#define TOVANIC_LOAD_HEADER_ONLY 0x8000
#define TOVANIC_LOAD_KEEP_CMYK 0x10000
#define TOVANIC_LOAD_APPLY_ICC 0x20000

// ---------------------------------------------------------------------------------------
// Records

struct tagRGBQUAD {
  uint8_t rgbBlue;
  uint8_t rgbGreen;
  uint8_t rgbRed;
  uint8_t rgbReserved;
};
typedef tagRGBQUAD RGBQUAD;

#pragma pack(push, 2)
struct tagBITMAPINFOHEADER {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
#pragma pack(pop)
typedef tagBITMAPINFOHEADER BITMAPINFOHEADER;
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");

// I/O procedures: read and write answer whole items transferred; seek answers 0 on success.
typedef unsigned (*TovanicReadProc)(void* buffer, unsigned size, unsigned count, void* handle);
typedef unsigned (*TovanicWriteProc)(void* buffer, unsigned size, unsigned count, void* handle);
typedef int (*TovanicSeekProc)(void* handle, int64_t offset, int origin);
typedef int64_t (*TovanicTellProc)(void* handle);

struct TovanicIO {
  TovanicReadProc read_proc;
  TovanicWriteProc write_proc;
  TovanicSeekProc seek_proc;
  TovanicTellProc tell_proc;
};

// An in-memory stream: read-only over a caller's buffer, or owning a buffer that grows.
struct TovanicMemory {
  int64_t length;
  int64_t capacity;
  int64_t position;
  uint8_t owns_buffer;
  uint8_t* data;
};

struct TovanicICCProfile {
  char* description;
  uint32_t length;
  void* data;
};

// One tag: a handle holding its record.
struct TovanicTagData {
  char* key;
  char* description;
  uint16_t model;
  uint16_t id;
  uint16_t type;
  uint32_t count;
  uint32_t length;
  void* value;
};

struct TovanicMetadata {
  TovanicTagData* data;
};

// A running search over one model of a metadata map.
struct TovanicMetadataSearchData;
struct TovanicMetadataSearch {
  TovanicMetadataSearchData* data;
};

// Per-bitmap metadata: model -> key -> tag (defined in MetadataStore.h).
struct TovanicMetadataMap;

struct TovanicBitmap {
  BITMAPINFOHEADER header;
  RGBQUAD* palette;
  int32_t image_type;
  int32_t alpha_type;
  uint8_t has_masks;
  uint32_t red_mask;
  uint32_t green_mask;
  uint32_t blue_mask;
  uint32_t alpha_mask;
  RGBQUAD background;
  TovanicICCProfile icc;
  TovanicMetadataMap* metadata;
  uint8_t has_pixels;
  TovanicBitmap* parent;
  TovanicBitmap* thumbnail;
  uint32_t stride;
  uint8_t top_down;
  uint8_t external_bits;
  uint8_t* owned_buffer;
  uint8_t* bits;
  int32_t ref_count;
  uint64_t buffer_size;

  // Members of records opened or written page by page.
  uint8_t write_mode;
  int32_t format;
  TovanicIO* page_io;
  void* page_handle;
  uint8_t close_file;
  int32_t page_count;
  int32_t page_flags;
  float page_scale;
  int32_t current_page;
  TovanicBitmap* current_page_bitmap;
  void* plugin_data;
  TovanicMetadataMap* kept_metadata;
  // Records over a file opened by path: the file the path names (symbolic links followed),
  // owned; pages that rewrite the whole file are written beside it and renamed over it.
  char* page_path;
  // Records over a file opened by path: the process that opened it, which alone writes the
  // file through it (a child that fork made holds a copy of the record, not a share of it).
  int32_t page_owner;
  // Records that pages are added to: the journal their stream is reached through (page_io and
  // page_handle are its procedures and itself), owned; it takes a page that fails out again.
  tovanic::WriteJournal* page_journal;
};
