// Noise and diffusion: random offsets added to the colour samples, and inner pixels replaced
// by random neighbours. Both reseed the process-wide generator from the clock at every call,
// so two calls within one second on equal input give equal output.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "filters/pixel/EffectPixels.h"
#include "filters/pixel/RegionEffects.h"

namespace tn::filters::pixel {

namespace {

// Diffuse divides a draw by this to bring it into the range 0 to 1.
constexpr double kRandMax = 2147483647.0;

int LibcRand() { return std::rand(); }
void LibcSrand(unsigned seed) { std::srand(seed); }
std::time_t LibcTime(std::time_t* out) { return std::time(out); }

const RandomSource kLibc = {LibcRand, LibcSrand, LibcTime};
std::atomic<const RandomSource*> g_source{&kLibc};

const RandomSource& Source() { return *g_source.load(std::memory_order_acquire); }

void Reseed() {
  const RandomSource& s = Source();
  s.srand(static_cast<unsigned>(s.time(nullptr)));
}

}  // namespace

// Only the pointer is stored, so the source must outlive its use; null brings back the C library's
// functions.
void SetRandomSourceForTesting(const RandomSource* source) {
  g_source.store(source ? source : &kLibc, std::memory_order_release);
}

void AddNoise(const PixelRegion& region, int amount) {
  // Seeding comes before the checks, so even a call that leaves the region alone restarts the
  // generator.
  Reseed();
  if (region.bpp != 8 && region.bpp != 24 && region.bpp != 32) return;
  if (region.Empty()) return;
  const RandomSource& s = Source();
  const long long a = amount;
  const long long span = 2 * a + 1;
  const int bytes = BytesPerPixel(region.bpp);
  const int channels = region.bpp == 8 ? 1 : 3;
  for (long long y = 0; y < region.height; ++y) {
    unsigned char* p = region.Row(y);
    for (long long x = 0; x < region.width; ++x, p += bytes) {
      for (int c = 0; c < channels; ++c) {
        const long long r = s.rand();
        // For an amount of 10 the span is 21: a draw of 0 gives -10, a middle draw 0, and only the
        // very largest draw 11. The product needs 64 bits.
        const long long v = span * r / 2147483647LL - a + p[c];
        p[c] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
}

void Diffuse(const PixelRegion& region, int distance) {
  Reseed();
  const int bytes = BytesPerPixel(region.bpp);
  if (bytes == 0 || region.bpp == 16) return;
  if (region.height < 3 || region.width < 3) return;
  const RandomSource& s = Source();
  const int d = distance < 1 ? 6 : distance;
  const int half = d / 2;
  const long long w = region.width, h = region.height;
  for (long long y = 1; y <= h - 2; ++y) {
    for (long long x = 1; x <= w - 2; ++x) {
      const int r1 = s.rand();
      // With d = 6 the offset runs from -3 to 3. Cutting towards zero makes 0 more likely than its
      // neighbours, as it takes in values from both sides.
      const long long dx0 = static_cast<long long>(std::trunc(r1 / kRandMax * d - half));
      const int r2 = s.rand();
      const long long dy0 = static_cast<long long>(std::trunc(r2 / kRandMax * d - half));
      // An offset that leaves the region is dropped for its own axis only; the other one still
      // applies.
      const long long dx = (x + dx0 < 0 || x + dx0 >= w) ? 0 : dx0;
      const long long dy = (y + dy0 < 0 || y + dy0 >= h) ? 0 : dy0;
      // Without this test memcpy would get the same pixel as source and target, which it does not
      // allow.
      if (dx == 0 && dy == 0) continue;
      // The copy works in place, so a neighbour above or to the left may already hold a replaced
      // value.
      std::memcpy(region.At(x, y), region.At(x + dx, y + dy), static_cast<size_t>(bytes));
    }
  }
}

}  // namespace tn::filters::pixel
