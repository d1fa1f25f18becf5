// TIFF metadata through libtiff: the engine's tag extender, the tags of an image, EXIF or
// GPS directory read into a bitmap, the image directory's tags written from a bitmap, and
// the EXIF and GPS directories written for a file.
#pragma once

#include <tiffio.h>

#include "common/tn_export.h"
#include "imageplug/core/TagLib.h"
#include "imageplug/core/TovanicTypes.h"

// The TIFF codec's per-file data, one per opened stream: the caller's procedures and handle
// (not owned) and the libtiff handle opened over them. libtiff receives the record itself as
// its client data; tiff_write_exif_custom_profile receives it as the codec data.
struct TiffClientData {
  TovanicIO* io;
  void* handle;
  TIFF* tiff;
  // Set once a seek or tell of the stream failed (the position libtiff writes at is no longer
  // known) or a page failed part-way: nothing more is written.
  bool position_lost;
};

// Registers the engine's tag extender with libtiff once per process.
TN_EXPORT void XTIFFInitialize();

// Reads the directory at offset as a GPS directory; true on success.
TN_EXTERN_C TN_EXPORT bool tiff_load_exif_gps_tags(TIFF* tif, uint64_t offset);

// Stores the tags of libtiff's current directory in the bitmap, in the given internal model
// (1 image directory, 2 EXIF, 3 GPS). Always true.
TN_EXPORT bool tiff_read_exif_tags(TIFF* tif, tovanic::TagLib::MDMODEL model,
                                   TovanicBitmap* bitmap);

// Sets the bitmap's main-model tags as fields of libtiff's current directory. False when
// the model is not 1, the bitmap is null or it has no main-model tags.
TN_EXPORT bool tiff_write_exif_tags(TIFF* tif, tovanic::TagLib::MDMODEL model,
                                    TovanicBitmap* bitmap);

// Writes the EXIF and GPS directories of the map's EXIF and GPS tags into the file of the
// TIFF codec's per-file data (a TiffClientData), and the first directory again with their
// offsets; false when the map holds neither or libtiff fails (a write included).
TN_EXTERN_C TN_EXPORT bool tiff_write_exif_custom_profile(void* codecData,
                                                          TovanicMetadataMap* map);

namespace tovanic {

// The extender libtiff calls when it sets up a directory, and the once-per-process flag
// that XTIFFInitialize and the TIFF codec's Init share.
void TiffTagExtender(TIFF* tif);
bool& TiffTagExtenderInstalled();

}  // namespace tovanic
