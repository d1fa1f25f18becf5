// Palette quantization of 24-bit (blue, green, red) images: a self-organising network in
// integer arithmetic that learns up to 256 colours, optionally ending in caller-fixed
// reserved colours, and the fixed 6 x 6 x 6 colour cube.
#pragma once

#include <cstdint>

#include "filters/TovanicFilters.h"  // tagTVC_RGBQUAD

namespace tn::filters::pixel {

class NNQuantizer {
 public:
  // Builds the row table and the network of `paletteSize` neurons; status 3 when a block
  // cannot be allocated.
  NNQuantizer(int paletteSize, const unsigned char* bits, int width, int height, int stride);
  ~NNQuantizer();
  NNQuantizer(const NNQuantizer&) = delete;
  NNQuantizer& operator=(const NNQuantizer&) = delete;

  int getstatus() const { return status_; }

  // Learns (unless every colour is reserved), writes the palette (when not null) and one
  // index byte per pixel at dst + y * dstStride + x. `reserved` must hold `reservedCount`
  // entries, 0 <= reservedCount <= palette size; sampling 1..30.
  void Quantize(int reservedCount, const tagTVC_RGBQUAD* reserved, unsigned char* dst,
                int dstStride, tagTVC_RGBQUAD* palette, int sampling);

 private:
  void initnet();
  void learn(int sampling);
  int contest(int blue, int green, int red);
  void altersingle(int alpha, int neuron, int blue, int green, int red);
  void alterneigh(int radius, int neuron, int blue, int green, int red);
  void getSample(long long position, int* blue, int* green, int* red) const;
  void unbiasnet();
  void inxbuild();
  int inxsearch(int blue, int green, int red) const;
  void radpowerFill(int alpha, int radius);

  int status_ = 0;
  int width_;
  int height_;
  const unsigned char** rows_ = nullptr;
  int netsize_;
  int maxnetpos_;
  int initrad_;
  int initradius_;
  int (*network_)[4] = nullptr;  // blue, green, red, palette index
  int netindex_[256] = {};
  int* bias_ = nullptr;
  int* freq_ = nullptr;
  int* radpower_ = nullptr;
};

// Index 36 * level(blue) + 6 * level(green) + level(red), level(v) = floor(v / 51 + 0.5).
void Reduce216(const unsigned char* src, int width, int height, int stride, unsigned char* dst,
               int dstStride);

}  // namespace tn::filters::pixel
