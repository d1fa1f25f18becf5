// The OCR library's internal headers that the engine needs: the recognizer, the page result
// and its iterator, the block list. They come from Debian's source package of the installed
// version and are compiled with its build settings (config_auto.h); include this header in
// .cpp files only.
#pragma once

#include "ocrblock.h"
#include "pageres.h"
#include "tesseractclass.h"
