/*
 * Decodes pictures through the plug-in of their format and writes them back through it. The
 * loading exports turn their switches into flag bits and meet in TOVANIC_LoadFromHandle_Internal,
 * which either decodes one picture at once or hands back a page record that keeps the plug-in open
 * for later pages. A decoded picture passes through scaling, CMYK conversion and colour management
 * in that order. A save first picks the pixel form the format takes, converts into a temporary
 * bitmap where needed, and then runs the plug-in's open, save and close. Failed saves compare the
 * thread's message count from before and after, so that a general reason is sent only when nothing
 * more exact was.
 */
#include "imageplug/core/LoadSave.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/FileDestination.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/LoadSaveServices.h"
#include "imageplug/core/MultiPage.h"
#include "imageplug/core/PluginRegistry.h"
#include "imageplug/core/TovanicIO.h"

namespace {

const char* const kOpenFailed = "TOVANIC_LoadU: failed to open input file";
const char* const kHeaderOnlySave =
    "TOVANIC_SaveToHandle_Internal: cannot save \"header only\" formats.";
const char* const kInvalidSaveParameters = "TOVANIC_SaveToHandle_Internal: invalid parameters.";
// A save that answers false always tells why: these where neither the routing's table nor the
// plug-in has said it.
const char* const kOneBitOnly = "TOVANIC_SaveToHandle_Internal: the format takes 1-bit pictures only.";
const char* const kNotConverted =
    "TOVANIC_SaveToHandle_Internal: the picture could not be converted for the format.";
const char* const kNotWritable = "TOVANIC_SaveToHandle_Internal: the format cannot be written.";
const char* const kNotWritten = "TOVANIC_SaveToHandle_Internal: the picture could not be written.";

// Accepts null, so a save can call it before it looks at anything else in the bitmap.
bool HasPixels(const TovanicBitmap* bitmap) {
  return bitmap != nullptr && bitmap->has_pixels && bitmap->bits != nullptr;
}

int Bpp(TovanicBitmap* bitmap) { return TOVANIC_GetBPP(bitmap); }

// A range test: it relies on the CMYK types being numbered in one unbroken run from
// TOVANIC_IT_CMYK to TOVANIC_IT_CMYKA16.
bool IsCmykType(int type) { return type >= TOVANIC_IT_CMYK && type <= TOVANIC_IT_CMYKA16; }

// A size scaled by the load factor, or -1 when it cannot be represented.
int ScaledSize(int size, float scale) {
  // The fraction is cut, not rounded: 101 at 0.5 gives 50.5 and so 50, and 1 at 0.5 gives 0, which
  // still counts as representable here.
  const double v = std::trunc(static_cast<double>(size) * static_cast<double>(scale));
  // The test is negated so that a NaN, which fails both comparisons, is turned away too. It must
  // precede the cast, because converting a double outside the range of int is undefined.
  if (!(v >= 0.0 && v <= 2147483647.0)) return -1;
  return static_cast<int>(v);
}

// Any palette entry among the colours used with alpha below 255.
bool PaletteHasAlpha(TovanicBitmap* bitmap) {
  const int bpp = Bpp(bitmap);
  // Besides leaving out pictures without a palette, the depth bound keeps the shift below within 2
  // to 256 colours.
  if (bpp < 1 || bpp > 8 || bitmap->palette == nullptr) return false;
  // The count in the header is capped by what the depth can index: a 4-bit picture claiming 256
  // colours has 16 entries read.
  const unsigned n = std::min<unsigned>(bitmap->header.biClrUsed, 1u << bpp);
  for (unsigned i = 0; i < n; ++i)
    if (bitmap->palette[i].rgbReserved != 255) return true;
  return false;
}

}  // namespace

