// The TIFF plug-in's Load: selects the page, reads its layout, decides the bitmap type and
// the read method, and fills the bitmap. Failures thrown as texts end here: the bitmap made
// so far is freed and the text reported with the TIFF format id.
#include <new>

#include "imageplug/codecs/library/tiff/TiffClientIO.h"
#include "imageplug/codecs/library/tiff/TiffLayout.h"
#include "imageplug/codecs/library/tiff/TiffPixels.h"
#include "imageplug/codecs/library/tiff/TiffPlugin.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"

namespace tovanic::tiffcodec {

namespace {

const char kOpenError[] = "Error encountered while opening TIFF file";

// The pixel half of a load; false when the page was refused with a message already sent.
bool LoadPage(TIFF* tif, int page, bool headerOnly, TovanicBitmap** bitmap) {
  if (tif == nullptr) throw kOpenError;
  if (page != -1 && !TIFFSetDirectory(tif, static_cast<tdir_t>(page))) throw kOpenError;

  TiffPageLayout layout;
  ReadPageLayout(tif, &layout);
  layout.type = DecideImageType(layout, &layout.extraChannels);
  if (layout.type == TOVANIC_IT_UNKNOWN) {
    TOVANIC_OutputMessageProc(
        FormatId(),
        "Unable to handle this format: bitspersample = %d, samplesperpixel = %d, photometric = %d",
        static_cast<int>(layout.bitsPerSample), static_cast<int>(layout.samplesPerPixel),
        static_cast<int>(layout.photometric));
    return false;
  }
  const TiffLoadMethod method = ChooseMethod(layout, TIFFIsTiled(tif) != 0);
  return ReadPagePixels(tif, layout, method, headerOnly, bitmap);
}

}  // namespace

TovanicBitmap* Load(TovanicIO* io, void* handle, int page, int flags, void* data, void* options) {
  if (handle == nullptr || data == nullptr) return nullptr;
  TiffClientData* client = static_cast<TiffClientData*>(data);
  TovanicBitmap* bitmap = nullptr;
  try {
    if (!LoadPage(client->tiff, page, (flags & TOVANIC_LOAD_HEADER_ONLY) != 0, &bitmap)) {
      TOVANIC_Unload(bitmap);
      return nullptr;
    }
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

}  // namespace tovanic::tiffcodec
