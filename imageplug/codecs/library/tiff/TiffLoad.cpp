// The TIFF plug-in's Load: selects the page, reads its layout, decides the bitmap type and
// the read method, and fills the bitmap; then attaches the page's ICC profile, IPTC, XMP,
// EXIF and GPS metadata and a thumbnail from its first sub-directory or its Photoshop image
// resources. Failures thrown as texts end here: the bitmap made so far is freed and the text
// reported with the TIFF format id.
#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "imageplug/codecs/builtin/psd/PsdParser.h"
#include "imageplug/codecs/library/tiff/TiffClientIO.h"
#include "imageplug/codecs/library/tiff/TiffLayout.h"
#include "imageplug/codecs/library/tiff/TiffPageCount.h"
#include "imageplug/codecs/library/tiff/TiffPixels.h"
#include "imageplug/codecs/library/tiff/TiffPlugin.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/MetadataStore.h"
#include "imageplug/core/TovanicIO.h"
#include "imageplug/core/metadata/IptcBlock.h"

namespace tovanic::tiffcodec {

namespace {

const char kOpenError[] = "Error encountered while opening TIFF file";

// Sizes a damaged directory can claim that the stream cannot back; pixels are read into a
// bitmap of the claimed size before anything is decoded, so a few damaged bytes could
// otherwise ask for tens of gigabytes.
// - Every strip or tile has an offset of at least 2 bytes in the file: more of them than half
//   the stream's bytes cannot exist (reading them would walk millions of missing strips).
// - The bytes of an uncompressed page all come from the stream, and reads that run into its
//   end are completed with zeros (a cut last strip still loads): a page needing more than
//   twice the stream would be mostly made-up zeros.
// - Compressed data expands by a bounded factor (deflate at most about 1000, LZW and JPEG a
//   few thousand; blank fax rows by more): beyond 64 MiB, a page must not need more than
//   16384 bytes per byte of the stream.
bool SizesFitTheStream(TIFF* tif, const TiffPageLayout& layout, TiffLoadMethod method) {
  const double stream = static_cast<double>(tiff_client_size(TIFFClientdata(tif)));
  const uint64_t striles = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  if (striles > 1 && static_cast<double>(striles) > stream / 2) return false;
  // In floating point: the products of the sizes cannot wrap.
  const double planes = layout.planar == PLANARCONFIG_SEPARATE ? layout.samplesPerPixel : 1;
  const double raw = static_cast<double>(TIFFScanlineSize64(tif)) * layout.height * planes;
  if (layout.compression == COMPRESSION_NONE && raw > 2 * stream) return false;
  double decoded = raw;
  if (method == TiffLoadMethod::kRgba)
    decoded = std::max(decoded, 4.0 * layout.width * static_cast<double>(layout.height));
  return decoded <= std::max(64.0 * 1024 * 1024, 16384 * stream);
}

// The pixel half of a load; false when the page was refused with a message already sent.
bool LoadPage(TIFF* tif, int page, bool headerOnly, TovanicBitmap** bitmap,
              TiffPageLayout* layout) {
  if (tif == nullptr) throw kOpenError;
  if (page != -1 && !TIFFSetDirectory(tif, static_cast<tdir_t>(page))) throw kOpenError;

  ReadPageLayout(tif, layout);
  layout->type = DecideImageType(*layout, &layout->extraChannels);
  if (layout->type == TOVANIC_IT_UNKNOWN) {
    TOVANIC_OutputMessageProc(
        FormatId(),
        "Unable to handle this format: bitspersample = %d, samplesperpixel = %d, photometric = %d",
        static_cast<int>(layout->bitsPerSample), static_cast<int>(layout->samplesPerPixel),
        static_cast<int>(layout->photometric));
    return false;
  }
  const TiffLoadMethod method = ChooseMethod(*layout, TIFFIsTiled(tif) != 0);
  if (!headerOnly && !SizesFitTheStream(tif, *layout, method)) throw "Parsing error";
  return ReadPagePixels(tif, *layout, method, headerOnly, bitmap);
}

// The bytes of a counted field of the current directory (16- or 32-bit count, as libtiff
// defines the field), in units of the field's type; false when the field is absent.
bool GetCounted(TIFF* tif, uint32_t tag, const uint8_t** bytes, uint64_t* length) {
  const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
  if (field == nullptr || !TIFFFieldPassCount(field)) return false;
  void* data = nullptr;
  uint64_t count = 0;
  if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
    uint32_t n = 0;
    if (TIFFGetField(tif, tag, &n, &data) != 1) return false;
    count = n;
  } else {
    uint16_t n = 0;
    if (TIFFGetField(tif, tag, &n, &data) != 1) return false;
    count = n;
  }
  const int width = TIFFDataWidth(TIFFFieldDataType(field));
  if (data == nullptr || width <= 0) return false;
  *bytes = static_cast<const uint8_t*>(data);
  *length = count * static_cast<unsigned>(width);
  return true;
}

void StoreTag(TovanicBitmap* bitmap, TOVANIC_MDMODEL model, const char* key, uint16_t id,
              uint16_t type, uint32_t count, uint32_t length, const void* value) {
  TovanicMetadata* tag = TOVANIC_CreateTag();
  if (tag == nullptr) return;
  if (TOVANIC_SetTagKey(tag, key) && TOVANIC_SetTagID(tag, id) && TOVANIC_SetTagType(tag, type) &&
      TOVANIC_SetTagCount(tag, count) && TOVANIC_SetTagLength(tag, length) &&
      TOVANIC_SetTagValue(tag, value))
    TOVANIC_SetMetadata(model, bitmap, key, tag);
  TOVANIC_DeleteTag(tag);
}

void StoreShort(TovanicBitmap* bitmap, const char* key, uint16_t id, uint16_t value) {
  StoreTag(bitmap, TOVANIC_MD_EXIF_MAIN, key, id, TOVANIC_MDT_SHORT, 1, 2, &value);
}

// RichTIFFIPTC: libtiff hands out the entry's bytes, except for entries stored as LONG
// (Photoshop and exiftool write them so), whose values it converts to the machine's byte
// order; in a file of the other byte order those are swapped back to the stored bytes.
void ReadIptc(TIFF* tif, uint64_t directory, TovanicBitmap* bitmap) {
  const uint8_t* bytes = nullptr;
  uint64_t length = 0;
  if (!GetCounted(tif, TIFFTAG_RICHTIFFIPTC, &bytes, &length) || length == 0 ||
      length > UINT32_MAX)
    return;
  std::vector<uint8_t> block(bytes, bytes + length);
  uint16_t stored = 0;
  if (TIFFIsByteSwapped(tif) && DirectoryEntryType(tif, directory, TIFFTAG_RICHTIFFIPTC, &stored) &&
      (stored == TIFF_LONG || stored == TIFF_SLONG)) {
    TIFFSwabArrayOfLong(reinterpret_cast<uint32_t*>(block.data()),
                        static_cast<tmsize_t>(length / 4));
  }
  read_iptc_profile(bitmap, block.data(), static_cast<unsigned>(length));
}

void ReadXmp(TIFF* tif, TovanicBitmap* bitmap) {
  const uint8_t* bytes = nullptr;
  uint64_t length = 0;
  if (!GetCounted(tif, TIFFTAG_XMLPACKET, &bytes, &length) || length >= UINT32_MAX) return;
  const uint32_t n = static_cast<uint32_t>(length);
  StoreTag(bitmap, TOVANIC_MD_XMP, "XMLPacket", TIFFTAG_XMLPACKET, TOVANIC_MDT_ASCII, n, n, bytes);
}

// True when libtiff was moved to another directory.
bool ReadExifAndGps(TIFF* tif, TovanicBitmap* bitmap) {
  uint64_t gpsOffset = 0;
  if (!TIFFGetField(tif, TIFFTAG_GPSIFD, &gpsOffset)) gpsOffset = 0;
  uint64_t exifOffset = 0;
  const bool hasExif = TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifOffset) != 0;
  tiff_read_exif_tags(tif, TagLib::EXIF_MAIN, bitmap);
  if (hasExif && TIFFReadEXIFDirectory(tif, exifOffset))
    tiff_read_exif_tags(tif, TagLib::EXIF_EXIF, bitmap);
  if (gpsOffset != 0 && tiff_load_exif_gps_tags(tif, gpsOffset))
    tiff_read_exif_tags(tif, TagLib::EXIF_GPS, bitmap);
  return hasExif || gpsOffset != 0;
}