namespace tovanic::routing {

// Besides building the flags this may clear the caller's options pointer, which is why it takes
// the address. The exports pass the address of their own parameter and then hand that parameter on
// to the load.
int OptionFlags(int format, bool headerOnly, bool rawPreview, bool keepCmyk, bool applyIcc,
                void** options) {
  int flags = 0;
  if (headerOnly) flags |= TOVANIC_LOAD_HEADER_ONLY;
  if (keepCmyk) flags |= TOVANIC_LOAD_KEEP_CMYK;
  if (applyIcc) flags |= TOVANIC_LOAD_APPLY_ICC;
  // A raw preview is asked for by a null options pointer, not by a flag bit; without rawPreview
  // the options of a raw file go through unchanged.
  if (format == TOVANIC_FORMAT_RAW && rawPreview) {
    *options = nullptr;
  } else if (format == TOVANIC_FORMAT_JPEG || format == TOVANIC_FORMAT_GIF ||
             format == TOVANIC_FORMAT_J2K || format == TOVANIC_FORMAT_JP2) {
    flags |= TOVANIC_LOAD_FORMAT_OPTION;
  }
  return flags;
}

// Only chooses the form; the conversion is done by TOVANIC_SaveToHandle_Internal. The bitmap must
// not be null, which that caller has checked. Depth alone does not settle a case: a 16-bit picture
// may be a standard bitmap with colour masks or a TOVANIC_IT_UINT16 one, and several formats treat
// the two differently.
SaveForm SaveFormFor(int format, TovanicBitmap* bitmap, int flags) {
  const int type = bitmap->image_type;
  const int bpp = Bpp(bitmap);
  const bool standard = type == TOVANIC_IT_BITMAP;
  switch (format) {
    case TOVANIC_FORMAT_BMP:
      // A non-standard type within these depths, such as 16-bit TOVANIC_IT_UINT16, is reduced to
      // 24 bits, while a standard 16-bit bitmap stays as it is.
      if (bpp >= 1 && bpp <= 24) return standard ? SaveForm::kAsIs : SaveForm::kTo24;
      // A 32-bit picture keeps its fourth channel only when it is transparent; otherwise it
      // shrinks to 24 bits, as do the deeper types.
      if (bpp == 32 && TOVANIC_IsTransparent(bitmap)) return SaveForm::kAsIs;
      return SaveForm::kTo24;
    case TOVANIC_FORMAT_JPEG:
      // An 8-bit picture with a colour palette fails this test and the next one, and so ends as 24
      // bits.
      if (bpp == 8 && TOVANIC_HasGrayPalette(bitmap)) return SaveForm::kAsIs;
      if ((bpp == 24 || bpp == 32) && (standard || type == TOVANIC_IT_CMYK)) return SaveForm::kAsIs;
      return SaveForm::kTo24;
    case TOVANIC_FORMAT_PNG:
      // Only the standard 16-bit bitmap is converted; 16-bit samples of another type pass
      // unchanged.
      return standard && bpp == 16 ? SaveForm::kTo24 : SaveForm::kAsIs;
    case TOVANIC_FORMAT_TARGA:
      if (standard) {
        // Depths below 8 are widened, to 32 bits when there is transparency to carry and to 8 bits
        // otherwise.
        if (bpp < 8) return TOVANIC_IsTransparent(bitmap) ? SaveForm::kTo32 : SaveForm::kTo8;
        if (bpp == 32) {
          // Straight alpha is written as it stands, premultiplied alpha goes through the 32-bit
          // conversion first, and with any other alpha type the fourth channel is dropped.
          if (bitmap->alpha_type == TOVANIC_ALPHA_STRAIGHT) return SaveForm::kAsIs;
          if (bitmap->alpha_type == TOVANIC_ALPHA_PREMULTIPLIED) return SaveForm::kTo32;
          return SaveForm::kTo24;
        }
        // The masks compared are five bits each for red, green and blue. A bitmap with six green
        // bits (mask 0x7E0) therefore goes through the 555 conversion.
        if (bpp == 16)
          return bitmap->red_mask == 0x7C00 && bitmap->green_mask == 0x3E0 &&
                         bitmap->blue_mask == 0x1F
                     ? SaveForm::kAsIs
                     : SaveForm::kTo16Bits555;
        return SaveForm::kAsIs;
      }
      return type == TOVANIC_IT_RGBA16 ? SaveForm::kTo32 : SaveForm::kTo24;
    case TOVANIC_FORMAT_TIFF:
      if (standard && bpp == 16) return SaveForm::kTo24;
      // The flag bit matters only for a picture whose palette holds greys but whose colour type is
      // still TOVANIC_CT_PALETTE; without the bit it is saved with its palette.
      if (standard && bpp == 8 && (flags & 0x8000) != 0 &&
          TOVANIC_GetColorType(bitmap) == TOVANIC_CT_PALETTE && TOVANIC_HasGrayPalette(bitmap))
        return SaveForm::kToGreyscale;
      return SaveForm::kAsIs;
    case TOVANIC_FORMAT_EXR:
      // The two float types pass unchanged; everything else becomes float, with an alpha channel
      // only if the picture is transparent.
      if (type == TOVANIC_IT_RGBF || type == TOVANIC_IT_RGBAF) return SaveForm::kAsIs;
      return TOVANIC_IsTransparent(bitmap) ? SaveForm::kToRGBAF : SaveForm::kToRGBF;
    case TOVANIC_FORMAT_J2K:
    case TOVANIC_FORMAT_JP2:
    case TOVANIC_FORMAT_JP2STREAM:
      if (bpp == 8 && TOVANIC_HasGrayPalette(bitmap)) return SaveForm::kAsIs;
      // The last condition takes the standard 16-bit bitmap out again, since the depth list has to
      // admit 16 for TOVANIC_IT_UINT16. An 8-bit colour palette matches neither test and becomes
      // 24 bits.
      if ((type == TOVANIC_IT_BITMAP || type == TOVANIC_IT_UINT16 || type == TOVANIC_IT_RGB16 ||
           type == TOVANIC_IT_RGBA16) &&
          (bpp == 16 || bpp == 24 || bpp == 32 || bpp == 48 || bpp == 64) &&
          !(standard && bpp == 16))
        return SaveForm::kAsIs;
      return SaveForm::kTo24;
    case TOVANIC_FORMAT_WEBP:
      if (standard && bpp == 24) return SaveForm::kAsIs;
      if (standard && bpp == 32)
        return bitmap->alpha_type == TOVANIC_ALPHA_PREMULTIPLIED ? SaveForm::kTo32
                                                                 : SaveForm::kAsIs;
      if (type == TOVANIC_IT_RGBA16 || type == TOVANIC_IT_RGBAF) return SaveForm::kTo32;
      // A palette picture would lose its alpha in the 24-bit fallback below, so one translucent
      // entry is enough to choose 32 bits.
      if (standard && bpp >= 1 && bpp <= 8 && PaletteHasAlpha(bitmap)) return SaveForm::kTo32;
      return SaveForm::kTo24;
    case TOVANIC_FORMAT_WBMP:
      // Deeper pictures are refused rather than reduced to black and white without the caller's
      // say.
      return bpp == 1 ? SaveForm::kAsIs : SaveForm::kRefuse;
    default:
      // Formats without a case of their own get the picture unconverted, and their plug-in decides
      // whether it can write it.
      return SaveForm::kAsIs;
  }
}

}  // namespace tovanic::routing

