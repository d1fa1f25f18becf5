// Pictures on which a mutation run found wrong values reported with success, committed as
// 1-bit PNGs in misreads/ (a Code 128 crossed by lines, Code 128 symbols with white
// blotches, a turned EAN-13 with salt noise, a turned UPC-A whose right half was erased),
// whatever the options, every value the scan reports is one zbarimg reads on the same
// picture; with the performance bit and the retry of corrupted areas it reads all of them.
// The same for pictures of Interleaved 2 of 5 symbols beside neighbours ten or nine modules
// away, an IATA 2 of 5 once read as an Interleaved 2 of 5 and a Code 128 cut at its stop,
// against the values they were drawn from (some read without the performance bit too, some
// not at all).
// And zint's Matrix 2 of 5, which this reader does not decode, is stored as corrupted, not
// as a valid value. Turned zint symbols damaged at test time: a Code 128 with a few pixel
// rows shifted (whose traces read a wrong character that its check character refuses) and
// an Interleaved 2 of 5 with a band across one end (whose pieces hold a start or stop
// pattern without the quiet zone a symbol has) give their own value or none. Pictures of
// damaged symbols on which the reader, with every symbology on, once gave a piece of the
// symbol or another symbology (misreads/: a cut and a covered Code 39, a Code 128 with a
// black band across its end, the left half of an EAN-13, Interleaved 2 of 5 and ITF-14
// pieces, Code 128 and Code 39 symbols whose pieces beside a white band read as two
// Interleaved 2 of 5 digits, Interleaved 2 of 5 pieces read as shorter values or BCD Matrix,
// a turned Code 128 whose stop the page's edge cut), and zint's Code 39 and Code 128 with an
// end covered or cut off at many places, give their own value or none; Code 128 symbols
// whose stop lost runs to a stripe, the quiet zone after it clear, give their value, and
// zint's Interleaved 2 of 5 beside white stripes that leave gaps narrower than the standard
// quiet zone gives no piece of itself. zint's Interleaved 2 of 5 beside other symbols, a
// table rule or the page's edge 9 to 13 modules away keeps its value from 10 modules on and
// gives no other value. A symbol whose value the page's layout alone refuses leaves no
// corrupted area to the later passes, while damaged symbols whose readings are refused for
// marks or bars in a quiet zone, or as pieces, are still read by the retries; and a salted
// symbol that only the passes after the first read is read beside symbols so settled.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "scan_support.h"

