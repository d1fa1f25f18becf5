// The DICOM plug-in's export: window levelling of a display bitmap from its stored samples.
#pragma once

#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/TovanicTypes.h"

// Renders the display bitmap again from the samples bitmap it references (its parent) with
// the DICOM linear VOI function of the given window; false for a bitmap not loaded from
// DICOM, a palette image, or tags that do not match the samples.
TN_EXTERN_C TN_EXPORT bool TOVANIC_DicomWindowLeveling(TovanicBitmap* bitmap, float width,
                                                       float level);
