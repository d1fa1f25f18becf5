/*
 * Compresses a packed 1-bit page to a bare Group 4 strip by having libtiff write a whole TIFF into
 * memory and then reading the encoded strip back out. The exported function calls CcittConvert,
 * which gets the TIFF from TiffConvert and passes on its single strip. A false result from either
 * becomes null, and the finished bytes move from a string stream into a malloc block for the
 * caller.
 */
#include "imageplug/codecs/builtin/fax/CompressCCITT4.h"

#include <tiffio.h>
#include <tiffio.hxx>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace tovanic {

bool TiffConvert(const char* name, std::ostream* output, const uint8_t* bits, int32_t width,
                 int32_t height, int32_t stride) {
  if (name == nullptr || output == nullptr) return false;
  TIFF* tif = TIFFStreamOpen(name, output);
  if (tif == nullptr) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(1));
  // Min-is-white matches set bits being black, so the rows reach the encoder without inversion.
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, static_cast<uint16_t>(PHOTOMETRIC_MINISWHITE));
  // No rows-per-strip tag is set, so libtiff keeps the whole page in one strip, which CcittConvert
  // depends on.
  TIFFSetField(tif, TIFFTAG_COMPRESSION, static_cast<uint16_t>(COMPRESSION_CCITTFAX4));
  // The row pointer walks by the stride in either direction; the address is only formed
  // for rows that exist.
  const intptr_t base = reinterpret_cast<intptr_t>(bits);
  for (int32_t row = 0; row < height; ++row) {
    // A negative stride walks back through memory: at -4, row 2 lies 8 bytes before bits.
    const intptr_t offset = static_cast<intptr_t>(row) * static_cast<intptr_t>(stride);
    uint8_t* line = reinterpret_cast<uint8_t*>(base + offset);
    TIFFWriteScanline(tif, line, static_cast<uint32_t>(row), 1);
  }
  // Closing flushes the strip and writes the directory, so the stream must not be read as a TIFF
  // before this.
  TIFFClose(tif);
  return true;
}

bool CcittConvert(std::ostream* output, const uint8_t* bits, int32_t width, int32_t height,
                  int32_t stride) {
  if (output == nullptr) return false;
  std::ostringstream tiffBytes;
  if (!TiffConvert("image.tiff", &tiffBytes, bits, width, height, stride)) return false;

  std::istringstream input(tiffBytes.str());
  TIFF* tif = TIFFStreamOpen("image.tif", &input);
  if (tif == nullptr) return false;
  bool ok = false;
  if (TIFFNumberOfStrips(tif) == 1) {
    const tmsize_t size = TIFFRawStripSize(tif, 0);
    if (size > 0) {
      uint8_t* strip = static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
      if (strip != nullptr) {
        // A short read counts as failure, so no truncated strip is passed on.
        if (TIFFReadRawStrip(tif, 0, strip, size) == size) {
          output->write(reinterpret_cast<const char*>(strip), static_cast<std::streamsize>(size));
          ok = true;
        }
        free(strip);
      }
    }
  }
  TIFFClose(tif);
  return ok;
}

}  // namespace tovanic

uint8_t* TOVANIC_CompressCCITT4(const uint8_t* bits, int* length, int32_t width, int32_t height,
                                int32_t stride) {
  if (bits == nullptr || length == nullptr || width <= 0 || height <= 0) return nullptr;
  try {
    std::ostringstream output;
    if (!tovanic::CcittConvert(&output, bits, width, height, stride)) return nullptr;
    const std::string contents = output.str();
    if (contents.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
    *length = static_cast<int>(contents.size());
    // malloc(0) may return null, which would look like a failed allocation, hence the minimum of
    // one byte.
    uint8_t* block = static_cast<uint8_t*>(malloc(contents.empty() ? 1 : contents.size()));
    if (block == nullptr) return nullptr;
    memcpy(block, contents.data(), contents.size());
    return block;
  } catch (...) {
    return nullptr;
  }
}
