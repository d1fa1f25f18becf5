// The walk of the 3 x 3 region effects: for each computed row of the region and each sample
// of the computed columns, the effect's rule reads the caller's rows above, at and below
// (as they were on entry) and the result goes into the working copy. Alpha samples are not
// written, so they come out as the copy holds them: as they went in.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "filters/pixel/EffectPixels.h"
#include "filters/pixel/PixelMemory.h"
#include "filters/pixel/WorkingCopy.h"

namespace tn::filters::pixel {

// The channel offsets of a colour, one per sample of a region row of `columns` pixels
// (alpha samples get 0), so that a rule can take the offset of sample i without a division.
inline std::vector<int> OffsetRow(uint32_t colour, int bpp, const EffectFormat& f, long long columns) {
  std::vector<int> row(static_cast<size_t>(columns * f.pixelSamples), 0);
  for (size_t i = 0; i < row.size(); ++i) {
    const int s = static_cast<int>(i % static_cast<size_t>(f.pixelSamples));
    if (s < f.channels) row[i] = ColourOffset(colour, bpp, s);
  }
  return row;
}

// Output rows of the 3 x 3 effects, which compute their rows top to bottom: Begin(y) gives
// the output of region row y, holding the row as it was, and End(y) marks it complete.
//
// StreamedRows keeps two row buffers instead of a copy of the whole region: a computed row
// is written over the region once the next row is complete, when no later row reads it any
// more, so every rule still reads the rows as they were on entry.
class StreamedRows {
 public:
  explicit StreamedRows(const PixelRegion& region)
      : region_(region), length_(static_cast<size_t>(region.RowLength())) {}
  StreamedRows(const StreamedRows&) = delete;
  StreamedRows& operator=(const StreamedRows&) = delete;

  // 0, or 3 when the row buffers cannot be allocated.
  int Create() {
    block_.reset(static_cast<unsigned char*>(AllocateBlock(2 * length_)));
    return block_ ? 0 : 3;
  }
  unsigned char* Begin(long long y) const {
    unsigned char* row = Buffer(y);
    std::memcpy(row, region_.Row(y), length_);
    return row;
  }
  void End(long long y) {
    Flush();
    pending_ = y;
  }
  // Writes the last computed row over the region.
  void Flush() {
    if (pending_ >= 0) std::memcpy(region_.Row(pending_), Buffer(pending_), length_);
    pending_ = -1;
  }

 private:
  struct Free {
    void operator()(unsigned char* p) const { std::free(p); }
  };
  unsigned char* Buffer(long long y) const { return block_.get() + static_cast<size_t>(y & 1) * length_; }

  PixelRegion region_;
  size_t length_;
  std::unique_ptr<unsigned char, Free> block_;
  long long pending_ = -1;
};

// The whole working copy as output rows (the copy is written back by its frame).
struct CopyRows {
  const WorkingCopy& copy;
  unsigned char* Begin(long long y) const { return copy.Row(y); }
  void End(long long) const {}
};

// The frame of the 3 x 3 effects: the working-copy frame's depths and statuses, with the
// rows streamed through StreamedRows. compute(rows) walks the rows.
template <typename Compute>
int RunInStreamedRows(const PixelRegion& region, Compute&& compute) {
  if (!IsFrameDepth(region.bpp)) return 2;
  if (region.Empty()) return 0;
  StreamedRows rows(region);
  const int status = rows.Create();
  if (status != 0) return status;
  if (region.bpp == 1) return 0;
  compute(rows);
  rows.Flush();
  return 0;
}

// rule(up, cur, down, i, ps) gives the new value of sample i of the row (ps: samples per
// pixel) for rows y0 .. y1 and columns x0 .. x1 (region coordinates, both ends included).
// The rule must only read samples of the rows y - 1 .. y + 1 that lie in the region.
template <typename S, typename Output, typename Rule>
void ComputeRows(const PixelRegion& source, Output& output, const EffectFormat& f, long long y0,
                 long long y1, long long x0, long long x1, Rule&& rule) {
  const std::ptrdiff_t ps = f.pixelSamples;
  const std::ptrdiff_t begin = x0 * ps, end = (x1 + 1) * ps;
  for (long long y = y0; y <= y1; ++y) {
    const SampleRow<S> up{source.Row(y > 0 ? y - 1 : y)}, cur{source.Row(y)},
        down{source.Row(y + 1 < source.height ? y + 1 : y)};
    const MutableSampleRow<S> out{output.Begin(y)};
    if (ps == 4) {
      // The alpha samples are not written: they stay as the region held them.
      for (std::ptrdiff_t p = begin; p < end; p += 4)
        for (std::ptrdiff_t i = p; i < p + 3; ++i) out.Set(i, static_cast<S>(rule(up, cur, down, i, ps)));
    } else {
      for (std::ptrdiff_t i = begin; i < end; ++i) out.Set(i, static_cast<S>(rule(up, cur, down, i, ps)));
    }
    output.End(y);
  }
}

}  // namespace tn::filters::pixel
