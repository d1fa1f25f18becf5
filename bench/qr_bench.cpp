// bench-library: tnbarcode2d
// QR Code reading against zxing-cpp and zbar, linked and run single-threaded in the same
// process on the same pixels (ours from the 1-bit DibSource, the peers from its grey copy).
// BM_ScanQR: a set of zint symbols (clean, rotated by a right angle and by odd angles,
// mirrored, noisy; 2 px per module) generated at start into a temporary folder; counters:
// decode rate of each reader, milliseconds per image and our time / the peer's
// ("zxing_ratio", "zbar_ratio"; below 1: faster). BM_ScanQRTextPage/<MP>: 300-dpi text pages
// of 1, 4, 16 and 64 million pixels holding one QR and one Code 128 symbol (the tests'
// generator); counters: whether each reader found the QR value, milliseconds per page and per
// million pixels, and "ratio" = ours / zxing-cpp's.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "barcode/2d/qr/TnBarcodeQrReader.h"
#include "tests/barcode/2d/qr/qr_text_pages.h"
#include "bench/barcode_bench_support.h"

// zbar's C header first: zxing-cpp's headers define macros named like its C++ classes.
#ifdef TN_BENCH_HAVE_ZBAR
#include <zbar.h>
using namespace zbar;  // the C++ form of the header wraps the C API
#endif
#ifdef TN_BENCH_HAVE_ZXING
// Must be defined before the ZXing headers: it makes Result::text() return a UTF-8 std::string,
// which ZxingTexts stores and Holds compares with the sample's text.
#define ZX_USE_UTF8 1
#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>
#endif

