// bench-library: tnbarcode1d
// Segmentation of a 300-dpi A4 text page (2480 x 3508) into 8-connected blobs with
// CImageSegmentation::GetImageSegments, with and without contours and profiles. The page is
// typeset by ImageMagick with a DejaVu font when both are present, otherwise a page of
// synthetic word-like blobs is used. When Leptonica is installed (liblept.so.5, opened at
// run time), pixConnComp labels the same page in the same run as a reference; the counter
// "leptonica_ratio" is our time / Leptonica's time. A page of random specks measures the
// worst case of many small blobs. The MaxiCode sets (zint symbols at 8 to 10 pixels per module,
// and blurred, noisy ones at 4 to 6) are segmented as the MaxiCode reader segments a picture:
// the dark rings (fill 0.15 to 0.9, 6 pixels to half the picture, contours counted), the
// light rings on the inverted picture, and the module boxes (fill 0.5 to 1).
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "barcode/common/CImage.h"
#include "barcode/common/CImageSegmentation.h"
#include "barcode/common/cBlobList.h"
#include "bench/barcode_bench_support.h"

namespace {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

const char* const kWords[] = {"lorem",  "ipsum",   "dolor",   "sit",    "amet",    "consectetur", "adipiscing",
                              "elit",   "sed",     "eiusmod", "tempor", "magna",   "aliqua",      "veniam",
                              "quis",   "nostrud", "laboris", "nisi",   "aliquip", "commodo"};

// Reads a binary PBM (P4) into the image; 1 bits are black.
bool ReadPbm(const std::string& path, tnbc::CImage& image) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0;
  in >> magic >> w >> h;
  // Skips the single whitespace byte after the height, since the raster starts right behind it.
  in.get();
  if (!in || magic != "P4" || w != image.m_iWidth || h != image.m_iHeight) return false;
  const size_t rowBytes = (static_cast<size_t>(w) + 7) / 8;
  std::vector<unsigned char> row(rowBytes);
  for (int y = 0; y < h; ++y) {
    if (!in.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(rowBytes))) return false;
    unsigned char* dst = image.RowAddress(y);
    // PBM uses 1 for black and CImage uses 0, so each byte is complemented: 0xF0 becomes 0x0F. A
    // later short read returns false with the earlier rows already written.
    for (size_t b = 0; b < rowBytes; ++b) dst[b] = static_cast<unsigned char>(~row[b]);
  }
  return true;
}

// Builds one long ImageMagick command with an -annotate per text line, runs it and reads the
// bitonal result back. Returns false when the font, the command or the PBM fails, and Page then
// falls back to SyntheticPage.
bool TypesetPage(tnbc::CImage& image) {
  if (std::FILE* f = std::fopen(kFont, "rb")) {
    std::fclose(f);
  } else {
    return false;
  }
  uint64_t state = 7;
  std::string command = "convert-im6.q16 -size 2480x3508 xc:white -density 300 -font " + std::string(kFont) +
                        " -pointsize 12 -fill black";
  // 12-point lines (50 pixels at 300 dpi) every 60 pixels from 1 inch down.
  for (int line = 0; line < 53; ++line) {
    std::string text;
    for (int w = 0; w < 11; ++w) {
      // A fixed seed and this linear congruential step give the same words on each run. The word
      // is picked from the high bits because the low bits of such a generator have short periods.
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      text += std::string(w ? " " : "") + kWords[(state >> 33) % (sizeof kWords / sizeof kWords[0])];
    }
    command += " -annotate +250+" + std::to_string(350 + 60 * line) + " '" + text + "'";
  }
  const std::string path = "/tmp/tn_segmentation_bench_page.pbm";
  command += " -threshold 50% " + path + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return false;
  const bool ok = ReadPbm(path, image);
  std::remove(path.c_str());
  return ok;
}

