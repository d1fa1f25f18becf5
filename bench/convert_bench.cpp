// bench-library: tnimageplug
// TOVANIC_ConvertTo24Bits (from 8-bit palette and from 32-bit straight alpha) and
// TOVANIC_ConvertTo8Bits (grey of 24-bit colour) on a 6000 x 4000 picture (24 Mpixel), each
// timed against Pillow's convert on the same pixels in the same run (P -> RGB, RGBA -> RGB,
// RGB -> L); the counter pillow_ratio is our time / Pillow's time (best of a few runs each).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "imageplug/convert/ConvertStandard.h"
#include "imageplug/core/Bitmap.h"

namespace {

// Times three bitmap conversions and relates each to Pillow's time for identical pixels. Run
// builds the source picture, asks PillowSeconds for the peer figure and then times our conversion.
// The first PillowSeconds call measures all three mode pairs in one Python process and caches
// them, so later benchmarks only look theirs up. Both sides get the same input because MakePicture
// restarts its generator from a fixed seed.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Unsigned arithmetic wraps modulo 2^32, and the shift drops the weakest low bits before the
// caller masks the result.
uint32_t Next(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return s >> 8;
}

// A noisy photograph-like picture at the given depth (palette: 256 colours).
TovanicBitmap* MakePicture(int bpp) {
  TovanicBitmap* b = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_STRAIGHT, 0, kWidth,
                                          kHeight, bpp, 0, 0, 0, 0);
  if (b == nullptr) return nullptr;
  uint32_t s = 99;
  if (bpp == 8)
    for (int i = 0; i < 256; ++i)
      b->palette[i] = RGBQUAD{uint8_t(i), uint8_t(i * 7), uint8_t(255 - i), 255};
  const int n = bpp / 8;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = TOVANIC_GetScanLineTopDown(b, y);
    // Diagonal bands 32 pixels wide plus noise of 0 to 31 per byte. At column 100, row 60 the band
    // is 160 / 32 = 5, so the byte lies between 85 and 116; larger sums wrap at 256.
    for (int x = 0; x < kWidth * n; ++x)
      row[x] = static_cast<uint8_t>((x / n + y) / 32 * 17 + (Next(s) & 31));
  }
  return b;
}

