// Readings replayed for repeated detections: a scan, and each kind of detection pass on its
// own, give the same status, results (every byte of every record) and final page whether
// the detections that repeat an earlier reading are read again or replayed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "barcode/1d/CImageCreator.h"
#include "barcode/1d/CProcessMonitor.h"
#include "barcode/1d/CScanBarcodes.h"
#include "barcode/1d/DibSourceCheck.h"
#include "barcode/1d/c1DBarcodeScanner.h"
#include "barcode/1d/detector/CBarcodeDetector.h"
#include "barcode/1d/reader/CBarcodeReader.h"
#include "scan_support.h"

namespace {

using namespace tnbc;

// zint's symbol (with its human-readable text) on a white border, turned, optionally
// blurred and thresholded, and damaged by a white gap or black blots.
struct Picture {
  const char* name;
  const char* zint;
  const char* convert;
};

const Picture kPictures[] = {
    // Matrix 2 of 5 drawn with four-module start and stop bars: stored corrupted only, after
    // many detections of the same bars.
    {"matrix25_turned", "-b 2 -d 1234567890 --scale=1.5", "-rotate 7"},
    {"matrix25_upright_blurred", "-b 2 -d 1234567890 --scale=2", "-rotate 0 -blur 0x1.2 -threshold 50%"},
    {"code128_turned", "-b 20 -d Hello128 --scale=1", "-rotate -7"},
    {"itf_gap", "-b 3 -d 12345678 --scale=1", "-rotate 20 -fill white -draw 'rectangle 120,0 128,200'"},
    {"code39_blots", "-b 8 -d CODE39X --scale=1.5",
     "-rotate 90 -fill black -draw 'circle 80,60 84,64' -draw 'circle 50,100 53,103'"},
    {"ean13_blurred", "-b 13 -d 590123412345 --scale=1", "-rotate -7 -blur 0x1.5 -threshold 45%"},
};

tntest::Dib Make(const Picture& p) {
  const std::string bmp = tntest::dib_detail::NextTempBmp();
  EXPECT_EQ(tntest::Run("zint --filetype=BMP -o " + tntest::Quote(bmp) + " " + p.zint + " >/dev/null 2>&1"), 0);
  tntest::Dib dib;
  EXPECT_TRUE(tntest::DibFromConvert(tntest::Quote(bmp) +
                                         " -bordercolor white -border 40 -background white " + p.convert,
                                     &dib))
      << p.name;
  return dib;
}

std::string Records(const c1DBarcodeScanner& s) {
  std::string out = std::to_string(s.validCount) + "/" + std::to_string(s.corruptedCount) + ":";
  out.append(reinterpret_cast<const char*>(s.results), sizeof(BARCODE) * static_cast<size_t>(s.validCount));
  out.append(reinterpret_cast<const char*>(s.corrupted), sizeof(BARCODE) * static_cast<size_t>(s.corruptedCount));
  return out;
}

struct Options {
  uint8_t performance;
  bool noisy, retry;
  int32_t maxResults;
};

TEST(LinearReadingMemo, ScansAlike) {
  const Options options[] = {{0, false, true, 999}, {1, false, true, 999}, {1, true, true, 999}, {1, false, false, 1}};
  for (const Picture& p : kPictures) {
    tntest::Dib dib = Make(p);
    for (const Options& o : options) {
      std::string records[2];
      int32_t status[2];
      for (int reuse = 0; reuse < 2; ++reuse) {
        std::vector<uint8_t> copy = dib.bytes;
        c1DBarcodeScanner scanner;
        scanner.performance = o.performance;
        scanner.reuseReadings = reuse != 0;
        scanner.dibSource = reinterpret_cast<DibSource*>(copy.data());
        status[reuse] = CScanBarcodes::ScanBar(&scanner, o.noisy, o.retry, o.maxResults, 0, 0, 1.0f, 1.0f, 0.0);
        records[reuse] = Records(scanner);
        EXPECT_EQ(copy, dib.bytes) << p.name;
      }
      const std::string what = std::string(p.name) + " performance " + std::to_string(o.performance) +
                               (o.noisy ? " noisy" : "") + " max " + std::to_string(o.maxResults);
      EXPECT_EQ(status[0], status[1]) << what;
      EXPECT_TRUE(records[0] == records[1]) << what;
    }
  }
}

// The passes of a scan on their own (first, improved, slow; each after putting back the
// areas the one before stored as corrupted): results, the page and the pass status alike;
// the later passes, which meet the same barcodes most often, replay readings.
TEST(LinearReadingMemo, PassesAlike) {
  enum Kind { kFirst, kImproved, kSlow };
  uint64_t replays = 0;
  for (const Picture& p : kPictures) {
    tntest::Dib dib = Make(p);
    DibSourceHeader page;
    ASSERT_TRUE(IsUsableDibSource(static_cast<const DibSource*>(dib.data()), &page));
    const CImageCreator creator(static_cast<const DibSource*>(dib.data()), page);
    std::unique_ptr<CImage> image[2];
    c1DBarcodeScanner scanner[2];
    for (int reuse = 0; reuse < 2; ++reuse) {
      image[reuse].reset(creator.CreateSourceImage());
      scanner[reuse].reuseReadings = reuse != 0;
    }
    for (const Kind kind : {kFirst, kImproved, kSlow}) {
      const std::string what = std::string(p.name) + " pass " + std::to_string(kind);
      int32_t status[2];
      for (int reuse = 0; reuse < 2; ++reuse) {
        CImage& im = *image[reuse];
        c1DBarcodeScanner& s = scanner[reuse];
        if (kind != kFirst) {
          creator.AddBarcodes(im, CCorruptedBarcodesList(s));
          s.corruptedCount = 0;
        }
        if (kind == kImproved) CImageCreator::ImproveImage(im, false);
        s.InitBarcodeScanner(im.m_iWidth, im.m_iHeight, 1.0f, 1.0f, 0, 0, kind == kSlow,
                             kind == kFirst ? 999 : 0, kind == kFirst);
        CProcessMonitor monitor(0.0);
        auto reader = std::make_unique<CBarcodeReader>();
        status[reuse] = CBarcodeDetector::FindBarcodesInRoi(s, im, *reader, monitor);
        if (reuse) replays += reader->readings.Replays();
        EXPECT_FALSE(reader->readings.Active());
      }
      EXPECT_EQ(status[0], status[1]) << what;
      EXPECT_TRUE(Records(scanner[0]) == Records(scanner[1])) << what;
      const CImage &a = *image[0], &b = *image[1];
      EXPECT_EQ(0, std::memcmp(a.m_pData, b.m_pData, static_cast<size_t>(a.m_iStride) * a.m_iHeight)) << what;
    }
  }
  EXPECT_GT(replays, 0u);
}

}  // namespace
