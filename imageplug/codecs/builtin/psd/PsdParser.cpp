// Photoshop document parser: header, colour mode data, image resources, layer section
// (passed over) and the merged image data, raw or PackBits.
#include "imageplug/codecs/builtin/psd/PsdParser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "imageplug/codecs/builtin/ByteOrder.h"
#include "imageplug/convert/ConversionHighDepth.h"
#include "imageplug/convert/ConvertStandard.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/LoadSave.h"

namespace {

// Decodes a PSD stream strictly front to back: psdParser::Load calls the readers for header,
// colour table, resources, layer section and image data in file order, each starting where the one
// before stopped. The record classes keep what they read, and ReadImageData and Load later apply
// it to the bitmap as depth, palette, thumbnail, resolution and colour profile. Planes are placed
// channel by channel, then a step chosen by colour mode inverts, reorders or converts them.
// Failures come back as false, zero or null, or as thrown C strings, and Load turns them into one
// message and a null result.
const char* const kDibAllocation =
    "DIB allocation failed, maybe caused by an invalid image size or by a lack of memory";
const char* const kInvalidChannels = "Invalid number of channels";

// True when every byte arrived; a size of zero succeeds without calling the callback.
bool ReadBytes(TovanicIO* io, void* handle, void* buffer, size_t size) {
  if (size == 0) return true;
  return io->read_proc(buffer, 1, static_cast<unsigned>(size), handle) == size;
}

bool ReadU8(TovanicIO* io, void* handle, uint8_t& value) { return ReadBytes(io, handle, &value, 1); }

// PSD numbers have the high byte first. On a failed read value keeps what it held.
bool ReadU16(TovanicIO* io, void* handle, uint16_t& value) {
  uint8_t b[2];
  if (!ReadBytes(io, handle, b, 2)) return false;
  value = static_cast<uint16_t>((b[0] << 8) | b[1]);
  return true;
}

bool ReadU32(TovanicIO* io, void* handle, uint32_t& value) {
  uint8_t b[4];
  if (!ReadBytes(io, handle, b, 4)) return false;
  value = (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
          (static_cast<uint32_t>(b[2]) << 8) | b[3];
  return true;
}

using tovanic::byte_order::Be16;
using tovanic::byte_order::Be32;

// PackBits into a row of rowLength bytes; stops when the row is full or the input is used.
void UnpackBits(const uint8_t* in, size_t inLength, uint8_t* row, size_t rowLength) {
  size_t i = 0;
  size_t o = 0;
  while (o < rowLength && i < inLength) {
    // A control byte of 128 matches neither branch below and is passed over.
    const unsigned control = in[i++];
    if (control < 128) {
      // A control byte of 2 copies the next 3 bytes. The count is also limited by the remaining
      // input and the room in the row, so damaged data cannot run past either buffer.
      const size_t count = std::min<size_t>({control + 1u, inLength - i, rowLength - o});
      memcpy(row + o, in + i, count);
      o += count;
      i += control + 1u;
    } else if (control > 128) {
      if (i >= inLength) break;
      const uint8_t value = in[i++];
      // A control byte of 254 repeats the next byte 257 - 254 = 3 times, cut off at the end of the
      // row.
      const size_t count = std::min<size_t>(257u - control, rowLength - o);
      memset(row + o, value, count);
      o += count;
    }
  }
}

// Places one file row of channel c into a bitmap row: sample x of the row goes to byte
// x × step + c × bytesPerSample, its bytes reversed into little-endian order.
void PlaceRow(uint8_t* line, size_t stride, const uint8_t* row, size_t rowLength, int depth,
              size_t width, size_t step, size_t c) {
  if (depth == 1) {
    if (c >= stride) return;
    // One-bit rows are already packed eight pixels to a byte and are copied whole, limited to what
    // the bitmap row can hold.
    memcpy(line + c, row, std::min(rowLength, stride - c));
    return;
  }
  const size_t bps = static_cast<size_t>(depth) / 8;
  const size_t offset = c * bps;
  // A channel that does not fit into the pixel is dropped. With 16-bit samples and step 6, channel
  // 2 ends at 4 + 2 = 6 and fits, while channel 3 would end at 8.
  if (offset + bps > step) return;
  switch (bps) {
    case 1:
      for (size_t x = 0; x < width; ++x) line[x * step + offset] = row[x];
      break;
    case 2:
      for (size_t x = 0; x < width; ++x) {
        uint8_t* d = line + x * step + offset;
        d[0] = row[2 * x + 1];
        d[1] = row[2 * x];
      }
      break;
    default:
      // Taken by 32-bit samples: four bytes, reversed.
      for (size_t x = 0; x < width; ++x) {
        uint8_t* d = line + x * step + offset;
        const uint8_t* s = row + x * bps;
        for (size_t k = 0; k < bps; ++k) d[k] = s[bps - 1 - k];
      }
      break;
  }
}

}  // namespace

// ---- Records ----------------------------------------------------------------------------

psdHeaderInfo::psdHeaderInfo()
    : _Channels(-1), _Height(0xFFFFFFFFu), _Width(0xFFFFFFFFu), _BitsPerChannel(-1),
      _ColourMode(-1) {}
psdHeaderInfo::~psdHeaderInfo() = default;

bool psdHeaderInfo::Read(TovanicIO* io, void* handle) {
  uint8_t h[26];
  // The header is requested as a single 26-byte item, so the result is 1 or the read was short.
  if (io->read_proc(h, sizeof h, 1, handle) != 1) return false;
  // Version 1 is the sole one accepted.
  if (memcmp(h, "8BPS", 4) != 0 || Be16(h + 4) != 1) return false;
  bool reservedZero = true;
  for (int i = 6; i < 12; ++i) reservedZero = reservedZero && h[i] == 0;
  // Non-zero reserved bytes give a warning but do not stop the load.
  if (!reservedZero) {
    TOVANIC_OutputMessageProc(TOVANIC_FORMAT_PSD,
                              "Warning: file header reserved member is not equal to zero");
  }
  // Read as signed: a count above 32767 turns negative and is refused by the channel check in
  // ReadImageData.
  _Channels = static_cast<int16_t>(Be16(h + 12));
  _Height = Be32(h + 14);
  _Width = Be32(h + 18);
  _BitsPerChannel = static_cast<int16_t>(Be16(h + 22));
  _ColourMode = static_cast<int16_t>(Be16(h + 24));
  // Thrown instead of returned, so the user sees this text and not the general header error.
  if (_BitsPerChannel != 1 && _BitsPerChannel != 8 && _BitsPerChannel != 16 &&
      _BitsPerChannel != 32)
    throw "Unsupported format";
  return true;
}

// A length of -1 means nothing has been read, as distinct from a table of length 0.
psdColourModeData::psdColourModeData() : _Length(-1), _plColourData(nullptr) {}
psdColourModeData::~psdColourModeData() { free(_plColourData); }

bool psdColourModeData::Read(TovanicIO* io, void* handle) {
  // Dropping the old table first lets Read be called again on the same object without a leak.
  free(_plColourData);
  _plColourData = nullptr;
  _Length = -1;
  uint32_t length = 0;
  if (!ReadU32(io, handle, length)) return false;
  _Length = static_cast<int32_t>(length);
  if (_Length > 0) {
    // Read in pieces, so a length larger than the file allocates no more than the file.
    std::vector<uint8_t> data;
    size_t done = 0;
    const size_t total = static_cast<size_t>(_Length);
    while (done < total) {
      // The buffer grows by at most 65536 bytes ahead of what has been read, so a false length
      // fails at the end of the stream before much memory is taken.
      const size_t piece = std::min<size_t>(total - done, 1 << 16);
      data.resize(done + piece);
      if (!ReadBytes(io, handle, data.data() + done, piece)) {
        // Resets the length so that later checks do not take a partly read table for a complete
        // one.
        _Length = -1;
        return false;
      }
      done += piece;
    }
    // Allocated with malloc because the destructor releases it with free.
    _plColourData = static_cast<uint8_t*>(malloc(total));
    if (_plColourData == nullptr) throw std::bad_alloc();
    memcpy(_plColourData, data.data(), total);
  }
  return true;
}

// The table is stored as 256 reds, then 256 greens, then 256 blues: entry 5 takes bytes 5, 261 and
// 517. With no table, or one under 768 bytes, the palette stays as it is and the result is still
// true; false means the bitmap has no palette.
bool psdColourModeData::FillPalette(TovanicBitmap* bitmap) {
  RGBQUAD* pal = TOVANIC_GetPalette(bitmap);
  if (pal == nullptr) return false;
  if (_plColourData == nullptr || _Length < 768) return true;
  const unsigned entries = std::min(TOVANIC_GetColorsUsed(bitmap), 256u);
  for (unsigned i = 0; i < entries; ++i) {
    pal[i].rgbRed = _plColourData[i];
    pal[i].rgbGreen = _plColourData[256 + i];
    pal[i].rgbBlue = _plColourData[512 + i];
  }
  return true;
}

psdImageResource::psdImageResource() : _Length(-1), _OSType{0, 0, 0, 0}, _ID(-1), _plName(nullptr), _Size(-1) {}
psdImageResource::~psdImageResource() { free(_plName); }

// One object serves all resources in the loop of ReadImageResources, so the name must be freed
// between two of them.
void psdImageResource::Reset() {
  _Length = -1;
  memset(_OSType, 0, sizeof _OSType);
  _ID = -1;
  free(_plName);
  _plName = nullptr;
  _Size = -1;
}

psdResolutionInfo::psdResolutionInfo()
    : _widthUnit(-1), _heightUnit(-1), _hRes(-1), _vRes(-1), _hResUnit(-1), _vResUnit(-1) {}
psdResolutionInfo::~psdResolutionInfo() = default;

// Returns the number of bytes consumed, or 0 for a failed read. The other resource records do the
// same, and ReadImageResources counts its way through the section with these results.
int psdResolutionInfo::Read(TovanicIO* io, void* handle) {
  uint8_t b[16];
  if (!ReadBytes(io, handle, b, sizeof b)) return 0;
  // The 16.16 resolution is taken as its integer half, and fraction + unit as the unit.
  _hRes = static_cast<int16_t>(Be16(b));
  // Four bytes from offset 2 cover the fraction and the unit. With a fraction of zero the value is
  // the unit itself: 00 00 00 01 gives 1.
  _hResUnit = static_cast<int32_t>(Be32(b + 2));
  _widthUnit = static_cast<int16_t>(Be16(b + 6));
  _vRes = static_cast<int16_t>(Be16(b + 8));
  _vResUnit = static_cast<int32_t>(Be32(b + 10));
  _heightUnit = static_cast<int16_t>(Be16(b + 14));
  return sizeof b;
}

// Produces pixels per metre. Any unit other than 1 or 2 leaves x and y as the caller set them, so
// they must hold defaults beforehand.
void psdResolutionInfo::GetResolutionInfo(unsigned& x, unsigned& y) {
  auto convert = [](int16_t resolution, int32_t unit, unsigned& out) {
    if (unit == 2) {
      // Unit 2 is per centimetre: 28 becomes 2800.
      out = static_cast<unsigned>(static_cast<int64_t>(resolution * 100.0 + 0.5));
    } else if (unit == 1) {
      // Unit 1 is per inch: 72 / 0.0254 = 2834.6, rounded to 2835.
      out = static_cast<unsigned>(static_cast<int64_t>(resolution / 0.0254 + 0.5));
    }
  };
  convert(_hRes, _hResUnit, x);
  convert(_vRes, _vResUnit, y);
}

psdResolutionInfo_v2::psdResolutionInfo_v2()
    : _Channels(-1), _Rows(-1), _Columns(-1), _Depth(-1), _Mode(-1) {}
psdResolutionInfo_v2::~psdResolutionInfo_v2() = default;

// Image facts from resource 1000; the bitmap's size and depth are taken from the file header, not
// from here.
int psdResolutionInfo_v2::Read(TovanicIO* io, void* handle) {
  uint8_t b[10];
  if (!ReadBytes(io, handle, b, sizeof b)) return 0;
  _Channels = static_cast<int16_t>(Be16(b));
  _Rows = static_cast<int16_t>(Be16(b + 2));
  _Columns = static_cast<int16_t>(Be16(b + 4));
  _Depth = static_cast<int16_t>(Be16(b + 6));
  _Mode = static_cast<int16_t>(Be16(b + 8));
  return sizeof b;
}

psdDisplayInfo::psdDisplayInfo()
    : _ColourSpace(-1), _Colour{0, 0, 0, 0}, _Opacity(-1), _Kind(0), _padding('0') {}
psdDisplayInfo::~psdDisplayInfo() = default;

int psdDisplayInfo::Read(TovanicIO* io, void* handle) {
  uint8_t b[12];
  if (!ReadBytes(io, handle, b, sizeof b)) return 0;
  _ColourSpace = static_cast<int16_t>(Be16(b));
  for (int i = 0; i < 4; ++i) _Colour[i] = Be16(b + 2 + 2 * i);
  _Opacity = static_cast<int16_t>(Be16(b + 10));
  // Throwing ends the whole load through the handler in psdParser::Load, while a return of 0 would
  // be reported as a resource error.
  if (_Opacity > 100) throw "Invalid DisplayInfo::Opacity value";
  // If the stream ends before the last two bytes, the record counts as read with the 12 or 13
  // bytes obtained.
  if (!ReadU8(io, handle, _Kind)) return 12;
  if (!ReadU8(io, handle, _padding)) return 13;
  if (_padding != 0) throw "Invalid DisplayInfo::Padding value";
  return 14;
}

psdThumbnail::psdThumbnail()
    : _Format(-1), _Width(-1), _Height(-1), _WidthBytes(-1), _Size(-1), _CompressedSize(-1),
      _BitPerPixel(-1), _Planes(-1), _dib(nullptr) {}
psdThumbnail::~psdThumbnail() { TOVANIC_Unload(_dib); }

// size covers the 28-byte header and the picture after it. On success the stream stands exactly
// size bytes after the start, whatever the decoder read.
int psdThumbnail::Read(TovanicIO* io, void* handle, int size, bool swapRedBlue) {
  // Kept because the embedded decoder moves the stream by an amount not known here.
  const int64_t start = io->tell_proc(handle);
  uint8_t b[28];
  if (size < 28 || !ReadBytes(io, handle, b, sizeof b)) return 0;
  _Format = static_cast<int32_t>(Be32(b));
  _Width = static_cast<int32_t>(Be32(b + 4));
  _Height = static_cast<int32_t>(Be32(b + 8));
  _WidthBytes = static_cast<int32_t>(Be32(b + 12));
  _Size = static_cast<int32_t>(Be32(b + 16));
  _CompressedSize = static_cast<int32_t>(Be32(b + 20));
  _BitPerPixel = static_cast<int16_t>(Be16(b + 24));
  _Planes = static_cast<int16_t>(Be16(b + 26));
  // A file may hold more than one thumbnail resource; the later one replaces the earlier, which is
  // released first.
  TOVANIC_Unload(_dib);
  _dib = nullptr;
  if (_Format == 1) {
    _dib = TOVANIC_LoadFromHandle_Internal(TOVANIC_FORMAT_JPEG, io, handle, TOVANIC_LOAD_FORMAT_OPTION,
                                           false, nullptr, 1.0f, false);
    // swapRedBlue is set for resource 1033, whose thumbnails have red and blue exchanged compared
    // with resource 1036.
    if (swapRedBlue && _dib != nullptr && _dib->image_type == TOVANIC_IT_BITMAP) {
      SwapRedBlue32(_dib);
    }
    // Also done when decoding gave no picture: a missing thumbnail does not spoil the rest of the
    // file.
    if (io->seek_proc(handle, start + size, SEEK_SET) != 0) return 0;
    return size;
  }
  // Formats other than 1 are not decoded; the data after the 28 header bytes is passed over.
  if (io->seek_proc(handle, size - 28, SEEK_CUR) != 0) return 0;
  return size;
}

psdICCProfile::psdICCProfile() : _ProfileSize(0), _ProfileData(nullptr) {}
psdICCProfile::~psdICCProfile() { clear(); }

void psdICCProfile::clear() {
  free(_ProfileData);
  _ProfileData = nullptr;
  _ProfileSize = 0;
}

// Any earlier profile is dropped first. The size is recorded after the data has fully arrived, so
// a failure leaves the record empty.
int psdICCProfile::Read(TovanicIO* io, void* handle, int size) {
  clear();
  if (size <= 0) return 0;
  _ProfileData = static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
  if (_ProfileData == nullptr) return 0;
  if (!ReadBytes(io, handle, _ProfileData, static_cast<size_t>(size))) {
    clear();
    return 0;
  }
  _ProfileSize = size;
  return size;
}

// ---- Parser -----------------------------------------------------------------------------

psdParser::psdParser()
    : _ColourCount(-1), _TransparentIndex(-1), _GlobalAngle(30), _bResolutionInfoFilled(false),
      _bResolutionInfoFilled_v2(false), _bDisplayInfoFilled(false), _bThumbnailFilled(false),
      _bCopyright(false), _flags(0), _fi(-1) {}

psdParser::~psdParser() = default;

// Returns -1 when the stream cannot tell, and callers then skip their size checks. On success the
// position is unchanged.
int64_t psdParser::BytesLeft(TovanicIO* io, void* handle) const {
  const int64_t here = io->tell_proc(handle);
  if (here < 0 || io->seek_proc(handle, 0, SEEK_END) != 0) return -1;
  const int64_t end = io->tell_proc(handle);
  if (io->seek_proc(handle, here, SEEK_SET) != 0) return -1;
  return end >= here ? end - here : 0;
}

// A length of zero or less means that the section's own length field is still to be read; Load
// passes 0 for this.
bool psdParser::ReadImageResources(TovanicIO* io, void* handle, long length) {
  if (length <= 0) {
    uint32_t field = 0;
    if (!ReadU32(io, handle, field)) return false;
    length = static_cast<int32_t>(field);
  }
  // An empty section is valid, while a field with its top bit set reads as negative and fails.
  if (length <= 0) return length == 0;

  psdImageResource resource;
  long count = 0;
  // count is the number of section bytes used so far; every read or seek below has to be added to
  // it to keep it in step with the stream.
  while (count < length) {
    resource.Reset();
    if (io->read_proc(resource._OSType, 4, 1, handle) != 1) {
      TOVANIC_OutputMessageProc(
          _fi, "This file contains damaged data causing an unexpected end-of-file - stop reading resources");
      return false;
    }
    // Resources start at even offsets, since names and data are padded, so an odd count means the
    // section is damaged.
    if (count % 2 != 0) return false;
    count += 4;
    // Four bytes that are not the signature are passed over, and the search goes on with the next
    // four.
    if (memcmp(resource._OSType, "8BIM", 4) != 0) continue;

    uint16_t id = 0;
    uint8_t nameLength = 0;
    if (!ReadU16(io, handle, id) || !ReadU8(io, handle, nameLength)) return false;
    resource._ID = static_cast<int16_t>(id);
    // Two bytes of id and one of name length.
    count += 3;
    if (nameLength > 0) {
      resource._plName = static_cast<uint8_t*>(malloc(nameLength));
      if (resource._plName == nullptr) throw std::bad_alloc();
      if (!ReadBytes(io, handle, resource._plName, nameLength)) return false;
      count += nameLength;
    }
    // The length byte and the name together take an even number of bytes. A name of 4 makes 5 and
    // needs a pad byte, a name of 3 makes 4 and needs none, and an empty name needs one.
    if (nameLength == 0 || nameLength % 2 == 0) {
      uint8_t pad = 0;
      if (!ReadU8(io, handle, pad)) return false;
      count += 1;
    }
    uint32_t size = 0;
    if (!ReadU32(io, handle, size)) return false;
    count += 4;
    int64_t dataSize = static_cast<int32_t>(size);
    // Odd data is followed by a pad byte, so 13 bytes take up 14.
    if (dataSize % 2 != 0) dataSize += 1;
    resource._Size = static_cast<int32_t>(std::min<int64_t>(dataSize, INT32_MAX));
    // A resource without data ends here; going on would leave consumed at 0, which counts as a
    // failure below.
    if (dataSize <= 0) continue;

    // Bytes of the section after this resource's header; neither a skip nor the passing over of
    // leftovers goes beyond it.
    const int64_t left = static_cast<int64_t>(length) - count;
    int64_t consumed = 0;
    switch (resource._ID) {
      case 1000:
        consumed = _resolutionInfo_v2.Read(io, handle);
        _bResolutionInfoFilled_v2 = consumed != 0;
        break;
      case 1005:
        consumed = _resolutionInfo.Read(io, handle);
        _bResolutionInfoFilled = consumed != 0;
        break;
      case 1007:
        consumed = _displayInfo.Read(io, handle);
        _bDisplayInfoFilled = consumed != 0;
        break;
      case 1033:
      case 1036:
        // Refused before reading, since the thumbnail reader seeks by the announced size.
        if (dataSize > left) return false;
        consumed = _thumbnail.Read(io, handle, resource._Size, resource._ID == 1033);
        if (consumed == 0) return false;
        _bThumbnailFilled = true;
        break;
      case 1034: {
        uint16_t value = 0;
        if (ReadU16(io, handle, value)) {
          consumed = 2;
          _bCopyright = value == 1;
        }
        break;
      }
      case 1037: {
        uint32_t value = 0;
        if (ReadU32(io, handle, value)) {
          consumed = 4;
          _GlobalAngle = static_cast<int32_t>(value);
        }
        break;
      }
      case 1039: {
        // An announced size beyond the section (or the stream) is not allocated.
        const int64_t streamLeft = BytesLeft(io, handle);
        if (dataSize > left || (streamLeft >= 0 && dataSize > streamLeft)) return false;
        consumed = _iccProfile.Read(io, handle, resource._Size);
        if (consumed == 0) return false;
        break;
      }
      case 1046: {
        uint16_t value = 0;
        if (ReadU16(io, handle, value)) {
          consumed = 2;
          _ColourCount = static_cast<int16_t>(value);
        }
        break;
      }
      case 1047: {
        uint16_t value = 0;
        if (ReadU16(io, handle, value)) {
          consumed = 2;
          _TransparentIndex = static_cast<int16_t>(value);
        }
        break;
      }
      default: {
        // An unknown resource is skipped as far as the section reaches, so an excessive size does
        // not move the stream out of it.
        const int64_t skip = std::max<int64_t>(0, std::min<int64_t>(dataSize, left));
        if (io->seek_proc(handle, skip, SEEK_CUR) != 0) return false;
        consumed = skip;
        break;
      }
    }
    // Zero is the common sign of failure from all the cases above.
    if (consumed == 0) return false;
    // A known resource whose data is longer than its fields: the rest is passed over.
    if (consumed < dataSize && consumed < left) {
      // For example, a resource of 20 bytes whose reader used 16 leaves 4 to pass over, provided
      // the section still has them.
      const int64_t rest = std::min(dataSize, left) - consumed;
      if (io->seek_proc(handle, rest, SEEK_CUR) != 0) return false;
      consumed += rest;
    }
    count += static_cast<long>(consumed);
  }
  // The resources must fill the section exactly; an overrun means the next section would be read
  // from the wrong place.
  return count == length;
}

bool psdParser::ReadLayerAndMaskInfoSection(TovanicIO* io, void* handle) {
  uint32_t length = 0;
  if (!ReadU32(io, handle, length)) return false;
  // Passed over in pieces: the count of bytes read must reach the length.
  uint8_t buffer[4096];
  uint64_t done = 0;
  while (done < length) {
    // Reading shows a truncated file at once, whereas a seek past the end may succeed on ordinary
    // files.
    const unsigned piece = static_cast<unsigned>(std::min<uint64_t>(length - done, sizeof buffer));
    const unsigned got = io->read_proc(buffer, 1, piece, handle);
    done += got;
    if (got != piece) break;
  }
  return done == length;
}

// Chooses the bitmap's type from mode and depth, compares the needed data with the stream, then
// fills the bitmap plane by plane and finishes with the step for the mode. Null means failure
// without a bitmap; some failures are thrown instead. Needs the header, the colour table and the
// resources to have been read.
TovanicBitmap* psdParser::ReadImageData(TovanicIO* io, void* handle) {
  uint16_t compression = 0;
  if (!ReadU16(io, handle, compression)) return nullptr;
  const int depth = _headerInfo._BitsPerChannel;
  if (compression > 1) {
    TOVANIC_OutputMessageProc(_fi, "Unsupported compression %d", static_cast<int>(compression));
    return nullptr;
  }
  if (compression == 1 && depth > 16) {
    TOVANIC_OutputMessageProc(_fi, "Unsupported RLE with depth %d", depth);
    return nullptr;
  }
  const int channels = _headerInfo._Channels;
  int mode = _headerInfo._ColourMode;
  // Multichannel data with one or two channels is loaded as greyscale from its first channel.
  if (mode == 7 && channels < 3) mode = 1;
  switch (mode) {
    case 0: case 1: case 2: case 3: case 4: case 7: case 8: case 9:
      break;
    default:
      throw "Unsupported color mode";
  }
  if (channels < 1) throw kInvalidChannels;
  // The sizes are turned into int next, which cannot hold more.
  if (_headerInfo._Width > INT32_MAX || _headerInfo._Height > INT32_MAX) throw kDibAllocation;
  const int width = static_cast<int>(_headerInfo._Width);
  const int height = static_cast<int>(_headerInfo._Height);
  const bool headerOnly = (_flags & TOVANIC_LOAD_HEADER_ONLY) != 0;

  TOVANIC_IMAGE_TYPE type = TOVANIC_IT_BITMAP;
  int alphaType = TOVANIC_ALPHA_STRAIGHT;
  // Number of channels the bitmap has room for, which may differ from the number in the file.
  int taken = 1;
  int bpp = 0;
  switch (mode) {
    case 0: case 1: case 2: case 8:
      if (depth == 16) {
        type = TOVANIC_IT_UINT16;
      } else if (depth == 32) {
        type = TOVANIC_IT_FLOAT;
      }
      bpp = depth;
      break;
    case 3: case 9:
      // Three channels give RGB and four or more give RGBA; from the fifth on they are not kept.
      taken = std::min(channels, 4);
      if (taken < 3) throw kInvalidChannels;
      if (depth == 16) {
        type = taken == 3 ? TOVANIC_IT_RGB16 : TOVANIC_IT_RGBA16;
        bpp = taken * 16;
      } else if (depth == 32) {
        type = taken == 3 ? TOVANIC_IT_RGBF : TOVANIC_IT_RGBAF;
        bpp = taken * 32;
      } else {
        bpp = taken * 8;
      }
      break;
    default:  // 4 CMYK, 7 multichannel (always four channels wide)
      // Multichannel bitmaps are four channels wide even when the file has three; the placing
      // loops then fill three of them.
      taken = mode == 7 ? 4 : std::min(channels, 4);
      if (taken < 3) throw kInvalidChannels;
      alphaType = TOVANIC_ALPHA_NONE;
      // Four channels of 8 bits make 32, and four of 16 bits make 64. Other combinations, such as
      // three CMYK channels, are refused.
      if (depth <= 8 && taken * depth == 32) {
        type = TOVANIC_IT_CMYK;
      } else if (depth == 16 && taken * depth == 64) {
        type = TOVANIC_IT_CMYK16;
      } else {
        throw kDibAllocation;
      }
      bpp = taken * depth;
      break;
  }

  const size_t w = static_cast<size_t>(width);
  const size_t bps = depth == 1 ? 1 : static_cast<size_t>(depth) / 8;
  // One row of one channel in the file, without padding except for 1-bit data: width 10 takes 2
  // bytes at depth 1, 10 at depth 8 and 20 at depth 16.
  const size_t rowLength = depth == 1 ? (w + 7) / 8 : w * bps;
  // Channels actually copied: present in the file and with room in the bitmap. Five channels in
  // RGB mode give 4, three in multichannel mode give 3.
  const size_t placed = static_cast<size_t>(std::min(channels, taken));
  if (!headerOnly) {
    // Image data the stream cannot hold is refused before the bitmap is allocated: raw
    // planes take their bytes; run-length rows take their count table, and PackBits makes
    // at most 64 bytes of every packed byte.
    const int64_t left = BytesLeft(io, handle);
    // A negative value means the stream's length is unknown; the reads themselves then find a
    // short file.
    if (left >= 0) {
      // 128-bit products: width, height and channels come from the file.
      using u128 = unsigned __int128;
      const u128 rows = static_cast<u128>(height);
      const u128 available = static_cast<u128>(left);
      if (compression == 0) {
        // An 8-bit RGB picture of 100 × 50 needs 100 × 50 × 3 = 15000 bytes. Planes beyond the
        // placed ones are not read, so they are not counted.
        if (static_cast<u128>(rowLength) * rows * placed > available) return nullptr;
      } else {
        // Two bytes for each row of every channel in the file, including channels that are not
        // placed.
        const u128 tableBytes = 2 * rows * static_cast<u128>(channels);
        if (tableBytes > available) return nullptr;
        // The best case for PackBits is 128 equal bytes from 2 packed ones, hence the factor 64.
        if (static_cast<u128>(rowLength) * rows * static_cast<u128>(channels) >
            64 * (available - tableBytes))
          return nullptr;
      }
    }
  }

  TovanicBitmap* bitmap = TOVANIC_CreateBitmap(headerOnly ? 1 : 0, type, alphaType, 0, width,
                                               height, bpp, 0, 0, 0, 0);
  if (bitmap == nullptr) throw kDibAllocation;
  // Done before the header-only return, so that such a bitmap has its thumbnail too.
  if (_thumbnail._dib != bitmap->thumbnail) TOVANIC_SetThumbnail(bitmap, _thumbnail._dib);
  if (headerOnly) return bitmap;

  try {
    // Bytes from one pixel to the next in the bitmap: 6 for three 16-bit channels.
    const size_t step = depth == 1 ? 1 : static_cast<size_t>(bpp) / 8;
    const size_t stride = bitmap->stride;
    std::vector<uint8_t> row(rowLength);

    if (compression == 0) {
      // The file holds whole planes, all rows of channel 0 and then all rows of channel 1, so each
      // pass fills one sample of every pixel.
      for (size_t c = 0; c < placed; ++c) {
        for (int y = 0; y < height; ++y) {
          if (!ReadBytes(io, handle, row.data(), rowLength)) {
            TOVANIC_Unload(bitmap);
            return nullptr;
          }
          // File rows run from the top and the index from the bottom, hence height - 1 - y.
          PlaceRow(TOVANIC_GetScanLineDownTop(bitmap, height - 1 - y), stride, row.data(),
                   rowLength, depth, w, step, c);
        }
      }
    } else {
      const uint64_t rows = static_cast<uint64_t>(height) * static_cast<uint64_t>(channels);
      const int64_t left = BytesLeft(io, handle);
      // Repeats the table check right before the table is allocated from the same numbers.
      if (left >= 0 && rows * 2 > static_cast<uint64_t>(left)) {
        TOVANIC_Unload(bitmap);
        return nullptr;
      }
      std::vector<uint8_t> table(static_cast<size_t>(rows) * 2);
      if (!ReadBytes(io, handle, table.data(), table.size())) {
        TOVANIC_Unload(bitmap);
        return nullptr;
      }
      std::vector<uint16_t> counts(static_cast<size_t>(rows));
      uint16_t largest = 0;
      for (size_t i = 0; i < counts.size(); ++i) {
        counts[i] = Be16(&table[2 * i]);
        // The longest packed row sets the size of one buffer that serves every row.
        largest = std::max(largest, counts[i]);
      }
      std::vector<uint8_t> packed(largest);
      size_t index = 0;
      // Runs over all channels of the file, not just the placed ones, so that index stays matched
      // to the table.
      for (size_t c = 0; c < static_cast<size_t>(channels); ++c) {
        for (int y = 0; y < height; ++y, ++index) {
          const uint16_t n = counts[index];
          if (!ReadBytes(io, handle, packed.data(), n)) {
            TOVANIC_Unload(bitmap);
            return nullptr;
          }
          if (c >= placed) continue;
          // UnpackBits may stop before the row is full; without clearing, the rest would show
          // bytes of the row before.
          std::fill(row.begin(), row.end(), 0);
          UnpackBits(packed.data(), n, row.data(), rowLength);
          PlaceRow(TOVANIC_GetScanLineDownTop(bitmap, height - 1 - y), stride, row.data(),
                   rowLength, depth, w, step, c);
        }
      }
    }
  } catch (...) {
    // Load has not received this pointer yet, so it must be released here before the exception
    // goes on.
    TOVANIC_Unload(bitmap);
    throw;
  }

  switch (mode) {
    case 4:
      // PSD stores CMYK inverted, with 255 for no ink, so all samples are complemented.
      tovanic::psd::InvertBitmap(bitmap);
      break;
    case 7:
      // Complements the first three channels and leaves the fourth as placed.
      tovanic::psd::InvertColorChannels(bitmap);
      break;
    case 9:
      // The flag asks for the Lab values themselves. Otherwise they are converted to RGB, which
      // stores 8-bit pixels blue first already, so no swap follows.
      if (_flags & TOVANIC_LOAD_FORMAT_OPTION) {
        SwapRedBlue32(bitmap);
      } else {
        ConvertLABtoRGB(bitmap);
      }
      break;
    case 0:
      if (bitmap->palette != nullptr) {
        // In bitmap mode a 0 bit is white and a 1 bit black.
        bitmap->palette[0] = RGBQUAD{255, 255, 255, 255};
        bitmap->palette[1] = RGBQUAD{0, 0, 0, 255};
      } else {
        SwapRedBlue32(bitmap);
      }
      break;
    case 2:
      if (bitmap->palette != nullptr) {
        // The colour table is used whenever it is present: writers that leave out the
        // indexed colour count (resource 1046) still store all 256 entries.
        if (_colourModeData._Length == 768) {
          _colourModeData.FillPalette(bitmap);
        } else {
          TOVANIC_OutputMessageProc(_fi,
                                    "Indexed image has no palette. Using the default grayscale one.");
        }
      } else {
        SwapRedBlue32(bitmap);
      }
      break;
    default:
      // PlaceRow put the first channel, red, into the lowest byte, while 8-bit colour bitmaps hold
      // blue there.
      SwapRedBlue32(bitmap);
      break;
  }
  return bitmap;
}

// Keeps flags and format id for the readers, which use them for their choices and messages. On
// success the caller owns the returned bitmap.
TovanicBitmap* psdParser::Load(TovanicIO* io, void* handle, int formatId, int flags) {
  _flags = flags;
  _fi = formatId;
  TovanicBitmap* bitmap = nullptr;
  try {
    if (handle == nullptr) throw "Cannot open file";
    if (!_headerInfo.Read(io, handle)) throw "Error in header";
    if (!_colourModeData.Read(io, handle)) throw "Error in Image Resource";
    // The 0 makes the reader take the section length from the stream.
    if (!ReadImageResources(io, handle, 0)) throw "Error in Image Resource";
    if (!ReadLayerAndMaskInfoSection(io, handle)) throw "Error in Mask Info";
    bitmap = ReadImageData(io, handle);
    if (bitmap == nullptr) throw "Error in Image Data";

    // 72 dots per inch in pixels per metre, kept when the file gives no resolution or an unknown
    // unit.
    unsigned x = 2835;
    unsigned y = 2835;
    if (_bResolutionInfoFilled) _resolutionInfo.GetResolutionInfo(x, y);
    bitmap->header.biXPelsPerMeter = static_cast<int32_t>(x);
    bitmap->header.biYPelsPerMeter = static_cast<int32_t>(y);

    if (_iccProfile._ProfileData != nullptr && _iccProfile._ProfileSize > 0) {
      // Any profile already on the bitmap is released before its pointer is overwritten.
      TOVANIC_DestroyICCProfile(bitmap);
      // The bitmap needs its own copy, because the parser frees its buffer when it is destroyed.
      void* copy = malloc(static_cast<size_t>(_iccProfile._ProfileSize));
      // Without memory for the copy the picture is still returned, just without the profile.
      if (copy != nullptr) {
        memcpy(copy, _iccProfile._ProfileData, static_cast<size_t>(_iccProfile._ProfileSize));
        bitmap->icc.data = copy;
        bitmap->icc.length = static_cast<uint32_t>(_iccProfile._ProfileSize);
      }
    }
    return bitmap;
  } catch (const char* text) {
    TOVANIC_Unload(bitmap);
    if (text != nullptr) TOVANIC_OutputMessageProc(_fi, text);
  } catch (const std::exception& e) {
    // Also reached for std::bad_alloc from the buffers, so running out of memory ends in a message
    // and null.
    TOVANIC_Unload(bitmap);
    TOVANIC_OutputMessageProc(_fi, "%s", e.what());
  }
  return nullptr;
}

// ---- Inversions -------------------------------------------------------------------------

namespace tovanic::psd {

// Complements colours in place for CMYK types, standard bitmaps and 16-bit grey and RGB types.
// Other types, such as the float ones, pass through unchanged.
void InvertBitmap(TovanicBitmap* bitmap) {
  if (bitmap == nullptr || !bitmap->has_pixels || bitmap->bits == nullptr) return;
  const int type = bitmap->image_type;
  const size_t width = static_cast<size_t>(bitmap->header.biWidth);
  const int height = bitmap->header.biHeight;
  const int bpp = bitmap->header.biBitCount;
  // Relies on the CMYK types standing next to each other in the enumeration, from TOVANIC_IT_CMYK
  // to TOVANIC_IT_CMYKA16.
  if (type >= TOVANIC_IT_CMYK && type <= TOVANIC_IT_CMYKA16) {
    for (int y = 0; y < height; ++y) {
      uint8_t* line = TOVANIC_GetScanLineDownTop(bitmap, y);
      for (size_t i = 0; i < bitmap->stride; ++i) line[i] = static_cast<uint8_t>(~line[i]);
    }
  } else if (type == TOVANIC_IT_BITMAP) {
    if (bpp == 1 || bpp == 4 || bpp == 8) {
      // With a colour palette the entries are inverted and the pixels stay, since complementing an
      // index would pick an unrelated colour.
      if (TOVANIC_GetColorType(bitmap) == TOVANIC_CT_PALETTE) {
        RGBQUAD* pal = TOVANIC_GetPalette(bitmap);
        const unsigned entries = TOVANIC_GetColorsUsed(bitmap);
        for (unsigned i = 0; pal != nullptr && i < entries; ++i) {
          pal[i].rgbRed = static_cast<uint8_t>(~pal[i].rgbRed);
          pal[i].rgbGreen = static_cast<uint8_t>(~pal[i].rgbGreen);
          pal[i].rgbBlue = static_cast<uint8_t>(~pal[i].rgbBlue);
        }
      } else {
        // Rounded up for packed pixels: width 10 at 1 bit takes 2 bytes.
        const size_t bytes = (width * static_cast<size_t>(bpp) + 7) / 8;
        for (int y = 0; y < height; ++y) {
          uint8_t* line = TOVANIC_GetScanLineDownTop(bitmap, y);
          for (size_t i = 0; i < bytes; ++i) line[i] = static_cast<uint8_t>(~line[i]);
        }
      }
    } else if (bpp == 24 || bpp == 32) {
      // At 32 bits the fourth byte of each pixel is inverted along with the other three.
      const size_t bytes = width * static_cast<size_t>(bpp / 8);
      for (int y = 0; y < height; ++y) {
        uint8_t* line = TOVANIC_GetScanLineDownTop(bitmap, y);
        for (size_t i = 0; i < bytes; ++i) line[i] = static_cast<uint8_t>(~line[i]);
      }
    }
  } else if (type == TOVANIC_IT_UINT16 || type == TOVANIC_IT_RGB16 || type == TOVANIC_IT_RGBA16) {
    const size_t samples = width * static_cast<size_t>(bpp / 16);
    for (int y = 0; y < height; ++y) {
      uint16_t* line = reinterpret_cast<uint16_t*>(TOVANIC_GetScanLineDownTop(bitmap, y));
      // The complement of a 16-bit sample is 65535 minus its value: 1000 becomes 64535.
      for (size_t i = 0; i < samples; ++i) line[i] = static_cast<uint16_t>(~line[i]);
    }
  }
}

// Differs from InvertBitmap in leaving the fourth channel alone for pixels of four samples.
void InvertColorChannels(TovanicBitmap* bitmap) {
  if (bitmap == nullptr || !bitmap->has_pixels || bitmap->bits == nullptr) return;
  const int bpp = bitmap->header.biBitCount;
  const size_t width = static_cast<size_t>(bitmap->header.biWidth);
  const int height = bitmap->header.biHeight;
  // The range covers every depth whose bpp / 8 is 4.
  if (bpp >= 32 && bpp <= 39) {
    const size_t step = static_cast<size_t>(bpp / 8);
    for (int y = 0; y < height; ++y) {
      uint8_t* line = TOVANIC_GetScanLineDownTop(bitmap, y);
      for (size_t x = 0; x < width; ++x)
        for (size_t k = 0; k < 3; ++k) line[x * step + k] = static_cast<uint8_t>(~line[x * step + k]);
    }
  } else if (bpp >= 64 && bpp <= 71) {
    // Six bytes of the eight are three 16-bit samples; complementing byte by byte gives the same
    // result as doing it by sample.
    const size_t step = static_cast<size_t>(bpp / 8);
    for (int y = 0; y < height; ++y) {
      uint8_t* line = TOVANIC_GetScanLineDownTop(bitmap, y);
      for (size_t x = 0; x < width; ++x)
        for (size_t k = 0; k < 6; ++k) line[x * step + k] = static_cast<uint8_t>(~line[x * step + k]);
    }
  } else {
    // Depths without a fourth sample to spare are inverted whole.
    InvertBitmap(bitmap);
  }
}

}  // namespace tovanic::psd