namespace {

// The pristine DibSource (every scan works on a copy), the peers' grey pixels and the text.
struct Sample : benchsupport::PbmPicture {
  std::string text;
};

using benchsupport::ThreadSeconds;

std::string Quote(const std::string& s) { return "'" + s + "'"; }

bool Run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// The static lambda builds the set on the first call and later calls return the same vector. It is
// empty when the temporary folder cannot be made or when no image could be produced, and BM_ScanQR
// then skips.
const std::vector<Sample>& Samples() {
  static std::vector<Sample> samples = [] {
    std::vector<Sample> out;
    char tmpl[] = "/tmp/tn_qr_bench_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return out;
    const std::string dir = tmpl;
    // White fills the corners that an odd-angle rotation opens, and the threshold turns the grey
    // edge pixels of the rotation back into black or white. Fixed seeds keep the noise the same
    // from run to run. With eight versions, the set has at most 8 x 8 = 64 images.
    const char* const treatments[] = {
        "",
        "-rotate 90",
        "-rotate 180",
        "-flop",
        "-background white -rotate 11 -threshold 50%",
        "-background white -rotate 33 -threshold 50%",
        "-seed 3 -attenuate 0.1 +noise Impulse -threshold 50%",
        "-seed 5 -attenuate 0.2 +noise Impulse -threshold 50%",
    };
    const int versions[] = {1, 2, 4, 7, 10, 15, 25, 40};
    int index = 0;
    for (int v : versions) {
      for (const char* t : treatments) {
        // Text and file name share one index, which also advances for images that are skipped
        // later, so each text is unique. The first image of version 2, for example, reads "QR
        // bench 8 v2".
        const std::string text = "QR bench " + std::to_string(index) + " v" + std::to_string(v);
        const std::string base = dir + "/s" + std::to_string(index++);
        // A symbol that zint or ImageMagick cannot make is left out instead of ending the run. The
        // rates are then taken over the images that exist, so compare the "images" counter before
        // comparing two runs.
        if (!Run("zint -b 58 --quietzones --scale=1 --vers=" + std::to_string(v) + " --filetype=BMP -o " +
                 Quote(base + ".bmp") + " -d " + Quote(text) + " >/dev/null 2>&1"))
          continue;
        if (!Run(std::string("convert-im6.q16 ") + Quote(base + ".bmp") + " " + t + " -monochrome " +
                 Quote(base + ".pbm") + " >/dev/null 2>&1"))
          continue;
        Sample s;
        s.text = text;
        if (benchsupport::LoadPbm(base + ".pbm", s)) out.push_back(std::move(s));
        std::remove((base + ".bmp").c_str());
        std::remove((base + ".pbm").c_str());
      }
    }
    rmdir(dir.c_str());
    return out;
  }();
  return samples;
}

// Returns true when at least one decoded value equals the sample's text exactly; further symbols
// do not count against the reader, and a non-zero scan status counts as a miss. BM_ScanQR times
// the whole call, so our figure includes copying the DIB and reading the results back.
bool OursDecodes(const Sample& s, void* scanner) {
  std::vector<uint8_t> copy = s.dib;
  TNBARCODEQRREADER_SetDibSource(scanner, reinterpret_cast<DibSource*>(copy.data()));
  if (TNBARCODEQRREADER_ScanQR(scanner, 0, 0) != 0) return false;
  for (uint32_t i = 0; i < TNBARCODEQRREADER_GetBarcodeCount(scanner); ++i) {
    tagSC_QR_BARCODE* r = TNBARCODEQRREADER_GetBarcode(scanner, i);
    // The value is built from pointer and length, so it does not depend on a terminating zero.
    const std::string v(reinterpret_cast<const char*>(TNBARCODEQRREADER_GetBarcodeValue(r)),
                        static_cast<size_t>(TNBARCODEQRREADER_GetBarcodeLen(r)));
    if (v == s.text) return true;
  }
  return false;
}

#ifdef TN_BENCH_HAVE_ZXING
std::vector<std::string> ZxingTexts(const uint8_t* grey, int width, int height) {
  ZXing::DecodeHints hints;
  // Restricted to QR Code so that the peer spends no time looking for other symbologies.
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  const ZXing::ImageView view(grey, width, height, ZXing::ImageFormat::Lum);
  std::vector<std::string> texts;
  for (const ZXing::Result& r : ZXing::ReadBarcodes(view, hints)) texts.push_back(r.text());
  return texts;
}
#endif

#ifdef TN_BENCH_HAVE_ZBAR
std::vector<std::string> ZbarTexts(zbar_image_scanner_t* scanner, const uint8_t* grey, int width, int height) {
  zbar_image_t* image = zbar_image_create();
  zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(image, static_cast<unsigned>(width), static_cast<unsigned>(height));
  // The null clean-up handler leaves the grey pixels with the caller, so destroying the image does
  // not free them. They have to stay valid until the scan is done.
  zbar_image_set_data(image, grey, static_cast<unsigned long>(width) * height, nullptr);
  zbar_scan_image(scanner, image);
  std::vector<std::string> texts;
  // The symbols and their strings belong to the image, so the texts are copied into the vector
  // before the image is destroyed.
  for (const zbar_symbol_t* s = zbar_image_first_symbol(image); s != nullptr; s = zbar_symbol_next(s))
    texts.push_back(zbar_symbol_get_data(s));
  zbar_image_destroy(image);
  return texts;
}
#endif

bool Holds(const std::vector<std::string>& texts, const std::string& text) {
  for (const std::string& t : texts)
    if (t == text) return true;
  return false;
}

// The start value must come from ThreadSeconds, as the result is a difference on that clock.
double Seconds(double start) { return ThreadSeconds() - start; }

// Passes each sample to our reader and then to the peers that were built in, with a separate clock
// reading around each call. The time column of the benchmark covers all readers together, so only
// the counters compare them.
void BM_ScanQR(benchmark::State& state) {
  const std::vector<Sample>& samples = Samples();
  if (samples.empty()) {
    state.SkipWithError("no images (zint or ImageMagick missing)");
    return;
  }
  void* scanner = TNBARCODEQRREADER_NewBarScanner();
#ifdef TN_BENCH_HAVE_ZBAR
  zbar_image_scanner_t* zbar = zbar_image_scanner_create();
  // ZBAR_NONE addresses all symbologies, so this turns everything off and the next call turns QR
  // back on. In the reverse order QR would be off too.
  zbar_image_scanner_set_config(zbar, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
  zbar_image_scanner_set_config(zbar, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
#endif
  int decoded = 0, zxingDecoded = 0, zbarDecoded = 0;
  double seconds = 0, zxingSeconds = 0, zbarSeconds = 0;
  for (auto _ : state) {
    // The decode counts restart with each pass while the seconds add up over all passes. That is
    // why the rates below divide by the number of images and the times by images x passes: 64
    // images in 3 passes give 192 runs.
    decoded = zxingDecoded = zbarDecoded = 0;
    for (const Sample& s : samples) {
      double start = ThreadSeconds();
      decoded += OursDecodes(s, scanner) ? 1 : 0;
      seconds += Seconds(start);
#ifdef TN_BENCH_HAVE_ZXING
      start = ThreadSeconds();
      zxingDecoded += Holds(ZxingTexts(s.grey.data(), s.width, s.height), s.text) ? 1 : 0;
      zxingSeconds += Seconds(start);
#endif
#ifdef TN_BENCH_HAVE_ZBAR
      start = ThreadSeconds();
      zbarDecoded += Holds(ZbarTexts(zbar, s.grey.data(), s.width, s.height), s.text) ? 1 : 0;
      zbarSeconds += Seconds(start);
#endif
    }
  }
  TNBARCODEQRREADER_FreeQRScanner(scanner);
  const double n = static_cast<double>(samples.size());
  const double runs = static_cast<double>(state.iterations()) * n;
  state.counters["images"] = n;
  state.counters["rate"] = decoded / n;
  state.counters["ms_per_image"] = seconds * 1000.0 / runs;
#ifdef TN_BENCH_HAVE_ZXING
  state.counters["zxing_rate"] = zxingDecoded / n;
  state.counters["zxing_ms_per_image"] = zxingSeconds * 1000.0 / runs;
  state.counters["zxing_ratio"] = zxingSeconds > 0 ? seconds / zxingSeconds : 0;
#endif
#ifdef TN_BENCH_HAVE_ZBAR
  zbar_image_scanner_destroy(zbar);
  state.counters["zbar_rate"] = zbarDecoded / n;
  state.counters["zbar_ms_per_image"] = zbarSeconds * 1000.0 / runs;
  state.counters["zbar_ratio"] = zbarSeconds > 0 ? seconds / zbarSeconds : 0;
#endif
}
BENCHMARK(BM_ScanQR)->Unit(benchmark::kMillisecond)->Iterations(3);

// Makes the page material once and keeps it until the process ends; a null result is remembered
// too, so a failure is not retried for the next page size. The folder is removed right after Make,
// on success and on failure, so the assets must not need its files afterwards.
const qrpages::Assets* PageAssets() {
  static const qrpages::Assets* assets = []() -> const qrpages::Assets* {
    char tmpl[] = "/tmp/tn_qr_pages_bench_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return nullptr;
    auto* a = new qrpages::Assets;
    const bool ok = a->Make(tmpl);
    Run(std::string("rm -rf ") + Quote(tmpl));
    if (!ok) {
      delete a;
      return nullptr;
    }
    return a;
  }();
  return assets;
}

// Builds one page for the requested size, then scans it with both readers in every pass. The null
// test has to come first in the condition, since MakePage takes the assets by reference.
void BM_ScanQRTextPage(benchmark::State& state) {
  const qrpages::Assets* assets = PageAssets();
  qrpages::Page page;
  if (assets == nullptr || !qrpages::MakePage(*assets, static_cast<double>(state.range(0)), page)) {
    state.SkipWithError("no page (zint, ImageMagick or the DejaVu font missing)");
    return;
  }
  void* scanner = TNBARCODEQRREADER_NewBarScanner();
  std::vector<uint8_t> copy;
  bool found = false, zxingFound = false;
  double seconds = 0, zxingSeconds = 0;
  for (auto _ : state) {
    // Copied before the clock starts, so unlike in BM_ScanQR the copy is not part of our time.
    // From the second pass on the vector reuses its memory.
    copy = page.dib;
    TNBARCODEQRREADER_SetDibSource(scanner, reinterpret_cast<DibSource*>(copy.data()));
    double start = ThreadSeconds();
    const int status = TNBARCODEQRREADER_ScanQR(scanner, 0, 0);
    seconds += Seconds(start);
    found = false;
    // The status is part of the loop condition, so after a failed scan no results are read and
    // "found" stays false. Like the counts in BM_ScanQR, "found" tells the outcome of the last
    // pass only.
    for (uint32_t i = 0; status == 0 && i < TNBARCODEQRREADER_GetBarcodeCount(scanner); ++i) {
      tagSC_QR_BARCODE* r = TNBARCODEQRREADER_GetBarcode(scanner, i);
      found = found || std::string(reinterpret_cast<const char*>(TNBARCODEQRREADER_GetBarcodeValue(r)),
                                   static_cast<size_t>(TNBARCODEQRREADER_GetBarcodeLen(r))) == assets->qrText;
    }
#ifdef TN_BENCH_HAVE_ZXING
    start = ThreadSeconds();
    zxingFound = Holds(ZxingTexts(page.grey.pixels.data(), page.width, page.height), assets->qrText);
    zxingSeconds += Seconds(start);
#endif
  }
  TNBARCODEQRREADER_FreeQRScanner(scanner);
  const double runs = static_cast<double>(state.iterations());
  // Taken from the real page dimensions, not from the requested size, so rounding in the page
  // generator does not distort the time per million pixels.
  const double mp = static_cast<double>(page.width) * page.height / 1e6;
  state.counters["found"] = found ? 1 : 0;
  state.counters["ms"] = seconds * 1000.0 / runs;
  state.counters["ms_per_mp"] = seconds * 1000.0 / runs / mp;
#ifdef TN_BENCH_HAVE_ZXING
  state.counters["zxing_found"] = zxingFound ? 1 : 0;
  state.counters["zxing_ms"] = zxingSeconds * 1000.0 / runs;
  state.counters["ratio"] = zxingSeconds > 0 ? seconds / zxingSeconds : 0;
#endif
}
// More runs of the small pages, whose times vary more with the load of the machine.
BENCHMARK(BM_ScanQRTextPage)->Arg(1)->Arg(4)->ArgName("MP")->Unit(benchmark::kMillisecond)->Iterations(20);
// Three passes are enough here, because a long scan varies less in proportion.
BENCHMARK(BM_ScanQRTextPage)->Arg(16)->Arg(64)->ArgName("MP")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
