// JBIG2 file plug-in (format "jbig2,jb2"): stand-alone JBIG2 files read page by page as
// 1-bit images through the engine's own decoder. Read-only.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/Plugin.h"
#include "imageplug/jbig2/jbig2_decoder.h"

using tn::jbig2::JBIG2Bitmap;
using tn::jbig2::JBIG2Decoder;

namespace {

// Format number handed to InitJBIG2 at registration; messages sent through
// TOVANIC_OutputMessageProc carry it.
int s_format_id = -1;

const char* Extension() { return "jbig2,jb2"; }

// Reads the whole file into memory and returns a decoder with its header parsed, or null on
// failure. The pointer comes back as the data argument of PageCount, Load and Close, and Close
// deletes it.
void* Open(TovanicIO* io, void* handle, bool read, bool /*append*/) {
  if (!read) {
    TOVANIC_OutputMessageProc(s_format_id, "Writing is not supported");
    return nullptr;
  }
  if (io == nullptr || handle == nullptr) return nullptr;
  if (io->seek_proc(handle, 0, SEEK_END) != 0) return nullptr;
  const int64_t size = io->tell_proc(handle);
  io->seek_proc(handle, 0, SEEK_SET);
  // The decoder keeps 32-bit positions.
  if (size <= 0 || size > INT32_MAX) return nullptr;
  auto* buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
  if (buffer == nullptr) return nullptr;
  // Asks for one item of size bytes, so 0 means the file could not be read in full.
  if (io->read_proc(buffer, static_cast<unsigned>(size), 1, handle) == 0) {
    std::free(buffer);
    return nullptr;
  }
  JBIG2Decoder* decoder = nullptr;
  try {
    decoder = new JBIG2Decoder(tn::jbig2::kFileMode);
    decoder->SetData(buffer, static_cast<uint64_t>(size));
    std::free(buffer);
    // Cleared because ReadHeader may still throw: the handler frees buffer again, which does
    // nothing for null.
    buffer = nullptr;
    decoder->ReadHeader();
  } catch (...) {
    std::free(buffer);
    delete decoder;
    return nullptr;
  }
  if (decoder->GetStat() != 0) {
    delete decoder;
    return nullptr;
  }
  return decoder;
}

void Close(TovanicIO* /*io*/, void* /*handle*/, void* data) { delete static_cast<JBIG2Decoder*>(data); }

int PageCount(TovanicIO* /*io*/, void* /*handle*/, void* data) {
  return data != nullptr ? static_cast<JBIG2Decoder*>(data)->GetPageCount() : 0;
}

// Page resolution, stored as dots per inch, in dots per metre.
int DotsPerMetre(uint32_t dpi) {
  // Adding 0.5 before truncating rounds to nearest: 72 dpi gives 2834.65, then 2835.15, so 2835.
  // The limit is applied while the value is still a double, since converting one too large for int
  // is undefined.
  const double value = std::trunc(static_cast<double>(dpi) / 0.0254 + 0.5);
  return value > static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<int>(value);
}

// Exceptions pass through to Load, which then marks the decoder as failed. A null return does not
// make Load touch the status. Negative page numbers select page 0.
TovanicBitmap* LoadPage(JBIG2Decoder* decoder, int page) {
  if (decoder->SelectPage(page < 0 ? 0 : page) != 0) return nullptr;
  const tn::jbig2::JBIG2Page* record = decoder->GetPage(decoder->GetCurrentPage());
  const JBIG2Bitmap* bitmap = record->bitmap;
  TovanicBitmap* image = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, bitmap->GetWidth(), bitmap->GetHeight(),
                                              1, 0, 0, 0, 0);
  if (image == nullptr) return nullptr;
  if (!bitmap->HasStorage()) {
    TOVANIC_Unload(image);
    return nullptr;
  }
  RGBQUAD* palette = TOVANIC_GetPalette(image);
  // In JBIG2 a 1 bit is black, so entry 0 is white and entry 1 black, and the rows can be copied
  // without inverting them.
  palette[0].rgbBlue = palette[0].rgbGreen = palette[0].rgbRed = 255;
  palette[1].rgbBlue = palette[1].rgbGreen = palette[1].rgbRed = 0;
  TOVANIC_SetDotsPerMeterX(image, DotsPerMetre(record->xResolution));
  TOVANIC_SetDotsPerMeterY(image, DotsPerMetre(record->yResolution));
  // Copy length is the decoder's stride, so each scan line of the image must hold at least that
  // many bytes.
  const size_t rowBytes = static_cast<size_t>(bitmap->GetStride());
  for (int32_t y = 0; y < bitmap->GetHeight(); ++y)
    std::memcpy(TOVANIC_GetScanLineTopDown(image, y), bitmap->GetScanLine(y), rowBytes);
  return image;
}

TovanicBitmap* Load(TovanicIO* /*io*/, void* handle, int page, int /*flags*/, void* data, void* /*options*/) {
  auto* decoder = static_cast<JBIG2Decoder*>(data);
  // A status set by an earlier failure refuses all later loads here.
  if (handle == nullptr || decoder == nullptr || decoder->GetStat() != 0) return nullptr;
  try {
    return LoadPage(decoder, page);
  } catch (const tn::jbig2::JBIG2Error& error) {
    TOVANIC_OutputMessageProc(s_format_id, "%s", error.what());
  } catch (...) {
  }
  // A page whose decoding broke off leaves the walk in between segments: no more pages.
  decoder->SetError(tn::jbig2::kStatusInvalid);
  return nullptr;
}

bool Validate(TovanicIO* io, void* handle) {
  uint8_t signature[8];
  if (io->read_proc(signature, 8, 1, handle) != 1) return false;
  const bool match = std::memcmp(signature, tn::jbig2::kFileId, 8) == 0;
  // Steps back over the signature so that the next reader starts where this one did.
  io->seek_proc(handle, -8, SEEK_CUR);
  return match;
}

}  // namespace

void InitJBIG2(Plugin* plugin, int format_id) {
  s_format_id = format_id;
  plugin->extension_proc = Extension;
  plugin->open_proc = Open;
  plugin->close_proc = Close;
  plugin->pagecount_proc = PageCount;
  plugin->load_proc = Load;
  plugin->validate_proc = Validate;
}
