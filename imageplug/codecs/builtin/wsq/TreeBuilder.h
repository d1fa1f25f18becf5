// The two decomposition trees of a WSQ frame: the 20 wavelet nodes (regions split into
// four by one synthesis step, with their band-order inversions) and the 64 quantisation
// subbands with their positions in the image.
#pragma once

#include "imageplug/codecs/builtin/wsq/WsqTypes.h"

namespace tnwsq {

class TreeBuilder {
 public:
  virtual ~TreeBuilder();

  static void Build(WavletTree* tree, int width, int height);
  static void Build(QuantTree* qtree, const WavletTree* wtree);
  static void Build(QuantTree* qtree, WavletTree* wtree, int width, int height);

 private:
  static void wtree4(WavletTree* tree, int start1, int start2, int width, int height, int x,
                     int y, int stop1);
  static void qtree16(QuantTree* tree, int start, int width, int height, int x, int y,
                      int invertRows, int invertColumns);
  static void qtree4(QuantTree* tree, int start, int width, int height, int x, int y);
};

}  // namespace tnwsq