void SyntheticPage(tnbc::CImage& image) {
  // The fixed seed makes the page repeatable. It must not be zero, since the shifts and xors below
  // would then yield zero forever.
  uint64_t state = 12345;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  // The whole page is cleared first because a TypesetPage that failed partway through ReadPbm may
  // have left rows in it.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) image.SetPixel(x, y, false);
  // Lines of glyph-like blobs: 30 px high every 50 px, 1-inch margins.
  for (int line = 300; line + 30 < kHeight - 300; line += 50) {
    int x = 300;
    while (x < kWidth - 330) {
      // A blob is 8 to 25 pixels wide and 18 to 29 high, standing on the line's bottom. It has a
      // 3-pixel stroke at each side, joined by 3-pixel bars at offsets 0, 9, 18 and 27 from the
      // line's top. Even a height of 18 (offsets 12 to 29) takes in two bars, so the blob stays in
      // one piece.
      const int w = 8 + static_cast<int>(next() % 18), h = 18 + static_cast<int>(next() % 12);
      for (int y = line + 30 - h; y < line + 30; ++y)
        for (int i = x; i < x + w; ++i)
          if ((i - x) < 3 || (i - x) > w - 4 || (y - line) % 9 < 3) image.SetPixel(i, y, true);
      // The gap is at least 3 white pixels, so neighbours do not merge under 8-connectivity. About
      // one gap in seven is 20 wider, like a space between words.
      x += w + 3 + static_cast<int>(next() % 6) + (next() % 7 == 0 ? 20 : 0);
    }
  }
}

// Built on the first call and kept for the life of the process, so repeated calls share one page
// and the slow typesetting is done once.
tnbc::CImage& Page() {
  static tnbc::CImage* page = [] {
    auto* image = new tnbc::CImage(kWidth, kHeight, false);
    if (!TypesetPage(*image)) SyntheticPage(*image);
    return image;
  }();
  return *page;
}

// A scan full of specks: 10 % black pixels at random, hundreds of thousands of blobs.
tnbc::CImage& SpeckledPage() {
  static tnbc::CImage* page = [] {
    auto* image = new tnbc::CImage(kWidth, kHeight, false);
    uint64_t state = 99;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        image->SetPixel(x, y, state % 10 == 0);
      }
    return image;
  }();
  return *page;
}

// The few Leptonica calls used, looked up at run time.
struct Leptonica {
  using PixCreate = void* (*)(int, int, int);
  using PixGetData = uint32_t* (*)(void*);
  using PixGetWpl = int (*)(void*);
  using PixConnComp = void* (*)(void*, void**, int);
  using BoxaGetCount = int (*)(void*);
  using Destroy = void (*)(void**);

  // After a failed Load some of these may be set and others null, so they may be used only when
  // Load returned true.
  void* handle = nullptr;
  PixCreate pixCreate = nullptr;
  PixGetData pixGetData = nullptr;
  PixGetWpl pixGetWpl = nullptr;
  PixConnComp pixConnComp = nullptr;
  BoxaGetCount boxaGetCount = nullptr;
  Destroy boxaDestroy = nullptr;
  Destroy pixDestroy = nullptr;
  void* pix = nullptr;

