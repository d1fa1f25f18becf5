// RGBE pixels and scanline run-length coding of Radiance HDR files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovanic {
namespace hdr {

// RGBE bytes (red, green, blue mantissas and the shared exponent) to floats.
void RgbeToFloat(const uint8_t rgbe[4], float* red, float* green, float* blue);
// Floats to RGBE bytes; NaN and negative components count as 0.
void FloatToRgbe(float red, float green, float blue, uint8_t rgbe[4]);
// Run-length codes one component plane of a scanline, appending to out.
void EncodePlane(const uint8_t* data, size_t count, std::vector<uint8_t>* out);

}  // namespace hdr
}  // namespace tovanic
