// The common end of a failed load: the partly made bitmap is freed and the failure reported.
#pragma once

#include <new>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"

namespace tovanic {

// Called from a catch (...) block of a load procedure. A thrown text is sent as the message;
// an allocation failure sends out_of_memory (nothing when it is null); anything else ends the
// load without a message.
inline void ReportLoadFailure(int format_id, TovanicBitmap* bitmap, const char* out_of_memory) {
  TOVANIC_Unload(bitmap);
  try {
    throw;
  } catch (const char* text) {
    TOVANIC_OutputMessageProc(format_id, text);
  } catch (const std::bad_alloc&) {
    if (out_of_memory != nullptr) TOVANIC_OutputMessageProc(format_id, out_of_memory);
  } catch (...) {
  }
}

}  // namespace tovanic