  // Resolves the functions, then copies the page into a 1-bpp pix that is kept for the later
  // pixConnComp calls. The conversion is done once here and stays out of the timing.
  bool Load(const tnbc::CImage& page) {
    handle = dlopen("liblept.so.5", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return false;
    pixCreate = reinterpret_cast<PixCreate>(dlsym(handle, "pixCreate"));
    pixGetData = reinterpret_cast<PixGetData>(dlsym(handle, "pixGetData"));
    pixGetWpl = reinterpret_cast<PixGetWpl>(dlsym(handle, "pixGetWpl"));
    pixConnComp = reinterpret_cast<PixConnComp>(dlsym(handle, "pixConnComp"));
    boxaGetCount = reinterpret_cast<BoxaGetCount>(dlsym(handle, "boxaGetCount"));
    boxaDestroy = reinterpret_cast<Destroy>(dlsym(handle, "boxaDestroy"));
    pixDestroy = reinterpret_cast<Destroy>(dlsym(handle, "pixDestroy"));
    if (!pixCreate || !pixGetData || !pixGetWpl || !pixConnComp || !boxaGetCount || !boxaDestroy || !pixDestroy)
      return false;
    // 1 bpp, 1 = black; pixel 0 is the most significant bit of each 32-bit word.
    pix = pixCreate(kWidth, kHeight, 1);
    if (pix == nullptr) return false;
    uint32_t* data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < kHeight; ++y) {
      const unsigned char* row = page.RowAddress(y);
      for (int w = 0; w < wpl; ++w) {
        uint32_t word = 0;
        for (int b = 0; b < 4; ++b) {
          const int byte = 4 * w + b;
          // A pix row is padded to 32 bits: 2480 pixels need 310 bytes, but 78 words hold 312.
          // Bytes past the image's stride become 0, which is white here, and are not read from the
          // row.
          const unsigned char v = byte < page.m_iStride ? static_cast<unsigned char>(~row[byte]) : 0;
          // Byte 0 goes to bits 31 to 24 and byte 3 to bits 7 to 0. Composing the word by shifts
          // gives this order whatever the machine's endianness.
          word |= static_cast<uint32_t>(v) << (24 - 8 * b);
        }
        data[static_cast<size_t>(y) * wpl + w] = word;
      }
    }
    return true;
  }
};

int SegmentOnce(tnbc::CImage& page, bool profiles) {
  // The list is local, so its destruction falls inside the time that Segment measures.
  tnbc::cBlobList blobs;
  tnbc::SegmentationParameters params;
  params.computeProfiles = profiles;
  tnbc::CRoi roi{0, kWidth - 1, 0, kHeight - 1};
  tnbc::CImageSegmentation::GetImageSegments(blobs, page, params, roi);
  return static_cast<int>(blobs.m_uiCount);
}

// Times both labellings in turn inside each iteration, so that both totals cover the same number
// of passes and their ratio needs no scaling.
void Segment(benchmark::State& state, tnbc::CImage& page, Leptonica& leptonica, bool haveLeptonica) {
  const bool profiles = state.range(0) != 0;
  double ours = 0, theirs = 0;
  int blobs = 0, leptonicaBlobs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    blobs = SegmentOnce(page, profiles);
    const auto t1 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    if (haveLeptonica) {
      const auto t2 = std::chrono::steady_clock::now();
      void* boxa = leptonica.pixConnComp(leptonica.pix, nullptr, 8);
      const auto t3 = std::chrono::steady_clock::now();
      theirs += std::chrono::duration<double>(t3 - t2).count();
      // Counting and freeing the boxes come after t3, so they are not charged to Leptonica. A
      // count of -1 marks a failed call.
      leptonicaBlobs = boxa != nullptr ? leptonica.boxaGetCount(boxa) : -1;
      leptonica.boxaDestroy(&boxa);
    }
  }
  state.counters["blobs"] = blobs;
  // Uses the summed segmentation time, because the benchmark's own time also includes the
  // Leptonica calls.
  if (ours > 0) state.counters["pages_per_s"] = static_cast<double>(state.iterations()) / ours;
  if (haveLeptonica && theirs > 0) {
    state.counters["leptonica_blobs"] = leptonicaBlobs;
    state.counters["leptonica_ratio"] = ours / theirs;
  }
}

void BM_SegmentPage(benchmark::State& state) {
  // The benchmark library may call this function several times, for each argument and while it
  // settles the iteration count. The statics keep the handle and the pix from being set up again.
  static Leptonica leptonica;
  static const bool haveLeptonica = leptonica.Load(Page());
  Segment(state, Page(), leptonica, haveLeptonica);
}
BENCHMARK(BM_SegmentPage)->Arg(0)->Arg(1)->ArgName("profiles")->Unit(benchmark::kMillisecond);

