// The grey weights of the filter library under the name its filters use. The tables
// themselves are the raster helper set's (common/raster/luma_tables.h): one definition in
// every library, shared by the cleanup and the pixel filters.
#pragma once

#include "common/raster/luma_tables.h"

namespace tn::filters::LumaTables {

using tn::LumaOf;  // grey of a blue-green-red pixel; equal channels give the channel value
using tn::TB;      // blue:  round(19 i / 255)
using tn::TG;      // green: round(182 i / 255)
using tn::TR;      // red:   round(54 i / 255)
using tn::WeightBlue;
using tn::WeightGreen;
using tn::WeightRed;

}  // namespace tn::filters::LumaTables
