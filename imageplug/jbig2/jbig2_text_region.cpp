// Text region decoding procedure (arithmetic-coded instances): strips of symbol instances
// placed by their reference corner, optionally refined, drawn into the region.
#include <new>
#include <vector>

#include "imageplug/jbig2/jbig2_decoder.h"
#include "imageplug/jbig2/jbig2_refinement_region.h"

namespace tn::jbig2 {

namespace {

inline uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }
inline int32_t S(uint32_t v) { return static_cast<int32_t>(v); }

// Instances decoded after the arithmetic decoder has been fed made-up input (past the end
// of the data, or after a marker), held until the region is known to end within the
// decoder's margin: legal data end a few decisions on, while data that run on could draw
// a large symbol hundreds of thousands of times, a few decisions each, before the decoder
// is exhausted. Their bitmaps are held until drawn or dropped.
class PendingInstances {
 public:
  PendingInstances() = default;
  PendingInstances(const PendingInstances&) = delete;
  PendingInstances& operator=(const PendingInstances&) = delete;
  ~PendingInstances() {
    for (const Instance& i : instances_) i.bitmap->Dispose();
  }
  // Takes over the holder of bitmap.
  void Add(JBIG2BitmapHold& bitmap, int32_t x, int32_t y) {
    instances_.push_back({bitmap.get(), x, y});
    bitmap.Release();
  }
  // Draws them in the order they were decoded.
  void DrawInto(JBIG2Bitmap& region, int32_t op) const {
    for (const Instance& i : instances_) region.Compose(*i.bitmap, i.x, i.y, op);
  }

 private:
  struct Instance {
    JBIG2Bitmap* bitmap;
    int32_t x, y;
  };
  std::vector<Instance> instances_;
};

}  // namespace

void JBIG2Decoder::DecodeTextRegion(int32_t refine, int32_t defaultPixel, int32_t transposed,
                                    int32_t combinationOperator, int32_t referenceCorner, int32_t dsOffset,
                                    uint32_t instanceCount, int32_t strips, uint32_t symbolCodeLength,
                                    int32_t refinementTemplate, ATPixels refinementAtPixels,
                                    JBIG2SymboleDict** dictionaries, int32_t dictionaryCount, JBIG2Bitmap region) {
  int64_t symbolCount = 0;
  for (int32_t i = 0; i < dictionaryCount; ++i)
    if (dictionaries[i] != nullptr) symbolCount += dictionaries[i]->GetItemCount();

  region.SetBgColor(static_cast<uint8_t>(defaultPixel));
  region.FillBackground();

  JBIG2Arithmetic* decoder = arithmeticDecoder_;
  auto decodeInt = [&](IntTable table) {
    int32_t value = 0;
    decoder->DecodeInt(intStats_[table], &value);
    return value;
  };
  const bool right = referenceCorner == 2 || referenceCorner == 3;
  const bool bottom = referenceCorner == 0 || referenceCorner == 2;
  PendingInstances pending;

  // Strip, first-S and current-S positions wrap in 32 bits as the coded differences do.
  uint32_t stripT = 0u - U(decodeInt(IADT)) * U(strips);
  uint32_t firstS = 0;
  uint32_t instances = 0;
  if (instanceCount == 0) return;

  for (;;) {
    stripT += U(decodeInt(IADT)) * U(strips);
    firstS += U(decodeInt(IAFS));
    uint32_t curS = firstS;
    for (;;) {
      const uint32_t curT = strips == 1 ? 0u : U(decodeInt(IAIT));
      const int32_t t = S(stripT + curT);
      const int32_t id = decoder->DecodeIAID(iaidStats_, symbolCodeLength);
      if (id < 0 || id >= symbolCount) {
        SetError(kStatusInvalid);
        return;
      }
      JBIG2Bitmap* symbol = nullptr;
      int32_t item = id;
      for (int32_t i = 0; i < dictionaryCount; ++i) {
        if (dictionaries[i] == nullptr) continue;
        const int32_t count = dictionaries[i]->GetItemCount();
        if (item < count) {
          symbol = dictionaries[i]->GetItem(item);
          break;
        }
        item -= count;
      }
      if (symbol == nullptr) {
        SetError(kStatusInvalid);
        return;
      }
      JBIG2BitmapHold instance(symbol->Clone());

      const int32_t ri = refine ? decodeInt(IARI) : 0;
      if (ri != 0) {
        const int32_t rdw = decodeInt(IARDW);
        const int32_t rdh = decodeInt(IARDH);
        const int32_t rdx = decodeInt(IARDX);
        const int32_t rdy = decodeInt(IARDY);
        const int64_t width = static_cast<int64_t>(symbol->GetWidth()) + rdw;
        const int64_t height = static_cast<int64_t>(symbol->GetHeight()) + rdh;
        if (width < 0 || height < 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) {
          status_ = kStatusTooLarge;
          return;
        }
        JBIG2BitmapHold refined(new (std::nothrow)
                                    JBIG2Bitmap(static_cast<int32_t>(width), static_cast<int32_t>(height), false));
        if (refined.get() == nullptr) {
          status_ = kStatusNoMemory;
          return;
        }
        if (refined->GetStat() != 0) {
          status_ = refined->GetStat();
          return;
        }
        // Halves of the size changes are floored (arithmetic shifts).
        const int32_t dx = S(U(rdw >> 1) + U(rdx));
        const int32_t dy = S(U(rdh >> 1) + U(rdy));
        JBIG2GenericRefinementRegion procedure(refinementAtPixels, refinementStats_, refined.get(), symbol, decoder, 0,
                                               refinementTemplate, dx, dy);
        procedure.DecodeRegion();
        instance.Reset(refined.Release());
      }

      const uint32_t w = U(instance->GetWidth());
      const uint32_t h = U(instance->GetHeight());
      if (!transposed && right) curS += w - 1;
      if (transposed && bottom) curS += h - 1;
      int32_t x;
      int32_t y;
      if (!transposed) {
        x = right ? S(curS - w + 1) : S(curS);
        y = bottom ? S(U(t) - h + 1) : t;
      } else {
        x = right ? S(U(t) - w + 1) : t;
        y = bottom ? S(curS - h + 1) : S(curS);
      }
      if (decoder->OverrunBytes() == 0)
        region.Compose(*instance.get(), x, y, combinationOperator);
      else
        pending.Add(instance, x, y);
      if (!transposed && !right) curS += w - 1;
      if (transposed && !bottom) curS += h - 1;
      ++instances;
      instance.Reset(nullptr);

      // Damaged data: more instances than the header announced, or a decoder that has
      // run past the end of its data by more than legal data need (the instances held
      // are then never drawn).
      if (instances > instanceCount || decoder->Exhausted()) {
        SetError(kStatusInvalid);
        return;
      }
      int32_t ds = 0;
      if (!decoder->DecodeInt(intStats_[IADS], &ds)) break;  // OOB: the strip ends
      curS += U(ds) + U(dsOffset);
    }
    if (decoder->Exhausted()) {
      SetError(kStatusInvalid);
      return;
    }
    if (instances >= instanceCount) {
      pending.DrawInto(region, combinationOperator);
      return;
    }
  }
}

}  // namespace tn::jbig2