// ---- Workers -----------------------------------------------------------------------------

TovanicBitmap* TOVANIC_LoadHandler(int format, TovanicIO* io, void* handle, int page, int flags,
                                   void* data, void* options, float scale) {
  // Each step below that replaces the bitmap unloads the one before it, and each failing step
  // unloads what it holds, so the caller receives one bitmap to own or nullptr.
  const CImageIoPlugin* plugin = CImageIo::GetPlugin(format);
  if (plugin == nullptr || plugin->Procs().load_proc == nullptr) return nullptr;
  TovanicBitmap* bitmap = plugin->Load(io, handle, page, flags, data, options);
  if (bitmap == nullptr) return nullptr;
  // A header-only result leaves here, before scaling, so its header keeps the sizes the plug-in
  // reported whatever the scale.
  if (!bitmap->has_pixels) return bitmap;

  // A factor of exactly 1 skips the resampling. With 0.25, a 3000 by 2000 picture becomes 750 by
  // 500.
  if (scale != 1.0f) {
    const int width = ScaledSize(bitmap->header.biWidth, scale);
    const int height = ScaledSize(bitmap->header.biHeight, scale);
    TovanicBitmap* scaled =
        width < 0 || height < 0 ? nullptr : tovanic::routing::Rescale(bitmap, width, height);
    // When scaling fails the load fails; the full-size picture is not returned in its place.
    if (scaled == nullptr) {
      TOVANIC_Unload(bitmap);
      return nullptr;
    }
    // The profile must be copied before the source bitmap is unloaded, because the colour steps
    // below read it from the scaled one.
    if (TOVANIC_HasICCProfile(bitmap))
      TOVANIC_CreateICCProfile(scaled, bitmap->icc.description, bitmap->icc.data,
                               static_cast<int>(bitmap->icc.length));
    TOVANIC_Unload(bitmap);
    bitmap = scaled;
  }

  if (IsCmykType(bitmap->image_type)) {
    // Keeping CMYK wins over applying a profile: with both flags set the picture is returned
    // unmanaged.
    if (flags & TOVANIC_LOAD_KEEP_CMYK) return bitmap;
    // The conversion works on the bitmap itself and also receives the profile choice, so CMYK
    // pictures do not reach the RGB step below.
    if (!tovanic::routing::InlineCMYKtoRGB(bitmap, (flags & TOVANIC_LOAD_APPLY_ICC) != 0)) {
      TOVANIC_Unload(bitmap);
      return nullptr;
    }
    return bitmap;
  }

  if (!(flags & TOVANIC_LOAD_APPLY_ICC) || !TOVANIC_HasICCProfile(bitmap)) return bitmap;
  TovanicBitmap* managed =
      tovanic::routing::ApplyICCProfileRGB(bitmap, bitmap->icc.data, bitmap->icc.length);
  // Unlike a failed CMYK conversion, a failed profile is no reason to fail the load: the picture
  // is returned with its colours unmanaged.
  if (managed == nullptr) return bitmap;
  // The service may return the same bitmap, which must then not be unloaded. A new one has its
  // profile removed, as its pixels have already been converted.
  if (managed != bitmap) {
    TOVANIC_Unload(bitmap);
    TOVANIC_DestroyICCProfile(managed);
  }
  return managed;
}