namespace {

std::string Fixture(const std::string& name) {
  return std::string(TN_SOURCE_DIR) + "/tests/barcode/1d/scan/misreads/" + name;
}

// ScanBar with every symbology on, as a host scanning an unknown page.
scantest::Scan ScanEverySymbology(tntest::Dib& dib, uint8_t performance, bool retry) {
  scantest::Options o;
  o.performance = performance;
  o.retryCorrupted = retry;
  o.typeMask = -1;
  return scantest::RunScan(dib, o);
}

// Scans at both performance settings, with and without the retry of corrupted areas: every
// value given is one of `known`; from performance `mustReadFrom` on, with the retry, each of
// `mustRead` is given (and with `settled` no corrupted area is left).
void ExpectKnownValues(tntest::Dib& dib, const std::vector<std::string>& known,
                       int mustReadFrom, const std::vector<std::string>& mustRead,
                       bool settled = false) {
  for (uint8_t performance : {0, 1}) {
    for (bool retry : {false, true}) {
      SCOPED_TRACE("performance " + std::to_string(performance) + (retry ? ", retry" : ""));
      const scantest::Scan scan = ScanEverySymbology(dib, performance, retry);
      ASSERT_EQ(scan.status, 0);
      for (const BARCODE& b : scan.valid) {
        EXPECT_NE(std::find(known.begin(), known.end(), std::string(b.value)), known.end())
            << "type " << b.type << ": " << b.value;
      }
      if (performance < mustReadFrom || !retry) continue;
      const std::vector<std::string> ours = scantest::Values(scan.valid);
      for (const std::string& v : mustRead) {
        EXPECT_NE(std::find(ours.begin(), ours.end(), v), ours.end()) << v;
      }
      if (settled) {
        EXPECT_TRUE(scan.corrupted.empty()) << scan.corrupted.size();
      }
    }
  }
}

TEST(LinearScanMisreads, ValuesAreWhatZbarReads) {
  struct Case {
    const char* file;
    int mustReadFrom;    // from this performance on (with the retry) every value is read
    const char* values;  // the symbols' values ('|' between), from the data they were drawn
                         // from (zbarimg reads each); null: what zbarimg reads
  };
  const Case cases[] = {
      {"code128_lines.png", 1, nullptr},
      {"code128_blotches.png", 1, nullptr},
      {"ean13_turned_noise.png", 1, nullptr},
      {"upca_cut_turned.png", 1, nullptr},
      // Interleaved 2 of 5 symbols whose neighbour (another symbol, a table rule, the page's
      // edge) starts exactly ten modules away: once refused as pieces of longer symbols.
      {"i2of5_pair_gap_10_modules.png", 0, "8445|7759"},
      {"i2of5_page_edges_10_modules.png", 0, "33"},
      {"i2of5_code128_gap_10_modules.png", 0, "38|DNcAHUPxVUfz0"},
      {"i2of5_table_rule_10_modules.png", 0, "02"},
      {"code128_i2of5_gap_10_modules.png", 0, "4452|53271408"},
      {"code128_i2of5_ten_digits_gap_10_modules.png", 0, "9406226076|b-ddBBaKyR"},
      {"a4_i2of5_pairs_gap_10_modules.png", 0,
       "26018159|8301|6131860913|90996030824628|9482|9935|8190|378657975432|31948757491186|"
       "527601|955597971147|10497465075291|0342366712|6842684656|212233|7924|02685995|890786|"
       "6617603137|159010"},
      // Nine modules apart a value may be refused, but none given that is not a symbol's:
      // once BCD Matrix "348" from the bars of an Interleaved 2 of 5 beside a Code 39.
      {"i2of5_codabar_gap_9_modules.png", 2, "70111061143531|3$5119775"},
      {"a4_i2of5_pairs_gap_9_modules.png", 2,
       "26018159|8301|6131860913|90996030824628|9482|9935|8190|378657975432|31948757491186|"
       "527601|955597971147|10497465075291|0342366712|6842684656|212233|7924|02685995|890786|"
       "6617603137|159010"},
      {"code39_i2of5_gap_9_modules_bcd_piece.png", 2, "2584|E3MQ/B12"},
      // An IATA 2 of 5 turned by 49 degrees (neither zbarimg nor ZXingReader reads it) once
      // read as the Interleaved 2 of 5 "655203625031": its one space width split in two.
      {"iata25_turned_read_as_i2of5.png", 2, "650653"},
      // A Code 128 whose final bar lost a module at the page's edge: no whole stop there, no
      // value (and no other).
      {"code128_thin_stop_at_page_edge.png", 2, "YLKK2OeRNBf"},
      // Interleaved 2 of 5 at a pixel and a half a module, wide to narrow 2.25 and 2.5 (with
      // ink spread of a fifth of a module): wide elements of 3 pixels were taken for narrow.
      {"i2of5_1.5px_ratio_2.25_a.png", 0, "957931"},
      {"i2of5_1.5px_ratio_2.25_b.png", 0, "55356716728472"},
      {"i2of5_1.5px_ratio_2.5_ink_spread.png", 0, "70468544"},
      // Thirty digits in a bearer box turned by 6.86 degrees (zbarimg and ZXingReader read
      // it): a line beside the start runs along the slanted top bar, whose steps looked like
      // more bars within the quiet zone.
      {"i2of5_30_digits_bearer_box_turned.png", 0, "727209046622864272060466394501"},
      // A BCD Matrix ten modules from a Code 128, turned by 69.6 degrees: along the reading
      // line the gap came out a pixel short of the standard quiet zone.
      {"bcd_matrix_code128_gap_10_modules_turned.png", 0, "5729|72SA"},
      // Two BCD Matrix symbols ten modules apart, turned: once Interleaved 2 of 5 "4952" from
      // runs that began with three wide elements.
      {"bcd_matrix_pair_10_modules_turned_i2of5_4952.png", 2, "0433|3481292"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = Fixture(c.file);
    tntest::Dib dib;
    ASSERT_TRUE(tntest::DibFromConvert(tntest::Quote(path), &dib));
    std::vector<std::string> known;
    if (c.values != nullptr) {
      known = scantest::Split(c.values, '|');
    } else {
      for (const scantest::PeerRead& r : scantest::ZbarReads({path})) known.push_back(r.value);
    }
    ExpectKnownValues(dib, known, c.mustReadFrom, known);
  }
}

TEST(LinearScanMisreads, OnlyWholeSymbolsTheLayoutRefusesAreSettled) {
  // A symbol whose traces read its value whole and which the page's layout alone refuses
  // (more bars within the standard quiet zone, the page's edge where no quiet zone may meet
  // it) is settled as read: no value, and no corrupted area for the passes after the first
  // to read again. A reading refused for a mark or bars within a quiet zone, or one whose
  // corners leave more of the detected area, goes on to the retries: damaged zint symbols
  // of the damage sweep (scripts/linear_misread_sweep.py) whose values those read, and which
  // a broader settling lost (values from the data they were drawn from).
  struct Case {
    const char* file;
    const char* values;  // the symbols' values ('|' between): no other is ever given
    const char* read;    // those read with the performance bit and the retry ('|' between)
    bool settled;        // and no corrupted area left
  };
  const Case cases[] = {
      {"code128_thin_stop_at_page_edge.png", "YLKK2OeRNBf", "", true},
      {"i2of5_codabar_gap_9_modules.png", "70111061143531|3$5119775", "3$5119775", true},
      {"a4_i2of5_pairs_gap_9_modules.png",
       "26018159|8301|6131860913|90996030824628|9482|9935|8190|378657975432|31948757491186|"
       "527601|955597971147|10497465075291|0342366712|6842684656|212233|7924|02685995|890786|"
       "6617603137|159010",
       "", true},
      // Salt and pepper noise beside the ends, which the column profile passes over.
      {"itf14_noise_beside_ends.png", "30507688924952", "30507688924952", false},
      // A pen stroke across an ITF-14: the piece before it reads "64", with more bars beside.
      {"itf14_stroke_two_digit_piece.png", "64500410812616", "64500410812616", false},
      // Turned, the picture's edge through its last digits: pieces meet bars beside their end.
      {"i2of5_turned_cut_by_page_edge.png", "4802921059", "4802921059", false},
      // A pen stroke within the ten modules a two-digit value needs clear, on some lines.
      {"i2of5_two_digits_stroke_beside_end.png", "77", "77", false},
      // A pen stroke across an EAN-13 with add-on: a piece of it reads as a UPC-E.
      {"ean13_add5_stroke_upce_piece.png", "8046078424043|76318", "8046078424043", false},
      // A black stripe across an EAN-13 beside its add-on.
      {"ean13_add5_black_stripe.png", "9378087184908|13260", "13260", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    tntest::Dib dib;
    ASSERT_TRUE(tntest::DibFromConvert(tntest::Quote(Fixture(c.file)), &dib));
    ExpectKnownValues(dib, scantest::Split(c.values, '|'), 1, scantest::Split(c.read, '|'),
                      c.settled);
  }
}

TEST(LinearScanMisreads, DamagedSymbolsBesideSettledOnesAreRead) {
  // An Interleaved 2 of 5 under one-pixel salt and pepper (its band only), which only the
  // passes after the first read, above symbols that the first pass settles as read without
  // a value: a pair of Interleaved 2 of 5 7 to 9.5 modules apart, or a Code 39 whose last
  // bar is at or next to the page's edge. Drawn from fixed seeds at 2 to 4 pixels a module;
  // the page without the lower symbols gives the salted value. With the performance bit and
  // the retry the salted value is read (ZXingReader reads most of them too), and no value but
  // the page's symbols' is ever given.
  struct Case {
    const char* file;
    const char* values;  // the page's symbols ('|' between), the salted one first
  };
  const Case cases[] = {
      {"salted_i2of5_77574476_above_pair_8_modules_turned.png", "77574476|1682|521748"},
      {"salted_i2of5_988108_above_pair_7_modules.png", "988108|196749|532046"},
      {"salted_i2of5_04953964_above_pair_8_modules_turned.png", "04953964|222161|0721"},
      {"salted_i2of5_3663_above_pair_8_modules.png", "3663|603815|449934"},
      {"salted_i2of5_37533101_above_pair_9_modules.png", "37533101|366035|228176"},
      {"salted_i2of5_32821554_above_pair_9_modules_turned.png", "32821554|4785|222290"},
      {"salted_i2of5_66165125_above_pair_8_modules_turned.png", "66165125|7760|745551"},
      {"salted_i2of5_782739_above_pair_9.5_modules.png", "782739|3437|751918"},
      {"salted_i2of5_64468340_above_pair_9.5_modules.png", "64468340|7309|6514"},
      {"salted_i2of5_0434_above_code39_2px_from_page_edge_turned.png", "0434|4CHFKEX"},
      {"salted_i2of5_92901302_above_code39_at_page_edge.png", "92901302|ST4ZDGCF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    tntest::Dib dib;
    ASSERT_TRUE(tntest::DibFromConvert(tntest::Quote(Fixture(c.file)), &dib));
    const std::vector<std::string> values = scantest::Split(c.values, '|');
    ExpectKnownValues(dib, values, 1, {values.front()});
  }
}

TEST(LinearScanMisreads, ZintMatrix2Of5IsStoredAsCorrupted) {
  // zint draws Matrix 2 of 5 with four-module start and stop bars, which this reader's
  // Matrix 2 of 5 does not have. Only the binary-runs attempt of the averaged trace decodes
  // it, without a verified check digit; that text once stayed behind and the undecoded
  // detection was stored as the valid value "1234567".
  for (int rotation : {90, 0, 270}) {
    scantest::Page page;
    ASSERT_TRUE(scantest::MakeSheet(rotation, 3, "clean", "matrix25",
                                    "matrix25_" + std::to_string(rotation), page));
    for (uint8_t performance : {0, 1}) {
      SCOPED_TRACE("rotation " + std::to_string(rotation) + ", performance " +
                   std::to_string(performance));
      scantest::Options o;
      o.performance = performance;
      const scantest::Scan scan = scantest::RunScan(page.dib, o);
      ASSERT_EQ(scan.status, 0);
      EXPECT_TRUE(scan.valid.empty()) << scan.valid[0].value;
      ASSERT_EQ(scan.corrupted.size(), 1u);
      EXPECT_EQ(scan.corrupted[0].value[0], '\0');
    }
  }
}

}  // namespace

namespace {

using tnbc::Code128;
using tnbc::Interleaved2Of5;

// linear_fixtures.py damaged: zint's symbol with its text, turned and damaged.
bool MakeDamaged(const std::string& name, const std::string& zintArgs, const char* scale,
                 int angle, const std::string& damage, tntest::Dib& dib, std::string& png) {
  const std::string base = tntest::TempPath(name);
  int status = 0;
  const std::string out = tntest::RunOutput(
      std::string(tntest::kPython) + " " +
          tntest::Quote(std::string(TN_SOURCE_DIR) + "/tests/barcode/1d/linear_fixtures.py") +
          " damaged " + tntest::Quote(base) + " " + tntest::Quote(zintArgs) + " " + scale + " " +
          std::to_string(angle) + " " + damage + " 2>&1",
      &status);
  if (status != 0) {
    ADD_FAILURE() << out;
    return false;
  }
  png = base + ".png";
  return scantest::LoadPbm(base + ".pbm", dib, 300);
}

TEST(LinearScanMisreads, DamagedSymbolsGiveTheirOwnValueOrNone) {
  struct Case {
    const char* zint;
    const char* scale;
    int angle;
    const char* damage;
    const char* value;
    int32_t type;
    const char* misread;  // what was once stored as valid
  };
  const Case cases[] = {
      {"-b 20 -d TN-CODE128-0042", "5", 30, "shift 774:16:28", "TN-CODE128-0042", Code128,
       "TN-COeE128-0042"},
      {"-b 20 -d TN-CODE128-0042", "4", 30, "shift 757:26:27", "TN-CODE128-0042", Code128,
       "TN-COGE128-0042"},
      {"-b 3 -d 0123456789", "2", 30, "band y 205 67 black", "0123456789", Interleaved2Of5,
       "01234567 (a black band across the stop)"},
      {"-b 3 -d 0123456789", "3", 30, "band x 585 46 black", "0123456789", Interleaved2Of5,
       "01234567 (a black band across the stop)"},
      {"-b 3 -d 0123456789", "2", 60, "band y 416 36 white", "0123456789", Interleaved2Of5,
       "23456789 (the start cleared)"},
      {"-b 3 -d 0123456789", "3", 20, "band x 224 57 white", "0123456789", Interleaved2Of5,
       "23456789 (the start cleared)"},
      {"-b 3 -d 0123456789", "3", 20, "band y 168 75 white", "0123456789", Interleaved2Of5,
       "01234567 (the stop cleared across the bars)"},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zint) + " " + c.damage + ", once " + c.misread);
    tntest::Dib dib;
    std::string png;
    ASSERT_TRUE(MakeDamaged("damaged_" + std::to_string(k++), c.zint, c.scale, c.angle,
                            c.damage, dib, png));
    // The oracle reads the symbol's value or nothing.
    for (const scantest::PeerRead& r : scantest::ZbarReads({png})) {
      EXPECT_EQ(r.value, c.value) << "zbarimg " << r.symbology;
    }
    for (uint8_t performance : {0, 1}) {
      for (bool retry : {false, true}) {
        SCOPED_TRACE("performance " + std::to_string(performance) + (retry ? ", retry" : ""));
        scantest::Options o;
        o.performance = performance;
        o.retryCorrupted = retry;
        tntest::Dib page = dib;
        const scantest::Scan scan = scantest::RunScan(page, o);
        ASSERT_EQ(scan.status, 0);
        for (const BARCODE& b : scan.valid) {
          EXPECT_STREQ(b.value, c.value);
          EXPECT_EQ(b.type, c.type);
          if (c.type == Code128) {
            EXPECT_EQ(b.hasChecksum, 1);
          }
        }
      }
    }
  }
}

}  // namespace

namespace {

using tnbc::Code39;
using tnbc::Ean13;

// Every symbology on (as a host scanning an unknown page), both performance settings, with
// the retry of corrupted areas (and without it unless `retryOnly`): each value is the
// symbol's own, and from performance `mustReadFrom` on the symbol's value is read.
void ExpectOwnValueOrNone(const tntest::Dib& dib, const std::string& value, int32_t type,
                          bool retryOnly = false, int mustReadFrom = 2) {
  for (uint8_t performance : {0, 1}) {
    for (bool retry : {true, false}) {
      if (retryOnly && !retry) continue;
      SCOPED_TRACE("performance " + std::to_string(performance) + (retry ? ", retry" : ""));
      tntest::Dib page = dib;
      const scantest::Scan scan = ScanEverySymbology(page, performance, retry);
      ASSERT_EQ(scan.status, 0);
      for (const BARCODE& b : scan.valid) {
        EXPECT_STREQ(b.value, value.c_str()) << "type " << b.type;
        EXPECT_EQ(b.type, type) << b.value;
      }
      if (performance >= mustReadFrom) {
        EXPECT_FALSE(scan.valid.empty()) << "the symbol's value is not read";
      }
    }
  }
}

TEST(LinearScanMisreads, PiecesOfDamagedSymbolsGiveNoOtherValue) {
  // Damaged symbols, each giving its own value or none; those whose stop lost runs to a
  // stripe while the quiet zone after it stayed clear give their value.
  struct Case {
    const char* file;
    const char* value;  // what the symbol holds
    int32_t type;
    const char* misread;  // what was once stored (or "lost": no value was read)
    bool mustRead = false;
  };
  const Case cases[] = {
      {"code39_cut_end.png", "09T1YZPD", Code39, "09T1YZ (no stop on the page)"},
      {"code39_covered_end.png", "F0LZB6-EN", Code39, "F0LZB6-E"},
      {"code128_band_across_end.png", "Mixed-123_abc", Code128,
       "Mixed- with a verified check (the band's edge taken for a stop)"},
      {"ean13_left_half.png", "2830725935190", Ean13, "UPC-E 18307252"},
      {"i2of5_small_crop.png", "0752", Interleaved2Of5, "IATA 2 of 5 0, check verified"},
      {"i2of5_white_band.png", "9876543210", Interleaved2Of5,
       "IATA 2 of 5 31 (the bars of the digit pairs beside the band)"},
      {"itf14_narrow_crop.png", "09594596597002", Interleaved2Of5, "BCD Matrix 9082"},
      {"code128_stop_space_filled.png", "A1b2C3d4", Code128, "lost (a black stripe)", true},
      {"code128_stop_space_inked_on.png", "Hello World 42", Code128,
       "lost (a black stripe on into the quiet zone)", true},
      {"code128_stop_final_bar_erased.png", "Mixed-123_abc", Code128, "lost (a white stripe)",
       true},
      {"code128_stop_bar_erased.png", "TN-CODE128", Code128,
       "lost (a white stripe over the bar of one module)", true},
      {"code128_stop_final_bar_widened.png", "lower case text", Code128,
       "lost (a black stripe against the final bar)", true},
      {"code128_stop_cut_by_page_edge.png", "0407270892508760", Code128,
       "04072708925087, check verified (the page's edge for a quiet zone after no stop)"},
      {"code128_white_band_i2of5_piece.png", "SHIP-2026/11/07", Code128,
       "Interleaved 2 of 5 13 (a piece beside a white band)"},
      {"code39_white_band_i2of5_piece.png", "CODE39 TEST", Code39,
       "Interleaved 2 of 5 15 (a piece beside a white band)"},
      {"i2of5_black_band_on_start.png", "0123456789", Interleaved2Of5,
       "BCD Matrix 5934231598 (a slice of the averaged trace)"},
      {"i2of5_white_band_bcd_piece.png", "0123456789", Interleaved2Of5, "BCD Matrix 1598"},
      {"i2of5_white_band_half.png", "12345678901234567890", Interleaved2Of5,
       "1234567890 (the half beside a white band five narrow elements wide)"},
      // The part right of the band has the standard quiet zone on both sides, but no start:
      // three wide elements and a narrow space (the end of the pair "79") before the last pair.
      {"i2of5_white_band_two_digits.png", "135791357913", Interleaved2Of5,
       "13 (two digits beside a white band, the page's edge after them)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ", once " + c.misread);
    tntest::Dib dib;
    ASSERT_TRUE(tntest::DibFromConvert(tntest::Quote(Fixture(c.file)), &dib));
    ExpectOwnValueOrNone(dib, c.value, c.type, false, c.mustRead ? 0 : 2);
  }
}

TEST(LinearScanMisreads, CoveredAndCutEndsGiveTheOwnValueOrNone) {
  // A Code 39 has no check character, so its stop and the quiet zone after it are the only
  // proof of its end; a Code 128 piece may end in a character that passes for its check.
  // Each end is covered white, crossed by a black band, or cut off by the picture's edge,
  // 2 to 26 modules in from its outer bar (zint at 2 pixels per module).
  struct Symbol {
    const char* zint;
    const char* value;
    int32_t type;
  };
  const Symbol symbols[] = {{"-b 8 -d F0LZB6-EN", "F0LZB6-EN", Code39},
                            {"-b 20 -d Mixed-123_abc", "Mixed-123_abc", Code128}};
  int s = 0;
  for (const Symbol& symbol : symbols) {
    const std::string base = tntest::TempPath("ends_" + std::to_string(s++));
    int status = 0;
    const std::string out = tntest::RunOutput(
        std::string(tntest::kPython) + " " +
            tntest::Quote(std::string(TN_SOURCE_DIR) + "/tests/barcode/1d/linear_fixtures.py") +
            " ends " + tntest::Quote(base) + " " + tntest::Quote(symbol.zint) +
            " 1 2,5,8,11,14,17,20,23,26 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out;
    std::istringstream lines(out);
    std::string line;
    int pictures = 0;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      int k = 0;
      std::string end, how, offset;
      ASSERT_TRUE(static_cast<bool>(fields >> k >> end >> how >> offset)) << line;
      SCOPED_TRACE(std::string(symbol.value) + ": " + end + " end, " + how + " at " + offset +
                   " modules");
      tntest::Dib dib;
      ASSERT_TRUE(scantest::LoadPbm(base + "_" + std::to_string(k) + ".pbm", dib, 300));
      ExpectOwnValueOrNone(dib, symbol.value, symbol.type, true);
      ++pictures;
    }
    EXPECT_GT(pictures, 0);
  }
}

// linear_fixtures.py with COMMAND (stops, gaps on zint's symbol; neighbours with its seed):
// the pictures it wrote (BASE_K.pbm) with the line it printed for each.
std::vector<std::pair<std::string, std::string>> MakeFixtures(const std::string& name,
                                                              const std::string& command,
                                                              const std::string& first,
                                                              const std::string& rest) {
  const std::string base = tntest::TempPath(name);
  int status = 0;
  const std::string out = tntest::RunOutput(
      std::string(tntest::kPython) + " " +
          tntest::Quote(std::string(TN_SOURCE_DIR) + "/tests/barcode/1d/linear_fixtures.py") +
          " " + command + " " + tntest::Quote(base) + " " + tntest::Quote(first) + " " + rest +
          " 2>&1",
      &status);
  std::vector<std::pair<std::string, std::string>> pictures;
  if (status != 0) {
    ADD_FAILURE() << out;
    return pictures;
  }
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    pictures.emplace_back(base + "_" + line.substr(0, line.find(' ')) + ".pbm", line);
  }
  return pictures;
}

TEST(LinearScanMisreads, Code128StopsThatLostRunsReadTheirValue) {
  // A full-height stripe over zint's stop: its last space filled black (the last bars run
  // together), the bar of one module or the final bar erased, black from the final bar on
  // into the quiet zone (a bar too long for a trace, dropped with the space before it). Each
  // leaves the stop's first three elements and the quiet zone after it: the value is read
  // (every symbology on, performance 1), and nothing else is at performance 0.
  int s = 0;
  for (const char* value : {"Hello World 42", "Mixed-123_abc"}) {
    for (const char* scale : {"1", "1.5"}) {
      const auto pictures = MakeFixtures("stops_" + std::to_string(s++), "stops",
                                         std::string("-b 20 -d '") + value + "'", scale);
      EXPECT_EQ(pictures.size(), 5u);
      for (const auto& [pbm, how] : pictures) {
        SCOPED_TRACE(std::string(value) + " at scale " + scale + ": " + how);
        tntest::Dib dib;
        ASSERT_TRUE(scantest::LoadPbm(pbm, dib, 300));
        ExpectOwnValueOrNone(dib, value, Code128, true, 1);
      }
    }
  }
}

TEST(LinearScanMisreads, Interleaved2Of5PiecesBesideNarrowGapsGiveNoValue) {
  // A white stripe six modules wide across zint's symbol, at every third module, where it
  // leaves a gap (the stripe and the spaces beside it) narrower than the standard quiet zone
  // of ten narrow elements: a piece beside it holds a start or a stop of its own where the
  // stripe meets a digit pair, with more bars of its width across the gap. Every symbology
  // on: the symbol's value or none.
  int s = 0;
  for (const char* value : {"12345678901234567890", "135791357913"}) {
    const auto pictures = MakeFixtures("gaps_" + std::to_string(s++), "gaps",
                                       std::string("-b 3 -d ") + value, "1 6 3 10");
    EXPECT_GT(pictures.size(), 20u);
    for (const auto& [pbm, where] : pictures) {
      SCOPED_TRACE(std::string(value) + ": stripe " + where);
      tntest::Dib dib;
      ASSERT_TRUE(scantest::LoadPbm(pbm, dib, 300));
      scantest::Options o;
      o.performance = 0;
      o.typeMask = -1;
      const scantest::Scan scan = scantest::RunScan(dib, o);
      ASSERT_EQ(scan.status, 0);
      for (const BARCODE& b : scan.valid) {
        EXPECT_STREQ(b.value, value) << "type " << b.type;
      }
    }
  }
}

TEST(LinearScanMisreads, Interleaved2Of5BesideNeighboursFromTheStandardQuietZoneOn) {
  // zint's Interleaved 2 of 5 (2 to 10 digits) drawn at 2 to 4 pixels a module beside another
  // Interleaved 2 of 5, a Code 128, a Code 39, a Codabar, a table rule or the page's edge
  // that starts 9 to 13 modules from its outer bar, in pixel steps; upright, slightly turned,
  // lying and read backwards. Every symbology on, both performance settings: from the standard
  // quiet zone of ten modules on, a neighbour never drops the value the symbol gives alone;
  // at any gap no value is given but the symbol's and the neighbour's.
  const auto pictures =
      MakeFixtures("neighbours", "neighbours", "1",
                   "2,2.5,3,3.5,4 0,6,90,183 i25,code128,code39,codabar,rule,edge 2,4,6,10");
  EXPECT_GT(pictures.size(), 1500u);
  for (const auto& [pbm, line] : pictures) {
    std::istringstream fields(line);
    int k = 0, gap = 0;
    double module = 0, angle = 0;
    std::string kind, value, neighbourValue;
    int32_t neighbourType = 0;
    ASSERT_TRUE(static_cast<bool>(fields >> k >> module >> angle >> kind >> gap >> value >>
                                  neighbourType >> neighbourValue))
        << line;
    SCOPED_TRACE(line);
    tntest::Dib dib;
    ASSERT_TRUE(scantest::LoadPbm(pbm, dib, 300));
    for (uint8_t performance : {0, 1}) {
      SCOPED_TRACE("performance " + std::to_string(performance));
      const scantest::Scan scan = ScanEverySymbology(dib, performance, true);
      ASSERT_EQ(scan.status, 0);
      bool read = false;
      for (const BARCODE& b : scan.valid) {
        const bool own = b.type == Interleaved2Of5 && value == b.value;
        read = read || own;
        EXPECT_TRUE(own || (b.type == neighbourType && neighbourValue == b.value))
            << "type " << b.type << ": " << b.value;
      }
      if (read || gap < 10 * module) continue;
      // The symbol alone on the page.
      tntest::Dib alone;
      ASSERT_TRUE(scantest::LoadPbm(pbm.substr(0, pbm.size() - 4) + "_alone.pbm", alone, 300));
      const std::vector<std::string> values =
          scantest::Values(ScanEverySymbology(alone, performance, true).valid);
      EXPECT_EQ(std::find(values.begin(), values.end(), value), values.end())
          << value << " is read alone, not beside the neighbour " << gap / module
          << " modules away";
    }
  }
}

}  // namespace