void BM_SegmentSpeckledPage(benchmark::State& state) {
  static Leptonica leptonica;
  static const bool haveLeptonica = leptonica.Load(SpeckledPage());
  Segment(state, SpeckledPage(), leptonica, haveLeptonica);
}
BENCHMARK(BM_SegmentSpeckledPage)->Arg(0)->Arg(1)->ArgName("profiles")->Unit(benchmark::kMillisecond);

// The MaxiCode benchmark's pictures (same zint arguments), as owned images.
struct MaxiPicture {
  std::unique_ptr<tnbc::CImage> image;
  // Black and white are swapped here, so that light rings become dark blobs for the same
  // segmentation.
  std::unique_ptr<tnbc::CImage> inverted;
  double pitch = 0;  // pixels per module
};

// Makes up to 60 symbols in a temporary folder and loads them into memory. A picture whose
// conversion or loading fails is left out, and the result is empty if the folder cannot be made.
std::vector<MaxiPicture> MaxiCodePictures(double minScale, bool degraded) {
  std::vector<MaxiPicture> out;
  char folder[] = "/tmp/tn_seg_bench_mc_XXXXXX";
  if (mkdtemp(folder) == nullptr) return out;
  const std::string dir = folder;
  for (int i = 0; i < 60; ++i) {
    // Modes cycle through 2 to 5 and scales through three steps of 0.1, which makes 12
    // combinations, each used five times. A minScale of 0.8 gives 8, 9 and 10 pixels per module,
    // and 0.4 gives 4, 5 and 6.
    const int mode = 2 + i % 4;
    const double scale = minScale + 0.1 * (i % 3);
    std::string args = "-b 57 --mode=" + std::to_string(mode) + " --scale=" + std::to_string(scale);
    if (mode == 2 || mode == 3)
      args += " --primary=" + (mode == 2 ? std::to_string(10000 + 37 * i) : "AB" + std::to_string(1000 + i)) +
              std::to_string(100 + i) + std::to_string(200 + i);
    // Blur and noise grow with i % 3: picture 0 gets blur 0x0.5 and attenuate 0.2, picture 2 gets
    // 0x0.7 and 0.4. The seed is set per picture, so the noise is repeatable.
    const std::string damage = degraded ? " -seed " + std::to_string(i + 1) + " -blur 0x0." + std::to_string(5 + i % 3) +
                                              " -attenuate 0." + std::to_string(2 + i % 3) + " +noise Gaussian"
                                        : "";
    const std::string bmp = dir + "/m.bmp", pbm = dir + "/m.pbm";
    const std::string text = "Segmentation " + std::to_string(i * 7919) + " maxicode text";
    if (std::system(("zint " + args + " --filetype=BMP -o " + bmp + " -d '" + text + "' >/dev/null 2>&1").c_str()) < 0)
      continue;
    if (std::system(("convert-im6.q16 " + bmp + " -bordercolor white -border 10" + damage + " -threshold 50% " + pbm +
                     " >/dev/null 2>&1")
                        .c_str()) != 0)
      continue;
    benchsupport::PbmPicture p;
    if (!benchsupport::LoadPbm(pbm, p)) continue;
    MaxiPicture m;
    m.image = std::make_unique<tnbc::CImage>(p.width, p.height, false);
    m.inverted = std::make_unique<tnbc::CImage>(p.width, p.height, false);
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        const bool black = p.grey[static_cast<size_t>(y) * p.width + x] == 0;
        m.image->SetPixel(x, y, black);
        m.inverted->SetPixel(x, y, !black);
      }
    m.pitch = 10.0 * scale;
    out.push_back(std::move(m));
  }
  // The pictures are in memory by now, so the files can go before the timing starts.
  std::system(("rm -rf " + dir).c_str());
  return out;
}