// Decides between a picture and a page record. A five-page file gives a record with page_count 5
// and no page decoded yet; with firstPageOnly the same file gives its first picture, and the
// plug-in is not asked for a count. The handle is not closed here on any path.
TovanicBitmap* TOVANIC_LoadFromHandle_Internal(int format, TovanicIO* io, void* handle, int flags,
                                               bool firstPageOnly, void* options, float scale,
                                               bool keepOpen) {
  // The procedures are copied to the heap because a page record outlives this call, while the
  // caller's table may be a local variable, as in TOVANIC_LoadU.
  TovanicIO* privateIo = static_cast<TovanicIO*>(malloc(sizeof(TovanicIO)));
  if (privateIo == nullptr) return nullptr;
  if (io != nullptr)
    CloneIO(privateIo, io);
  else
    SetFDIO(privateIo);

  const CImageIoPlugin* plugin = CImageIo::GetPlugin(format);
  if (plugin == nullptr) {
    free(privateIo);
    return nullptr;
  }
  void* data = plugin->Open(privateIo, handle, true, keepOpen);
  const int pages = firstPageOnly ? 1 : plugin->PageCount(privateIo, handle, data);

  // A count of zero or less also enters this branch, gets no record and fails the load. With
  // keepOpen even a single page becomes a record.
  if (keepOpen || (pages != 1 && !firstPageOnly)) {
    TovanicBitmap* record =
        pages > 0 ? static_cast<TovanicBitmap*>(calloc(1, sizeof(TovanicBitmap))) : nullptr;
    if (record == nullptr) {
      plugin->Close(privateIo, handle, data);
      free(privateIo);
      return nullptr;
    }
    // Page by page: the record keeps the procedures, the stream and the plug-in data.
    tovanic::InstallPageRecordUnload();
    // From here the record holds the procedure copy and the plug-in data, so this path neither
    // frees the one nor closes the plug-in.
    record->page_io = privateIo;
    record->format = format;
    record->page_handle = handle;
    record->page_flags = flags;
    record->page_scale = scale;
    record->current_page = -1;
    record->page_count = pages;
    record->plugin_data = data;
    // Opening and counting may have moved the stream; page loads start again from its beginning.
    privateIo->seek_proc(handle, 0, SEEK_SET);
    return record;
  }

  TovanicBitmap* bitmap =
      TOVANIC_LoadHandler(format, privateIo, handle, -1, flags, data, options, scale);
  if (bitmap != nullptr) {
    bitmap->format = format;
    bitmap->page_count = 1;
  }
  // Runs whether or not a picture came out, and before the free, since the plug-in still needs the
  // procedures to close.
  plugin->Close(privateIo, handle, data);
  free(privateIo);
  return bitmap;
}

