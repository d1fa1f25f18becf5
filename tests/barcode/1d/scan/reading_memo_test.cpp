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

// The histogram retry on its own, with its repeated attempts decoded again or replayed: the
// same status and every field the decoders leave (type, direction, check, flags, runs, text)
// over corners slid across the bars and both widths, on damaged symbols of several kinds,
// with short unchecked readings refused and not.
TEST(LinearReadingMemo, HistogramRetriesAlike) {
  const Picture pictures[] = {
      {"matrix25_blurred", "-b 2 -d 1234567890 --scale=2", "-blur 0x1.2 -threshold 50%"},
      {"code39_short_gap", "-b 8 -d AB --scale=2", "-fill white -draw 'rectangle 70,0 73,400'"},
      {"itf_blots", "-b 3 -d 12345678 --scale=2",
       "-fill black -draw 'circle 80,60 86,66' -fill white -draw 'rectangle 110,0 112,400'"},
      {"code128_noisy", "-b 20 -d Hello128 --scale=2", "+noise Impulse -threshold 50%"},
  };
  uint64_t replays = 0;
  for (const Picture& p : pictures) {
    tntest::Dib dib = Make(p);
    DibSourceHeader page;
    ASSERT_TRUE(IsUsableDibSource(static_cast<const DibSource*>(dib.data()), &page));
    const CImageCreator creator(static_cast<const DibSource*>(dib.data()), page);
    std::unique_ptr<CImage> image(creator.CreateSourceImage());
    const float w = static_cast<float>(image->m_iWidth), h = static_cast<float>(image->m_iHeight);
    for (uint8_t reject = 0; reject < 2; ++reject) {
      c1DBarcodeScanner scanner;
      scanner.InitBarcodeScanner(image->m_iWidth, image->m_iHeight, 1.0f, 1.0f, 0, 0, false, 999, true);
      scanner.performance = 1;
      scanner.rejectShortUnchecked = reject;
      for (int shift = -12; shift <= 12; shift += 3) {
        for (const float factor : {1.0f, 2.0f}) {
          std::string outcome[2];
          for (int reuse = 0; reuse < 2; ++reuse) {
            CBarcodeReader reader;
            if (reuse) reader.readings.Start(*image);
            cBarcode b;
            b.directions = 1 | 2;
            b.position.x1 = 36.0f + shift, b.position.y1 = 30.0f;
            b.position.x2 = w - 36.0f + shift, b.position.y2 = 30.0f + 0.5f * shift;
            b.position.x3 = w - 36.0f, b.position.y3 = h - 30.0f;
            b.position.x4 = 36.0f, b.position.y4 = h - 30.0f - 0.5f * shift;
            const int status = reader.DecodeUsingHistogram(*image, scanner, b, factor);
            if (reuse) replays += reader.readings.Replays();
            outcome[reuse] = std::to_string(status) + " " + std::to_string(b.type) + " " +
                             std::to_string(b.reversed) + " " + std::to_string(b.checked) + " " +
                             std::to_string(b.flags) + " " + std::to_string(b.polarity) + " [" +
                             std::string(b.runs.digits ? b.runs.digits : "", b.runs.digits ? b.runs.count : 0) +
                             "] " + b.result.GetText();
            reader.readings.Stop();
          }
          EXPECT_EQ(outcome[0], outcome[1]) << p.name << " shift " << shift << " factor " << factor
                                            << " reject " << int(reject);
        }
      }
    }
  }
  EXPECT_GT(replays, 0u);
}

}  // namespace