// The reader's three segmentations of one picture; answers the blobs found.
int SegmentLikeMaxiCode(MaxiPicture& m) {
  int found = 0;
  for (tnbc::CImage* image : {m.image.get(), m.inverted.get()}) {
    tnbc::SegmentationParameters rings;
    rings.minFillRatio = 0.15;
    rings.maxFillRatio = 0.9;
    rings.minWidth = rings.minHeight = 6;
    rings.maxWidth = static_cast<uint32_t>(image->m_iWidth / 2);
    rings.maxHeight = static_cast<uint32_t>(image->m_iHeight / 2);
    tnbc::cBlobList blobs;
    tnbc::CImageSegmentation::GetImageSegments(blobs, *image, rings, image->m_roi);
    for (tnbc::cBlob* b = blobs.m_pHead; b != nullptr; b = b->m_pNext) {
      // Rings are about as wide as high, so contours are counted just for such blobs: 20 x 24
      // gives 0.83 and passes, 20 x 26 gives 0.77 and does not.
      const float ratio = static_cast<float>(b->GetWidth()) / static_cast<float>(b->GetHeight());
      if (ratio >= 0.8f && ratio <= 1.2f) tnbc::CImageSegmentation::CountContour(*image, *b);
    }
    found += static_cast<int>(blobs.m_uiCount);
  }
  tnbc::SegmentationParameters modules;
  modules.minFillRatio = 0.5;
  modules.maxFillRatio = 1.0;
  // A module box may measure from half to one and a half pitches per side: 4 to 12 pixels at a
  // pitch of 8. The casts drop fractions.
  modules.minWidth = static_cast<uint32_t>(m.pitch / 2);
  modules.maxWidth = static_cast<uint32_t>(m.pitch * 1.5);
  modules.minHeight = static_cast<uint32_t>(m.pitch / 2);
  modules.maxHeight = static_cast<uint32_t>(m.pitch * 1.5);
  tnbc::cBlobList blobs;
  tnbc::CImageSegmentation::GetImageSegments(blobs, *m.image, modules, m.image->m_roi);
  return found + static_cast<int>(blobs.m_uiCount);
}

void SegmentMaxiCodeSet(benchmark::State& state, std::vector<MaxiPicture>& set) {
  int blobs = 0;
  double seconds = 0;
  for (auto _ : state) {
    const double start = benchsupport::ThreadSeconds();
    // Reset per iteration, so the counter shows the blobs of one pass over the set and not a sum
    // that grows with the iterations.
    blobs = 0;
    for (MaxiPicture& m : set) blobs += SegmentLikeMaxiCode(m);
    seconds += benchsupport::ThreadSeconds() - start;
  }
  state.counters["pictures"] = static_cast<double>(set.size());
  state.counters["blobs"] = blobs;
  // An empty set would make the divisor zero. Otherwise 6 seconds for 10 passes over 60 pictures
  // give 1000 * 6 / 600 = 10 ms.
  if (!set.empty() && state.iterations() > 0)
    state.counters["ms_per_picture"] = 1000.0 * seconds / static_cast<double>(state.iterations() * set.size());
}

void BM_SegmentMaxiCode8To10PixelsPerModule(benchmark::State& state) {
  static std::vector<MaxiPicture> set = MaxiCodePictures(0.8, false);
  SegmentMaxiCodeSet(state, set);
}
BENCHMARK(BM_SegmentMaxiCode8To10PixelsPerModule)->Unit(benchmark::kMillisecond);

void BM_SegmentMaxiCodeDegraded(benchmark::State& state) {
  // The pictures are made once per process and before the timed loop, so the external tools do not
  // count in the result.
  static std::vector<MaxiPicture> set = MaxiCodePictures(0.4, true);
  SegmentMaxiCodeSet(state, set);
}
BENCHMARK(BM_SegmentMaxiCodeDegraded)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