// The caller's bitmap is neither changed nor unloaded; any conversion goes into a separate bitmap
// released here. The handle stays open for the caller.
bool TOVANIC_SaveToHandle_Internal(int format, TovanicBitmap* bitmap, TovanicIO* io,
                                   void* handle, int flags, double quality) {
  using tovanic::routing::SaveForm;
  if (!HasPixels(bitmap)) {
    TOVANIC_OutputMessageProc(format, kHeaderOnlySave);
    return false;
  }
  if (io == nullptr || handle == nullptr) {
    TOVANIC_OutputMessageProc(format, kInvalidSaveParameters);
    return false;
  }
  TovanicBitmap* converted = nullptr;
  const SaveForm form = tovanic::routing::SaveFormFor(format, bitmap, flags);
  switch (form) {
    case SaveForm::kAsIs:
      break;
    case SaveForm::kRefuse:
      TOVANIC_OutputMessageProc(format, kOneBitOnly);
      return false;
    case SaveForm::kTo24:
      converted = tovanic::routing::ConvertTo24Bits(bitmap);
      break;
    case SaveForm::kTo32:
      converted = tovanic::routing::ConvertTo32Bits(bitmap);
      break;
    case SaveForm::kTo8:
      converted = tovanic::routing::ConvertTo8Bits(bitmap);
      break;
    case SaveForm::kTo16Bits555:
      converted = tovanic::routing::ConvertTo16Bits555(bitmap);
      break;
    case SaveForm::kToGreyscale:
      converted = tovanic::routing::ConvertToGreyscale(bitmap);
      break;
    case SaveForm::kToRGBF:
      converted = tovanic::routing::ConvertToRGBF(bitmap);
      break;
    case SaveForm::kToRGBAF:
      converted = tovanic::routing::ConvertToRGBAF(bitmap);
      break;
  }
  const bool asIs = form == SaveForm::kAsIs;
  // The form is tested first because a null converted bitmap is normal when the picture is saved
  // as it is.
  if (!asIs && converted == nullptr) {
    TOVANIC_OutputMessageProc(format, kNotConverted);
    return false;
  }
  TovanicBitmap* toSave = asIs ? bitmap : converted;

  const CImageIoPlugin* plugin = CImageIo::GetPlugin(format);
  if (plugin == nullptr || plugin->Procs().save_proc == nullptr) {
    TOVANIC_OutputMessageProc(format, kNotWritable);
    TOVANIC_Unload(converted);
    return false;
  }
  // Taken before the plug-in is opened, so that a message sent while opening counts as a reason
  // too.
  const uint64_t messages = tovanic::MessagesSent();
  void* data = plugin->Open(io, handle, false, false);
  bool result = false;
  // An exception must not leave this block, or the close and the unload after it would be skipped.
  // A thrown text becomes the message; any other exception is covered by the general message at
  // the end.
  try {
    result = plugin->Save(io, toSave, handle, -1, flags, data, quality);
  } catch (const char* text) {
    TOVANIC_OutputMessageProc(format, text);
    result = false;
  } catch (...) {
    result = false;
  }
  plugin->Close(io, handle, data);
  TOVANIC_Unload(converted);
  if (!result && tovanic::MessagesSent() == messages) TOVANIC_OutputMessageProc(format, kNotWritten);
  return result;
}

// ---- Exports -----------------------------------------------------------------------------

TovanicBitmap* TOVANIC_LoadU(TOVANIC_FORMAT* format, const char* path, bool headerOnly,
                             bool firstPageOnly, bool rawPreview, bool keepCmyk, bool applyIcc,
                             void* options, float scale) {
  // A null path is reported like a file that cannot be opened. The message carries -1 because no
  // format is known yet, and *format is left untouched.
  FILE* file = path != nullptr ? fopen(path, "rb") : nullptr;
  if (file == nullptr) {
    TOVANIC_OutputMessageProc(-1, kOpenFailed);
    return nullptr;
  }
  TovanicIO io;
  SetFileIO(&io);
  const TOVANIC_FORMAT detected = TOVANIC_GetFileTypeFromHandle2(path, &io, file);
  // Written before the check below, so the caller sees TOVANIC_FORMAT_UNKNOWN when detection
  // fails.
  if (format != nullptr) *format = detected;
  if (detected == TOVANIC_FORMAT_UNKNOWN) {
    fclose(file);
    return nullptr;
  }
  const int flags =
      tovanic::routing::OptionFlags(detected, headerOnly, rawPreview, keepCmyk, applyIcc, &options);
  TovanicBitmap* result = TOVANIC_LoadFromHandle_Internal(detected, &io, file, flags,
                                                          firstPageOnly, options, scale, false);
  // Only a record with several pages still needs the file. A decoded picture is complete and a
  // failed load returns null, so both close it below.
  if (result != nullptr && tovanic::IsPageRecord(result) && result->page_count > 1) {
    result->close_file = 1;  // the record owns the file now
  } else {
    fclose(file);
  }
  return result;
}