// Seconds per Pillow conversion of the same pixels, by mode pair ("P>RGB", "RGBA>RGB",
// "RGB>L"); 0 when Pillow cannot be run.
double PillowSeconds(const std::string& what) {
  // The initialiser runs once per process, and a failure is cached too: the map then stays empty
  // and every lookup gives 0.
  static const std::map<std::string, double> results = [] {
    std::map<std::string, double> r;
    char path[] = "/tmp/tn_convert_benchXXXXXX";
    // Reserves a unique name; the pixel files add the depth to it, as in base + "24".
    const int fd = mkstemp(path);
    if (fd < 0) return r;
    close(fd);
    const std::string base = path;
    bool ok = true;
    for (int bpp : {8, 24, 32}) {
      TovanicBitmap* b = MakePicture(bpp);
      if (b == nullptr) return r;
      FILE* f = fopen((base + std::to_string(bpp)).c_str(), "wb");
      ok = ok && f != nullptr;
      if (f != nullptr) {
        // The palette's 256 * 4 = 1024 bytes come first, which is where the script splits the
        // 8-bit file. Rows follow without padding, because the script reshapes the data by width
        // alone.
        if (bpp == 8) ok = ok && fwrite(b->palette, 4, 256, f) == 256;
        for (int y = 0; y < kHeight && ok; ++y)
          ok = fwrite(TOVANIC_GetScanLineTopDown(b, y), 1, kWidth * bpp / 8, f) ==
               static_cast<size_t>(kWidth * bpp / 8);
        fclose(f);
      }
      TOVANIC_Unload(b);
    }
    if (ok) {
      const std::string script =
          "import sys, time, numpy as np\n"
          "from PIL import Image\n"
          "w, h, base = " + std::to_string(kWidth) + ", " + std::to_string(kHeight) + ", sys.argv[1]\n"
          "def best(img, mode):\n"
          "    t0 = 1e9\n"
          "    for _ in range(5):\n"
          "        t = time.perf_counter(); img.convert(mode); t0 = min(t0, time.perf_counter() - t)\n"
          "    return t0\n"
          "p = np.fromfile(base + '8', dtype=np.uint8)\n"
          "pal = p[:1024].reshape(256, 4)[:, [2, 1, 0]].reshape(-1)\n"
          "im8 = Image.frombytes('P', (w, h), p[1024:].tobytes()); im8.putpalette(pal.tobytes())\n"
          "rgb = np.fromfile(base + '24', dtype=np.uint8).reshape(h, w, 3)[:, :, ::-1].copy()\n"
          "rgba = np.fromfile(base + '32', dtype=np.uint8).reshape(h, w, 4)[:, :, [2, 1, 0, 3]].copy()\n"
          "print('P>RGB', best(im8, 'RGB'))\n"
          "print('RGBA>RGB', best(Image.fromarray(rgba, 'RGBA'), 'RGB'))\n"
          "print('RGB>L', best(Image.fromarray(rgb, 'RGB'), 'L'))\n";
      // The script sits inside shell double quotes, so it must contain no double quote, dollar
      // sign, backtick or backslash of its own.
      const std::string command = "/usr/bin/python3 -c \"" + script + "\" " + base;
      if (FILE* pipe = popen(command.c_str(), "r")) {
        // The %31s below leaves one byte for the terminator. If Python or Pillow fails to start,
        // nothing parses and no entry is added.
        char name[32];
        double seconds;
        while (fscanf(pipe, "%31s %lf", name, &seconds) == 2) r[name] = seconds;
        pclose(pipe);
      }
    }
    for (const char* suffix : {"", "8", "24", "32"}) unlink((base + suffix).c_str());
    return r;
  }();
  const auto it = results.find(what);
  return it == results.end() ? 0.0 : it->second;
}

void Run(benchmark::State& state, int bpp, bool to24, const char* peer) {
  TovanicBitmap* source = MakePicture(bpp);
  if (source == nullptr) {
    state.SkipWithError("no memory for the picture");
    return;
  }
  if (bpp == 32) TOVANIC_SetBackgroundColor(source, nullptr);  // composed over black
  // Called before the loop, so the Python run never falls inside the measured time.
  const double peerSeconds = PillowSeconds(peer);
  double best = 1e9;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    TovanicBitmap* result = to24 ? TOVANIC_ConvertTo24Bits(source) : TOVANIC_ConvertTo8Bits(source);
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(result);
    // Released after t1, so `best` leaves out the cost of freeing, while the benchmark's own time
    // includes it.
    TOVANIC_Unload(result);
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  TOVANIC_Unload(source);
  // 24 million pixels in a best time of 0.012 s give 2000.
  state.counters["megapixels_per_s"] = kWidth * double(kHeight) / best / 1e6;
  // Without a Pillow figure the counter is left out, so a missing peer can't be read as a ratio of
  // zero.
  if (peerSeconds > 0) state.counters["pillow_ratio"] = best / peerSeconds;
}

// The last argument must match a name the Python script prints, or the lookup finds nothing.
void BM_ConvertTo24Bits_FromPalette(benchmark::State& state) { Run(state, 8, true, "P>RGB"); }
void BM_ConvertTo24Bits_From32Straight(benchmark::State& state) { Run(state, 32, true, "RGBA>RGB"); }
void BM_ConvertTo8Bits_From24(benchmark::State& state) { Run(state, 24, false, "RGB>L"); }

// Five iterations equal the five rounds of the script's best(), so each side takes its minimum
// from the same number of tries.
BENCHMARK(BM_ConvertTo24Bits_FromPalette)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ConvertTo24Bits_From32Straight)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ConvertTo8Bits_From24)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
