// The floating-point image of a WSQ frame: unquantisation of the coded subbands, the
// synthesis filter bank over the wavelet tree, and the conversion to 8-bit grey.
#pragma once

#include "imageplug/codecs/builtin/wsq/WsqBuffer.h"
#include "imageplug/codecs/builtin/wsq/WsqTypes.h"

namespace tnwsq {

class WsqImage {
 public:
  // Allocates the zeroed float buffer of 2 x width x height values; throws kWsqNoMemory.
  WsqImage(int width, int height, float shift, float scale);
  virtual ~WsqImage();
  WsqImage(const WsqImage&) = delete;
  WsqImage& operator=(const WsqImage&) = delete;

  // Unquantize, Reconstruct and Floating2Bytes into out (width x height bytes, top row
  // first). Throws kWsqInvalid when a table is missing or unusable.
  void GetImage(unsigned char* out, QuantTree* qtree, QuantizationTable& qtable,
                const int* coefficients, WavletTree* wtree, TransformTable& ttable,
                WsqBuffer& buffer);

  void Unquantize(const QuantTree* qtree, const QuantizationTable& qtable,
                  const int* coefficients);
  void Reconstruct(WsqBuffer& buffer, TransformTable& ttable, WavletTree* wtree);
  // One-dimensional synthesis of length1 lines of length2 samples: line l starts at
  // offset + l x pitch, its samples are stride apart. Each input line holds the low band
  // then the high band (the other way round when invert is set); the output line is the
  // signal they describe. Odd-length filters use whole-sample symmetric extension at both
  // ends; even-length filters go to JoinLetsEven.
  void JoinLets(float* out, float* in, int outOffset, int inOffset, int length1, int length2,
                int pitch, int stride, TransformTable& ttable, int invert);
  void Floating2Bytes(unsigned char* out);

  float* Image() { return image_; }

 private:
  // The even-length case: half-sample symmetric extension of the low band, half-sample
  // antisymmetric extension of the high band (whole-sample, through a zero, at the end of
  // an odd line), and the high-pass coefficients negated.
  void JoinLetsEven(float* out, float* in, int outOffset, int inOffset, int length1,
                    int length2, int pitch, int stride, TransformTable& ttable, int invert);
  int width_;
  int height_;
  float shift_;
  float scale_;
  float* buffer_ = nullptr;
  float* image_ = nullptr;
  float* scratch_ = nullptr;
};

}  // namespace tnwsq