// The metadata of the page's directory (libtiff's current one); true when the EXIF or GPS
// reads left libtiff on another directory.
bool ReadPageMetadata(TIFF* tif, const TiffPageLayout& layout, TovanicBitmap* bitmap) {
  const uint64_t directory = TIFFCurrentDirOffset(tif);
  if (layout.iccLength > 0 && layout.iccData != nullptr && layout.iccLength <= INT32_MAX)
    TOVANIC_CreateICCProfile(bitmap, nullptr, layout.iccData, static_cast<int>(layout.iccLength));
  ReadIptc(tif, directory, bitmap);
  ReadXmp(tif, bitmap);
  const bool moved = ReadExifAndGps(tif, bitmap);
  StoreShort(bitmap, "Compression", TIFFTAG_COMPRESSION, layout.compression);
  StoreShort(bitmap, "PhotometricInterpretation", TIFFTAG_PHOTOMETRIC, layout.photometric);
  return moved;
}

// The thumbnail of a Photoshop image-resource block, read by the PSD codec's parser.
void ReadResourceThumbnail(const std::vector<uint8_t>& resources, TovanicBitmap* bitmap) {
  TovanicMemory stream{};
  if (resources.empty()) {
    stream.owns_buffer = 1;
  } else {
    stream.length = stream.capacity = static_cast<int64_t>(resources.size());
    stream.data = const_cast<uint8_t*>(resources.data());
  }
  TovanicIO io;
  SetMemoryIO(&io);
  psdParser parser;
  parser.ReadImageResources(&io, &stream, static_cast<long>(resources.size()));
  if (parser.Thumbnail() != bitmap->thumbnail) TOVANIC_SetThumbnail(bitmap, parser.Thumbnail());
}