TovanicBitmap* TOVANIC_LoadFromHandle(TOVANIC_FORMAT format, TovanicIO* io, void* handle,
                                      bool headerOnly, bool firstPageOnly, bool rawPreview,
                                      bool keepCmyk, bool applyIcc, void* options, float scale) {
  // Kept as a statement of its own: it may clear options, and as an argument of the call below its
  // order against reading options would be unspecified.
  const int flags =
      tovanic::routing::OptionFlags(format, headerOnly, rawPreview, keepCmyk, applyIcc, &options);
  // When this yields a page record, later pages are read through handle, so the caller must keep
  // it open as long as the record lives.
  return TOVANIC_LoadFromHandle_Internal(format, io, handle, flags, firstPageOnly, options, scale,
                                         false);
}

TovanicBitmap* TOVANIC_LoadFromMemory(TOVANIC_FORMAT format, TovanicMemory* stream,
                                      bool headerOnly, bool firstPageOnly, bool rawPreview,
                                      bool keepCmyk, bool applyIcc, void* options, float scale) {
  if (stream == nullptr) return nullptr;
  const int flags =
      tovanic::routing::OptionFlags(format, headerOnly, rawPreview, keepCmyk, applyIcc, &options);
  return TOVANIC_LoadFromMemoryEx(format, stream, flags, firstPageOnly, options, scale);
}

TovanicBitmap* TOVANIC_LoadFromMemoryEx(TOVANIC_FORMAT format, TovanicMemory* stream, int flags,
                                        bool firstPageOnly, void* options, float scale) {
  if (stream == nullptr) return nullptr;
  // Loading starts at the first byte wherever earlier reads or writes left the position, so a
  // stream just filled by a save can be loaded directly.
  stream->position = 0;
  TovanicIO io;
  SetMemoryIO(&io);
  return TOVANIC_LoadFromHandle_Internal(format, &io, stream, flags, firstPageOnly, options, scale,
                                         false);
}

bool TOVANIC_SaveToHandle(TOVANIC_FORMAT format, TovanicBitmap* bitmap, TovanicIO* io,
                          void* handle, int flags, double quality) {
  // A local table is enough here, because the plug-in is opened and closed within the call. It is
  // filled only when io is null, and handle must then be a TovanicMemory.
  TovanicIO memoryIo;
  if (io == nullptr) {
    SetMemoryIO(&memoryIo);
    io = &memoryIo;
  }
  return TOVANIC_SaveToHandle_Internal(format, bitmap, io, handle, flags, quality);
}

// Answers 0 for success, unlike the saves to a handle, which answer true. A reason from the file
// is sent even if the save has already sent a message; with no reason, the general text goes out
// only if the thread's count has not moved.
int TOVANIC_SaveToFile(TOVANIC_FORMAT format, TovanicBitmap* bitmap, const char* path, int flags,
                       double quality) {
  const uint64_t messages = tovanic::MessagesSent();
  std::string reason;
  const int result = tovanic::files::WriteFile(
      path,
      [&](TovanicIO* io, void* handle) {
        return TOVANIC_SaveToHandle_Internal(format, bitmap, io, handle, flags, quality);
      },
      &reason);
  // The save has told why it failed, or the file tells it here.
  if (result != 0 && (!reason.empty() || tovanic::MessagesSent() == messages))
    TOVANIC_OutputMessageProc(format, "TOVANIC_SaveToFile: %s",
                              reason.empty() ? "the file could not be written" : reason.c_str());
  return result;
}
