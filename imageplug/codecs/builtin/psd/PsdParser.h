// Photoshop document parser: the file header, the colour mode data, the image resources the
// engine uses (resolution, display information, thumbnails, ICC profile, indexed colour
// count, transparent index) and the composite image data at the end of the file. Layers are
// passed over. The image-resource reader also serves the TIFF codec for Photoshop tags.
#pragma once

#include <cstdint>

#include "imageplug/core/TovanicTypes.h"

class psdHeaderInfo {
 public:
  psdHeaderInfo();
  ~psdHeaderInfo();
  // One read of the 26 header bytes; false for a short read, a wrong signature or a version
  // other than 1. Throws "Unsupported format" for a depth other than 1, 8, 16 or 32.
  bool Read(TovanicIO* io, void* handle);

  int16_t _Channels;
  uint32_t _Height;
  uint32_t _Width;
  int16_t _BitsPerChannel;
  int16_t _ColourMode;
};

class psdColourModeData {
 public:
  psdColourModeData();
  ~psdColourModeData();
  psdColourModeData(const psdColourModeData&) = delete;
  psdColourModeData& operator=(const psdColourModeData&) = delete;
  // Drops earlier data, reads the length and that many bytes. False when the stream ends
  // first (nothing is kept then).
  bool Read(TovanicIO* io, void* handle);
  // Planar 768-byte table (reds, greens, blues) into the palette; false without a palette.
  bool FillPalette(TovanicBitmap* bitmap);

  int32_t _Length;
  uint8_t* _plColourData;
};

class psdImageResource {
 public:
  psdImageResource();
  ~psdImageResource();
  psdImageResource(const psdImageResource&) = delete;
  psdImageResource& operator=(const psdImageResource&) = delete;
  void Reset();

  int32_t _Length;
  char _OSType[4];
  int16_t _ID;
  uint8_t* _plName;
  int32_t _Size;
};

class psdResolutionInfo {
 public:
  psdResolutionInfo();
  ~psdResolutionInfo();
  int Read(TovanicIO* io, void* handle);
  // Dots per metre for units 1 (per inch) and 2 (per centimetre); other units leave x or y.
  void GetResolutionInfo(unsigned& x, unsigned& y);

  int16_t _widthUnit;
  int16_t _heightUnit;
  int16_t _hRes;
  int16_t _vRes;
  int32_t _hResUnit;
  int32_t _vResUnit;
};

class psdResolutionInfo_v2 {
 public:
  psdResolutionInfo_v2();
  ~psdResolutionInfo_v2();
  int Read(TovanicIO* io, void* handle);

  int16_t _Channels;
  int16_t _Rows;
  int16_t _Columns;
  int16_t _Depth;
  int16_t _Mode;
};

class psdDisplayInfo {
 public:
  psdDisplayInfo();
  ~psdDisplayInfo();
  // Throws "Invalid DisplayInfo::Opacity value" or "Invalid DisplayInfo::Padding value".
  int Read(TovanicIO* io, void* handle);

  int16_t _ColourSpace;
  uint16_t _Colour[4];
  int16_t _Opacity;
  uint8_t _Kind;
  uint8_t _padding;
};

class psdThumbnail {
 public:
  psdThumbnail();
  ~psdThumbnail();
  psdThumbnail(const psdThumbnail&) = delete;
  psdThumbnail& operator=(const psdThumbnail&) = delete;
  // Reads one thumbnail resource of size bytes; JPEG thumbnails are decoded, blue and red
  // exchanged when asked. Returns the bytes consumed (0 when the stream ends early).
  int Read(TovanicIO* io, void* handle, int size, bool swapRedBlue);

  int32_t _Format;
  int32_t _Width;
  int32_t _Height;
  int32_t _WidthBytes;
  int32_t _Size;
  int32_t _CompressedSize;
  int16_t _BitPerPixel;
  int16_t _Planes;
  TovanicBitmap* _dib;
};

class psdICCProfile {
 public:
  psdICCProfile();
  ~psdICCProfile();
  psdICCProfile(const psdICCProfile&) = delete;
  psdICCProfile& operator=(const psdICCProfile&) = delete;
  // Reads size bytes; 0 when they cannot be allocated or read.
  int Read(TovanicIO* io, void* handle, int size);
  void clear();

  int32_t _ProfileSize;
  uint8_t* _ProfileData;
};

class psdParser {
 public:
  psdParser();
  ~psdParser();
  psdParser(const psdParser&) = delete;
  psdParser& operator=(const psdParser&) = delete;

  // The whole parse; null after one message under formatId.
  TovanicBitmap* Load(TovanicIO* io, void* handle, int formatId, int flags);
  // A section of image resources: length bytes, or (length <= 0) a length read first.
  bool ReadImageResources(TovanicIO* io, void* handle, long length);
  TovanicBitmap* ReadImageData(TovanicIO* io, void* handle);
  bool ReadLayerAndMaskInfoSection(TovanicIO* io, void* handle);

  // The thumbnail read from the resources (owned by the parser), or null.
  TovanicBitmap* Thumbnail() const { return _thumbnail._dib; }

 private:
  // Bytes between the current position and the end of the stream (a bound for the sizes
  // a file announces); -1 when the stream cannot tell.
  int64_t BytesLeft(TovanicIO* io, void* handle) const;

  psdHeaderInfo _headerInfo;
  psdColourModeData _colourModeData;
  psdResolutionInfo _resolutionInfo;
  psdResolutionInfo_v2 _resolutionInfo_v2;
  psdDisplayInfo _displayInfo;
  psdThumbnail _thumbnail;
  psdICCProfile _iccProfile;
  int16_t _ColourCount;
  int16_t _TransparentIndex;
  int32_t _GlobalAngle;
  bool _bResolutionInfoFilled;
  bool _bResolutionInfoFilled_v2;
  bool _bDisplayInfoFilled;
  bool _bThumbnailFilled;
  bool _bCopyright;
  int32_t _flags;
  int32_t _fi;
};

namespace tovanic::psd {

// Every stored byte inverted (CMYK ink, grey and colour samples, palette colours).
void InvertBitmap(TovanicBitmap* bitmap);
// The first three samples of every 32- or 64-bit pixel inverted; other depths as above.
void InvertColorChannels(TovanicBitmap* bitmap);

}  // namespace tovanic::psd