TovanicBitmap* LoadDirectory(TiffClientData* client, int page, int flags, bool thumbnails);

// Thumbnail from the page's first sub-directory, else from its Photoshop image resources.
// Both are looked up in the page's own directory, selected again after the EXIF and GPS
// reads; the sub-directory is loaded without thumbnails of its own, so a sub-directory chain
// that leads back to the page cannot recurse.
void ReadThumbnail(TiffClientData* client, uint64_t directory, bool moved,
                   TovanicBitmap* bitmap) {
  TIFF* tif = client->tiff;
  if (moved && !TIFFSetSubDirectory(tif, directory)) return;
  uint64_t subDirectory = 0;
  uint16_t subCount = 0;
  uint64_t* subOffsets = nullptr;
  const bool hasSub =
      TIFFGetField(tif, TIFFTAG_SUBIFD, &subCount, &subOffsets) && subCount > 0 && subOffsets;
  if (hasSub) subDirectory = subOffsets[0];
  std::vector<uint8_t> resources;
  const uint8_t* bytes = nullptr;
  uint64_t length = 0;
  const bool hasResources = GetCounted(tif, TIFFTAG_PHOTOSHOP, &bytes, &length) &&
                            length <= static_cast<uint64_t>(INT32_MAX);
  if (hasResources) resources.assign(bytes, bytes + length);

  if (hasSub && TIFFSetSubDirectory(tif, subDirectory)) {
    TovanicBitmap* thumbnail = LoadDirectory(client, -1, 0, false);
    if (thumbnail != nullptr) {
      // The loaded image itself becomes the thumbnail (rather than a copy of it).
      TOVANIC_Unload(bitmap->thumbnail);
      bitmap->thumbnail = thumbnail;
      TIFFSetSubDirectory(tif, directory);
      return;
    }
  }
  if (hasResources) ReadResourceThumbnail(resources, bitmap);
  if (hasSub) TIFFSetSubDirectory(tif, directory);
}

TovanicBitmap* LoadDirectory(TiffClientData* client, int page, int flags, bool thumbnails) {
  TovanicBitmap* bitmap = nullptr;
  try {
    TiffPageLayout layout;
    if (!LoadPage(client->tiff, page, (flags & TOVANIC_LOAD_HEADER_ONLY) != 0, &bitmap, &layout)) {
      TOVANIC_Unload(bitmap);
      return nullptr;
    }
    const uint64_t directory = TIFFCurrentDirOffset(client->tiff);
    const bool moved = ReadPageMetadata(client->tiff, layout, bitmap);
    if (thumbnails) ReadThumbnail(client, directory, moved, bitmap);
    return bitmap;
  } catch (const char* text) {
    TOVANIC_Unload(bitmap);
    if (text != nullptr) TOVANIC_OutputMessageProc(FormatId(), "%s", text);
  } catch (const std::bad_alloc&) {
    TOVANIC_Unload(bitmap);
    TOVANIC_OutputMessageProc(FormatId(), "Memory allocation failed");
  }
  return nullptr;
}

}  // namespace

TovanicBitmap* Load(TovanicIO* io, void* handle, int page, int flags, void* data, void* options) {
  if (handle == nullptr || data == nullptr) return nullptr;
  TiffClientData* client = static_cast<TiffClientData*>(data);
  if (client->tiff != nullptr && TIFFGetMode(client->tiff) == O_RDONLY)
    return LoadDirectory(client, page, flags, true);
  // A file opened for adding pages: its handle keeps the new, empty directory that the next
  // page is written into (or was closed after a page failed), so the page is read through a
  // handle of its own.
  client->io->seek_proc(client->handle, 0, SEEK_SET);
  TiffClientData reader{client->io, client->handle, nullptr, false};
  reader.tiff = OpenClient(&reader, "r");
  TovanicBitmap* bitmap = LoadDirectory(&reader, page, flags, true);
  if (reader.tiff != nullptr) TIFFClose(reader.tiff);
  return bitmap;
}

}  // namespace tovanic::tiffcodec
