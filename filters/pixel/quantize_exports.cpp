// Export shells of the palette quantizers: argument clamps, then one NNQuantizer per call.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

#include "filters/TovanicFilters.h"
#include "filters/common/TovanicStatus.h"
#include "filters/pixel/PaletteQuantization.h"

using namespace tn::filters;
using tn::filters::pixel::NNQuantizer;

namespace {

// The index image comes from malloc, so unique_ptr needs this deleter; the default one would call
// delete on it.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// Learns a palette of `colours` entries and writes one index byte per pixel into dst.
int32_t QuantizeInto(const unsigned char* source, int32_t width, int32_t height, int32_t stride,
                     unsigned char* dst, int32_t dstStride, int32_t colours,
                     int32_t reservedCount, const tagTVC_RGBQUAD* reserved,
                     tagTVC_RGBQUAD* palette, int32_t sampling) {
  // The nothrow form turns a failed allocation of the object into the null test below.
  std::unique_ptr<NNQuantizer> quantizer(
      new (std::nothrow) NNQuantizer(colours, source, width, height, stride));
  if (!quantizer) return kStatusOutOfMemory;
  // A constructor cannot return a status, so it is fetched from the object. This has to happen
  // before Quantize, which would otherwise run on a quantizer that failed to set itself up.
  if (quantizer->getstatus() != kStatusOk) return quantizer->getstatus();
  quantizer->Quantize(reservedCount, reserved, dst, dstStride, palette, sampling);
  return kStatusOk;
}

// Clamps shared by both quantizers; false when the call must be refused.
bool Prepare(const unsigned char* source, unsigned char* destination, int32_t maxColours,
             int32_t* colours, int32_t* reservedCount, const tagTVC_RGBQUAD* reserved,
             int32_t* sampling) {
  *colours = std::clamp(*colours, 2, maxColours);
  *reservedCount = std::clamp(*reservedCount, 0, *colours);
  *sampling = std::clamp(*sampling, 1, 30);
  // The clamps above run even when the call is then refused. Their order matters: the limit of
  // reservedCount is the colour count after clamping, so 300 colours with 300 reserved become 256
  // and 256 in an 8-bit call, and 16 and 16 in a 4-bit one.
  if (source == nullptr || destination == nullptr) return false;
  // A null reserved list is fine as long as no entries are to be read from it.
  return !(*reservedCount > 0 && reserved == nullptr);
}

}  // namespace

int32_t TOVANICFILTERS_Quantize8(const unsigned char* source, int32_t width, int32_t height,
                                 int32_t stride, unsigned char* destination,
                                 int32_t destinationStride, int32_t colours,
                                 int32_t reservedCount, const tagTVC_RGBQUAD* reserved,
                                 tagTVC_RGBQUAD* palette, int32_t sampling) {
  return RunGuarded([&]() -> int32_t {
    // Runs before the size test, so a null buffer is refused even for an empty image; Reduce216
    // tests in the opposite order. The captures are by reference because Prepare clamps the
    // arguments in place.
    if (!Prepare(source, destination, 256, &colours, &reservedCount, reserved, &sampling))
      return kStatusInvalidArgument;
    if (width <= 0 || height <= 0) return kStatusOk;
    return QuantizeInto(source, width, height, stride, destination, destinationStride, colours,
                        reservedCount, reserved, palette, sampling);
  });
}

int32_t TOVANICFILTERS_Quantize4(const unsigned char* source, int32_t width, int32_t height,
                                 int32_t stride, unsigned char* destination,
                                 int32_t destinationStride, int32_t colours,
                                 int32_t reservedCount, const tagTVC_RGBQUAD* reserved,
                                 tagTVC_RGBQUAD* palette, int32_t sampling) {
  return RunGuarded([&]() -> int32_t {
    if (!Prepare(source, destination, 16, &colours, &reservedCount, reserved, &sampling))
      return kStatusInvalidArgument;
    if (width <= 0 || height <= 0) return kStatusOk;
    // Quantize writes one byte per pixel, which a 4-bit destination has no room for, so the
    // indices go to a packed scratch image first. Both factors are widened before multiplying, as
    // width times height could overflow an int32_t.
    std::unique_ptr<unsigned char, FreeDeleter> indices(static_cast<unsigned char*>(
        std::malloc(static_cast<size_t>(width) * static_cast<size_t>(height))));
    if (!indices) return kStatusOutOfMemory;
    // The palette is written only once the index image exists: a failure leaves it as it was.
    const int32_t status = QuantizeInto(source, width, height, stride, indices.get(), width,
                                        colours, reservedCount, reserved, palette, sampling);
    if (status != kStatusOk) return status;
    for (int32_t y = 0; y < height; ++y) {
      const unsigned char* in = indices.get() + static_cast<size_t>(y) * width;
      // The row offset is signed, so a negative destinationStride walks upwards from the
      // destination pointer.
      unsigned char* out = destination + static_cast<std::ptrdiff_t>(y) * destinationStride;
      for (int32_t x = 0; x < width; ++x) {
        unsigned char& byte = out[x >> 1];
        // Even pixels take the high nibble and odd ones the low, each keeping the other half of
        // the byte. Indices 5 and 10 for pixels 0 and 1 give 0x5A. With an odd width the last low
        // nibble keeps its earlier content. At most 16 colours are learned, so an index fits four
        // bits.
        byte = (x & 1) ? static_cast<unsigned char>((byte & 0xF0) | (in[x] & 0x0F))
                       : static_cast<unsigned char>((byte & 0x0F) | (in[x] << 4));
      }
    }
    return kStatusOk;
  });
}

int32_t TOVANICFILTERS_Reduce216(const unsigned char* source, int32_t width, int32_t height,
                                 int32_t stride, unsigned char* destination,
                                 int32_t destinationStride) {
  return RunGuarded([&]() -> int32_t {
    if (width <= 0 || height <= 0) return kStatusOk;
    if (source == nullptr || destination == nullptr) return kStatusInvalidArgument;
    // Needs no quantizer object and takes no palette argument, so there is no status to pass on
    // and success is reported below.
    pixel::Reduce216(source, width, height, stride, destination, destinationStride);
    return kStatusOk;
  });
}
