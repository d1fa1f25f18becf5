// CBarcodeReader: reads a detected barcode. It walks parallel traces across the bars, turns
// each trace's runs into normalized runs for the decoder dispatch and keeps a reading only
// when several traces agree; a second attempt averages the recorded traces, and a last one
// reads the column profile of the rectified barcode area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "barcode/1d/CProcessMonitor.h"
#include "barcode/1d/c1DBarcodeScanner.h"
#include "barcode/1d/cBarcode.h"
#include "barcode/1d/reader/CReadingMemo.h"
#include "barcode/1d/reader/CTraceRecordSet.h"
#include "barcode/common/CBresenhamFourVectors.h"
#include "barcode/common/CHistogram.h"
#include "barcode/common/CImage.h"
#include "barcode/common/CImagePixel.h"
#include "barcode/common/CRectangle.h"
#include "barcode/common/cBlobList.h"
#include "barcode/common/cTrace.h"

namespace tnbc {

class CBarcodeReader {
 public:
  // Symbologies whose reads may be narrowed to two width classes (Industrial 2 of 5,
  // Code 39, Codabar).
  static constexpr uint32_t c_uiNarrowableTypes = 0x61;

  // The standard quiet zone of Interleaved 2 of 5, in narrow elements.
  static constexpr double c_dStandardQuietZoneModules = 10.0;

  // Trace capacity and pixel limit of the reading traces.
  static constexpr int c_iTraceRuns = 1000;
  // Largest distance (conversion cost of one record against another) of a record averaged
  // into the common trace from the most central record of the typical run count.
  static constexpr double c_dMaxRecordDistance = 0.3;
  static constexpr int c_iTracePixels = 4000;

  // Sightings of one area that make the held detection worth storing when a different area
  // arrives (undecoded / decoded arrival).
  static constexpr unsigned c_uiMinSameDetectionToSavePreviousBarcode = 3;
  static constexpr unsigned c_uiMinSameDetectionToSavePreviousBarcodeWhenCurrentIsDecoded = 2;
  // BAR_ReadBarcode's answer for a symbol read whole whose value the page's layout alone
  // refuses (StandingOf): the detection is settled as read, without a value.
  static constexpr int32_t c_iReadRefused = 5020;
  // The least share of the detected area across its bars that such a value's own corners
  // cover (a piece of a longer symbol leaves more of the area's bars beside it).
  static constexpr double c_dLeastSettlingShare = 0.9;

  CBarcodeReader() = default;
  CBarcodeReader(const CBarcodeReader&) = delete;
  CBarcodeReader& operator=(const CBarcodeReader&) = delete;
  virtual ~CBarcodeReader() = default;

  // Reads the detection along up to 50 traces stepping down from corner P0 towards P3
  // (1 trace when that side is shorter than 5 px, one per 4 px below 200), collects up to
  // three decoded readings and keeps the one most of them agree on. Every
  // trace read is recorded. 0 with the text, type, checked flag and refined corners; 5004
  // when a start point leaves the region of interest or no reading wins; else the corner
  // refinement's status. c_iReadRefused when no reading stands but two traces or more
  // agree on a value that the page's layout alone refused (Standing::kRefusedByLayout)
  // and that value's own corners (then in the barcode's position, its text empty) cover
  // c_dLeastSettlingShare of the detected area across the bars.
  int32_t BAR_ReadBarcode(const CImage& image, c1DBarcodeScanner& scanner, cBarcode& barcode,
                          const CBresenhamFourVectors& vectors);
  // The second attempt after BAR_ReadBarcode failed: the averaged recorded traces, then
  // (performance bit 0, outside the slow pass) the histogram fallback at factors 1 and 2;
  // a decoded value is verified by one more trace from (startX, startY). True when decoded.
  bool TryHarderToDecodeBarcode(cBarcode& barcode, int32_t startX, int32_t startY,
                                c1DBarcodeScanner& scanner, const CImage& image,
                                const CBresenhamFourVectors& vectors);
  // TryHarderToDecodeBarcode without the verifying trace: true when a value was decoded
  // (typicalRunCount then holds the recorded traces' typical run count, or 0). A value of
  // the averaged traces needs a recorded trace whose runs stand as a symbol
  // (RecordsShowQuietZones).
  bool DecodeOnceMore(cBarcode& barcode, c1DBarcodeScanner& scanner, const CImage& image,
                      const CBresenhamFourVectors& vectors, unsigned& typicalRunCount);
  // The verifying trace of TryHarderToDecodeBarcode after a decoded value.
  bool VerifyDecodedValue(cBarcode& barcode, int32_t startX, int32_t startY,
                          const CImage& image, const CBresenhamFourVectors& vectors,
                          unsigned typicalRunCount);

  // The black pixels of every column of the area p resampled into a width x height image
  // (the image CQuadrilateralToRectangle::GetRectangleImage would make, with the column
  // counts CHistogramBuilder::ComputeHisto gives), added into columns[0 .. width - 1]
  // without making the image.
  static void ComputeRectifiedColumnProfile(const CImage& source, const CBarcodePosition& p, int width,
                                            int height, uint32_t* columns);
  // The longest run of a colour a reading trace accepts: trunc(3.5 x its mean), saturated.
  static int32_t RunLimit(double mean);
  // How many steps FindLeftEdgePixel may take to reach a bar: 3 times the wider mean run.
  static double LeftEdgeStepLimit(const cBarcode& barcode);
  // The step limit as far as it matters to FindLeftEdgePixel (the readings' memo key).
  static double LeftEdgeStepKey(const cBarcode& barcode);
  // Moves the trace's start to the first bar pixel of the run it stands in (stepping
  // forward first when it stands on the background): 0, 5006 or 5011.
  static int32_t FindLeftEdgePixel(const CImage& image, const cBarcode& barcode, cTrace& trace,
                                   const CBresenhamVector& forward,
                                   const CBresenhamVector& backward);
  // Fills the trace from its start along the vector until a run longer than its colour's
  // limit (a quiet zone, or an over-long bar whose preceding space is dropped) or the
  // region's edge: 0 with more than 9 runs, else 5006 or 5011.
  static int32_t ReadTraceUntilQuietZone(cTrace& trace, const CImage& image,
                                         const CBresenhamVector& vector, int32_t blackLimit,
                                         int32_t whiteLimit, bool lightBars);
  // The pixels a trace along a vector visits, as offsets from its start on one page (the
  // traces of a detection all walk along the same vector): enough of them to leave the page.
  struct TracePath {
    TracePath(const CImage& image, const CBresenhamVector& vector);
    // Remade for another page size or vector, in the buffers it holds.
    void Make(const CImage& image, const CBresenhamVector& vector);
    std::vector<int32_t> dx;
    std::vector<int32_t> dy;
    std::vector<ptrdiff_t> rowOffset;  // from the start's row to the pixel's
    std::vector<uint32_t> stretchEnd;  // end of the run of pixels on the pixel's row
  };
  // A path for traces along the vector on a page of this size; the paths of the last few
  // vectors are kept (detections come back to the same angles).
  const TracePath& PathFor(const CImage& image, const CBresenhamVector& vector);
  // ReadTraceUntilQuietZone along the vector of a path made for this page: the same trace.
  static int32_t ReadTraceAlongPath(cTrace& trace, const CImage& image, const TracePath& path,
                                    const CBresenhamVector& vector, int32_t blackLimit,
                                    int32_t whiteLimit, bool lightBars);
  // ReadTraceAlongPath, replaying a trace read earlier on this page from the same start with
  // the same inputs along a move table that begins with the moves that trace depended on.
  int32_t ReadTraceKept(cTrace& trace, const CImage& image, const TracePath& path,
                        const CBresenhamVector& vector, int32_t blackLimit, int32_t whiteLimit,
                        bool lightBars);
  // The ends of a reading that may run into the page's edge instead of a quiet zone: at
  // most `count` of them, and only those allowed (the end before the first run read, the
  // end after the last).
  struct PageEdges {
    PageEdges(int count_ = 2) : count(count_) {}  // NOLINT: any `count` ends
    PageEdges(int count_, bool first_, bool last_) : count(count_), first(first_), last(last_) {}
    int count;
    bool first = true;
    bool last = true;
  };
  // The lines a rule beside a reading's ends looks at: the trace's own line, the lines
  // beside the ends along the bars, or both.
  enum class Lines { kOwn, kBeside, kAll };
  // Whether the runs of a trace read on `image` from (startX, startY) along `forward` lie
  // between quiet zones of `page` (the same page, or one of its size whose colours count
  // instead): before the first bar (stepping back from the start along `backward`) and
  // after the last bar (the trace's own pixels walked again), more pixels of the background
  // colour than a trace's run limit of that colour allows, specks of the bars' colour (see
  // SpeckLength) counting as background; background up to the walk bounds of `image` is
  // quiet too (the page may cut a quiet zone). `lenient`: specks are one pixel at least and
  // count while they cover less than a quarter of the background, one wider mark (a pen
  // stroke) is passed over when a whole quiet zone follows it, and a side that reaches the
  // walk bounds is quiet only after more than half a quiet zone; before that it runs into
  // the page's edge, which only the ends `edges` allows may. `firstMove` is the position in
  // `forward`'s table of the move after the start pixel (a trace's runs from further in).
  // With `alongBars` (the detection's four vectors) and its `area`, each end must also run
  // along the bars: on the lines a few elements away along the bars to either side (inside
  // the area) that still cross the end bar, no bar follows within the quiet zone past two
  // elements (lines along a bearer bar or a border tell nothing). `lines`: the trace's own
  // line, the lines along the bars, or both.
  static bool RunsHaveQuietZones(const CImage& image, const CImage& page, int32_t startX,
                                 int32_t startY, const uint16_t* runs, uint32_t count,
                                 const CBresenhamVector& forward,
                                 const CBresenhamVector& backward, int32_t blackLimit,
                                 int32_t whiteLimit, bool lightBars,
                                 const CBresenhamFourVectors* alongBars = nullptr,
                                 const CBarcodePosition& area = CBarcodePosition{},
                                 PageEdges edges = PageEdges(), uint64_t firstMove = 0,
                                 bool lenient = false, Lines lines = Lines::kAll);
  // What stands a reading apart from other bars (StandsApart), in the unit of its runs: no
  // more bars of its module width within the standard quiet zone of ten modules (ModuleOf)
  // beside either end, that is no run of the bars' colour from `least` (half a module) to
  // `most` (half as wide again as its widest run) followed by enough such runs to make three
  // bars; a piece of a longer symbol has them beyond a gap narrower than that, where a pen
  // stroke or a blot is one mark. The zone allows for the reading's ink spread (bars wider
  // than the spaces narrow the gap as much) and for `pixel` (a page pixel in the runs' unit)
  // of rounding: a neighbour ten modules away on the symbol's own scale never counts. The
  // zone begins where the symbol's scale puts each end (`lead` beyond the last pixel of a
  // bar cut thin: Module). With `fullQuietZones` nothing but specks up to `speck`
  // (SpeckLength) lies within the zone, and the page's edge does not cut it.
  struct Apartness {
    static Apartness Of(const uint16_t* runs, uint32_t count, bool fullQuietZones,
                        double pixel = 1.0);
    double zone = 0.0;
    double pixel = 1.0;
    double lead[2] = {0.0, 0.0};
    double least = 0.0;
    double most = 0.0;
    int64_t speck = 0;
    bool fullQuietZones = false;
  };
  // Whether the runs of a reading (read as RunsHaveQuietZones takes them, along vectors[0]
  // of the detection's four) stand apart from other bars (Apartness, of these runs) on the
  // page: on the trace's line, and on the lines a few elements along the bars to either side
  // of each end inside the area that still cross the end bar (`lines`: the trace's own line,
  // those beside the ends, or all). A pixel of the bars' colour counts as a bar's only with
  // more of that colour a few pixels along the bars (noise is specks); a line beside an end
  // that has a bar along it a few pixels away (a bearer bar or a border: the line crosses
  // its edge again and again) tells nothing.
  static bool RunsStandApart(const CImage& image, const CImage& page, int32_t startX,
                             int32_t startY, const uint16_t* runs, uint32_t count,
                             const CBresenhamFourVectors& vectors, const CBarcodePosition& area,
                             bool lightBars, uint64_t firstMove, bool fullQuietZones,
                             Lines lines = Lines::kAll);
  static bool RunsStandApart(const CImage& image, const CImage& page, int32_t startX,
                             int32_t startY, const uint16_t* runs, uint32_t count,
                             const CBresenhamFourVectors& vectors, const CBarcodePosition& area,
                             bool lightBars, uint64_t firstMove, const Apartness& apartness,
                             Lines lines);
  // What RunsStandApart finds beside the runs' ends within the standard quiet zone, on the
  // first line that does not stand apart: nothing that keeps them from standing apart
  // (kApart); more bars of the symbol's module width, or with `fullQuietZones` the page's
  // edge (kCrowded); with `fullQuietZones`, a mark that is no such bars (kMark, as for runs
  // that cannot be looked up on the page).
  enum class Beside : uint8_t { kApart, kCrowded, kMark };
  static Beside WhatLiesBeside(const CImage& image, const CImage& page, int32_t startX,
                               int32_t startY, const uint16_t* runs, uint32_t count,
                               const CBresenhamFourVectors& vectors,
                               const CBarcodePosition& area, bool lightBars,
                               uint64_t firstMove, const Apartness& apartness, Lines lines);
  // Apartness::Of these runs, kept for the next reading of the same runs.
  const Apartness& ApartnessOf(const uint16_t* runs, uint32_t count, bool fullQuietZones) const;
  // The widths of the runs of one colour (from run `first` on, every other one): narrow are
  // those up to `middle`, halfway between the typical narrow run (a quarter of the way up
  // the sorted widths) and the typical wide one (a tenth of the way down); the mean of each
  // class (wide = narrow when there is none).
  struct ColourWidths {
    double narrow = 0.0;
    double wide = 0.0;
    double middle = 0.0;
    // The typical wide run (a tenth of the way down the sorted widths).
    double typicalWide = 0.0;
    uint32_t count = 0;
    uint32_t wideCount = 0;
    // Whether the colour shows a second width: its wide runs c_dLeastWideToNarrow times its
    // narrow ones at least.
    bool TwoWidths() const;
  };
  static ColourWidths WidthsOf(const uint16_t* runs, uint32_t count, uint32_t first);
  // The least ratio of the wide to the narrow elements of a colour that carries both; the
  // 2 of 5 symbologies ask for 2 to 3, which ink spread, blur and rounding to pixels bring
  // down to about 1.5 on either colour.
  static constexpr double c_dLeastWideToNarrow = 1.4;
  // How much less one colour's wide elements of an Interleaved 2 of 5 may exceed its narrow
  // ones than the other colour's do (the same on a symbol, rounding apart).
  static constexpr double c_dLeastWideDifferenceShare = 0.4;
  // The module of narrow/wide runs (first a bar) on their own scale, how much wider than
  // drawn their bars are (ink spread, or a threshold that widens them, narrows the spaces as
  // much) and where the symbol's ends lie on that scale: fitted to the edges between the
  // runs, whose places the module, the wide element and that spread give (a colour without
  // a second width is all narrow).
  struct Module {
    double width = 0.0;
    double growth = 0.0;
    // How far beyond the first run's start and the last run's end the fit puts the outer
    // edges of the first and last bars (0 when not beyond): a bar cut thin ends short of it.
    double lead[2] = {0.0, 0.0};
  };
  static Module ModuleOf(const uint16_t* runs, uint32_t count);
  // Whether the pixel runs of the reading the barcode holds (its type, direction, check
  // and text), read on the page from (startX, startY) along vectors[0] with the first
  // `firstMove` moves of its table behind them, stand as a symbol: they fit the symbology
  // (RunsFitSymbology), lie between quiet zones where it needs them (RunsHaveQuietZones
  // with its form, PageEdgesAllowed and AlongBars) and, where StandsApart asks, stand apart
  // from more bars on the page as scanned (RunsStandApart; an unchecked Interleaved 2 of 5
  // value of two digits with the whole standard quiet zone on the page, a start and stop
  // around one digit pair being easily found among the bars of other symbologies).
  bool RunsStandAsSymbol(const CImage& image, const cBarcode& barcode,
                         const CBresenhamFourVectors& vectors, int32_t startX, int32_t startY,
                         const uint16_t* runs, uint32_t count, uint64_t firstMove) const;
  // What RunsStandAsSymbol finds of such runs: they stand; they are refused (they do not fit
  // the symbology, or a mark or bars lie within a quiet zone, which the retries of an
  // undecodable area may pass over: the column profile evens out noise a trace meets); or
  // they are a whole symbol that the page's layout alone refuses: quiet zones on every line
  // looked at, but more bars within the standard quiet zone beside an end (StandsApart), or
  // the page's edge where the symbology allows none.
  enum class Standing : uint8_t { kStands, kRefused, kRefusedByLayout };
  Standing StandingOf(const CImage& image, const cBarcode& barcode,
                      const CBresenhamFourVectors& vectors, int32_t startX, int32_t startY,
                      const uint16_t* runs, uint32_t count, uint64_t firstMove) const;
  // StandingOf once the runs fit and need quiet zones: the rules on the page.
  Standing StandingOnPage(const CImage& image, const cBarcode& barcode,
                          const CBresenhamFourVectors& vectors, int32_t startX, int32_t startY,
                          const uint16_t* runs, uint32_t count, uint64_t firstMove) const;
  // Whether a recorded trace, read on the page, holds runs that stand as a symbol of the
  // reading the barcode holds (RunsStandAsSymbol): a record of runCount runs, or for a
  // value of the averaged trace of typicalRunCount runs, the runCount runs of such a record
  // from run `firstRun` on (those the value was decoded from: a slice leaves out runs beside
  // its first or last run).
  bool RecordsShowQuietZones(const CImage& image, const cBarcode& barcode, uint32_t runCount,
                             uint32_t typicalRunCount, uint32_t firstRun,
                             const CBresenhamFourVectors& vectors) const;
  // Whether the pixel runs (first a bar) of a reading of `type` have the element widths of
  // that symbology: of the runs of the colour that carries no digits of Industrial, IATA or
  // Inverted 2 of 5, at most a sixth as wide as halfway between the carrying colour's
  // narrow and wide runs (an Interleaved 2 of 5 has two in five); both colours of an
  // Interleaved 2 of 5 show wide elements, as much wider than the narrow ones (within
  // c_dLeastWideDifferenceShare). True for the others.
  static bool RunsFitSymbology(int32_t type, const uint16_t* runs, uint32_t count);
  // Whether the runs left out beside the slice runs[first .. first + length) (first a bar)
  // go on with the slice's narrow elements: the space beside either end and the bar beyond
  // it of the narrow class of their colour in the slice (a mark, a stripe or a border beside
  // a symbol is wider, or stands further off).
  static bool LeavesOutOwnElements(const uint16_t* runs, uint32_t count, uint32_t first,
                                   uint32_t length);
  // Whether a reading of `type` needs quiet zones on the page (not EAN-13, UPC-A, EAN-8).
  static bool NeedsQuietZones(int32_t type);
  // The ends of a reading of `type` (its pixel runs, first a bar, read backwards when
  // `reversed`) that may run into the page's edge instead of a quiet zone: none for Code 39;
  // for Code 128 one, the stop's end only when its runs there are a whole stop
  // (HoldsWholeCode128Stop); one end for the others.
  static PageEdges PageEdgesAllowed(int32_t type, const uint16_t* runs, uint32_t count,
                                    bool reversed);
  // Whether the seven runs at the stop's end of Code 128 runs (the first ones, backwards,
  // when `reversed`) are its stop, 2, 3, 3, 1, 1, 1, 2 modules: every edge between them
  // within half a module (a thirteenth of the seven) of its place.
  static bool HoldsWholeCode128Stop(const uint16_t* runs, uint32_t count, bool reversed);
  // Whether the quiet zones of a reading of `type` take the lenient form (all but
  // Interleaved 2 of 5).
  static bool LenientQuietZones(int32_t type);
  // The vectors the quiet zones of a reading of `type` are also tested along the bars
  // with (RunsHaveQuietZones), or null.
  static const CBresenhamFourVectors* AlongBars(int32_t type,
                                                const CBresenhamFourVectors& vectors);
  // The page the quiet zones are judged on while reading `image`.
  const CImage& QuietZonePage(const CImage& image) const {
    return quietZonePage != nullptr ? *quietZonePage : image;
  }
  // The page whose bars beside a reading tell a piece of a symbol (RunsStandApart).
  const CImage& ScannedPage(const CImage& image) const {
    return scannedPage != nullptr ? *scannedPage : image;
  }
  // Whether readings of `type` must stand apart from other bars (Interleaved 2 of 5, BCD
  // Matrix).
  static bool StandsApart(int32_t type);
  // Steps from (x, y) along the vector to the first pixel of the colour (at most maxSteps
  // steps, inside left <= x < right, top <= y < bottom).
  static bool FindFirstPixelWithColor(const CImage& image, int32_t& x, int32_t& y,
                                      const CBresenhamVector& vector, unsigned maxSteps,
                                      bool black);
  // Appends the mean (in quarter pixels) of every run of the records holding runCount runs.
  void ComputeCommonTrace(cTrace& trace, unsigned runCount, unsigned traceCount,
                          bool firstRunBlack) const;
  // The same over the records of runCount runs that agree with the most central of them
  // (distance below c_dMaxRecordDistance): a trace that began a bar or two late and read as
  // many runs further on describes other bars, and averaging it in yields runs of no symbol.
  void ComputeAgreeingCommonTrace(cTrace& trace, unsigned runCount, bool firstRunBlack) const;
  // Moves (startX, startY) `steps` moves along the vector from table position moveIndex;
  // 5011 (start unchanged) when a step leaves the region (inclusive bounds).
  static int32_t BAR_GoStepsDown(cBarcode& barcode, unsigned& moveIndex,
                                 const CBresenhamVector& vector, const CRoi& roi,
                                 unsigned steps);
  // The averaged trace of the most frequent run count, then slices of it: 0 or 5008.
  // typicalRunCount receives that run count once there are records, and averagedFirstRun
  // the first of its runs that a value was decoded from.
  int32_t DecodeRecordedTraces(c1DBarcodeScanner& scanner, cBarcode& barcode,
                               unsigned& typicalRunCount);
  // The most frequent run count of the records (typicalRunCount, once there are records);
  // true when more than a fifth of the records have it.
  bool FindTypicalRunCount(unsigned& typicalRunCount) const;
  // DecodeRecordedTraces once the typical run count is known: 0 or 5008.
  int32_t DecodeTypicalTraces(c1DBarcodeScanner& scanner, cBarcode& barcode, unsigned typical);
  // DecodeRecordedTraces and DecodeTraceRuns, replaying the outcome of an earlier decoding
  // of the same inputs in this pass.
  int32_t DecodeRecordedTracesKept(c1DBarcodeScanner& scanner, cBarcode& barcode,
                                   unsigned& typicalRunCount);
  int DecodeTraceRunsKept(const cTrace& trace, c1DBarcodeScanner& scanner, cBarcode& barcode);
  // Six attempts on one (averaged) trace, the last the error-tolerant route: 0 or 5014
  // when decoded, otherwise the last attempt's status.
  int32_t DecodeFromRecordedTrace(const cTrace& trace, c1DBarcodeScanner& scanner,
                                  cBarcode& barcode);
  // Two attempts on a slice, without the Code 128 rebuild.
  int32_t DecodePartialTrace(const cTrace& trace, c1DBarcodeScanner& scanner,
                             cBarcode& barcode);

  // Decodes the runs of one read trace as the reading loop does: normalized runs of
  // thresholder 1 and cluster range 1; then with every '2' at an even position read as '3';
  // then narrowed to two classes (the text restored when that is not accepted). Answers 0
  // or 5014 when a reading was accepted, else the last decoder status.
  int DecodeTraceRuns(const cTrace& trace, c1DBarcodeScanner& scanner, cBarcode& barcode);

  // Every run from position 1 on of class '2' or more becomes '1', then the dispatch with
  // Code 128 reconstruction: 0 for Industrial 2 of 5, Code 39 and Codabar, and for
  // Interleaved 2 of 5 while no valid result was saved; 5008 for any other symbology;
  // 11 when the scanner enables none of the narrowable symbologies; otherwise the
  // dispatch's status.
  int DecodeBinarizedNormalizedRuns(cBarcode& barcode, const c1DBarcodeScanner& scanner) const;

  // Histogram fallback: rectifies the barcode area (width scaled by `factor`), takes its
  // column profile and decodes the traces of profile levels 2, 3, ... Answers 0, or 5004
  // with an empty text.
  int DecodeUsingHistogram(const CImage& image, const c1DBarcodeScanner& scanner,
                           cBarcode& barcode, float factor) const;
  // The column profile of the area p rectified to W x H columns and rows on a page, widened
  // on either side by as many columns as the rules beside the area ask for: made when a rule
  // first needs its columns, and again wider only when a later rule needs more (the rules
  // of one candidate share it). Columns are numbered as the area's, negative before it.
  class WidenedProfile {
   public:
    // With a memo, profiles made for the same area of the same page in this pass serve.
    WidenedProfile(const CImage& page, const CBarcodePosition& p, int W, int H,
                   CReadingMemo* memo = nullptr);
    // At least `margin` columns on either side.
    void Reach(int margin);
    // The black pixels of column j (-margin <= j < W + margin, after Reach(margin)).
    uint32_t At(int j) const { return columns_[static_cast<size_t>(j + M_)]; }
    // Whether both ends of column j lie on the page (one that leaves it samples its border
    // pixels); this needs no profile.
    bool OnPage(int j) const;
    // How many of the columns from `from` on, `step` apart, lie on the page (at most `most`).
    int ColumnsOnPage(int from, int step, int most) const;
    // The count from which a column is as dark as a bar: halfway from the typical count of
    // the space columns read among first .. last (`counts`: the area's own profile, bars
    // from minBlack on) to the bars' level, minBlack or (`barsTypical`) the bar columns'
    // typical count.
    uint32_t Dark(const uint32_t* counts, int first, int last, unsigned minBlack,
                  bool barsTypical) const;
    int Width() const { return W_; }
    int Height() const { return H_; }
    const CBarcodePosition& Area() const { return p_; }

   private:
    bool EndsOnPage(int j) const;
    const CImage& page_;
    CBarcodePosition p_;
    int W_, H_;
    int M_ = 0;
    bool made_ = false;
    float tx_ = 0, ty_ = 0, bx_ = 0, by_ = 0;
    std::vector<uint32_t> columns_;
    CReadingMemo* memo_;
    // The stretch of columns on the page, once asked for.
    mutable bool boundsKnown_ = false;
    mutable int onPageFirst_ = 0, onPageLast_ = -1;
    // The last levels asked of Dark, and its work buffers.
    struct DarkLevel {
      const uint32_t* counts;
      int first, last;
      unsigned minBlack;
      bool barsTypical;
      uint32_t dark;
    };
    mutable std::vector<DarkLevel> dark_;
    mutable std::vector<uint32_t> spaces_, bars_;
  };
  // Page pixels in columns of the area p rectified to W columns (along its top side).
  static double ColumnsPerPixel(const CBarcodePosition& p, int W);
  // Whether the bar columns (minBlack black pixels or more) of `read`, the profile of the
  // area rectified to W x H columns and rows (`widened` on the page), have quiet zones
  // beside them on the page: in the area widened by the columns that cover quietPixels page
  // pixels on either side, those columns are as clear as the symbol's spaces (below halfway
  // from their typical count to minBlack; stretches of up to `speck` darker columns are
  // specks). `lenient`: halfway to the bar columns' typical count instead, specks are one
  // column at least, one longer mark is passed over when as many clear columns follow it,
  // and columns that leave the page end a quiet zone after more than half of it; before that
  // the side runs into the page's edge, which only the ends `edges` allows may (a side that
  // leaves the page that early is settled without the columns).
  static bool ProfileHasQuietZones(WidenedProfile& widened, unsigned minBlack,
                                   const CHistogram& read, int64_t speck, int64_t quietPixels,
                                   PageEdges edges = PageEdges(), bool lenient = false);
  static bool ProfileHasQuietZones(const CImage& page, const CBarcodePosition& p, int W, int H,
                                   unsigned minBlack, const CHistogram& read, int64_t speck,
                                   int64_t quietPixels, PageEdges edges = PageEdges(),
                                   bool lenient = false);
  // Whether the bar columns of `read` (as ProfileHasQuietZones takes them) stand apart from
  // other bars on the page (Apartness, in columns: of the runs read from the profile): the
  // columns of the area widened beyond them, as dark as a bar from halfway between the
  // spaces' typical count and minBlack.
  static bool ProfileStandsApart(WidenedProfile& widened, unsigned minBlack,
                                 const CHistogram& read, const Apartness& apart);
  static bool ProfileStandsApart(const CImage& page, const CBarcodePosition& p, int W, int H,
                                 unsigned minBlack, const CHistogram& read,
                                 const Apartness& apart);
  // The longest stretch of the bars' colour a quiet zone beside these runs (first a bar)
  // tolerates as a speck: a third of their mean bar.
  static int64_t SpeckLength(const uint16_t* runs, uint32_t count);
  // The key of a histogram attempt's decoding: the normalized runs and every field of the
  // detection the decoders read (the scanner stays the same within one retry).
  static void MakeAttemptKey(std::string& key, const cBarcode& barcode);
  static constexpr size_t c_uiMaxAttemptBytes = size_t{4} << 20;
  // Runs of the profile columns holding at least minBlack black pixels (bars) and fewer
  // (spaces), from the first bar column to the last; false unless the bars span more than
  // 13 columns and half the profile and at least 13 runs result.
  static bool ComputeTraceFromHisto(cTrace& trace, const CHistogram& profile,
                                    unsigned minBlack);

  // --- Detection handling --------------------------------------------------------------

  // Reads a detection and decides what to keep: a decoded barcode is stored at once; an
  // undecoded one is held while the same area keeps coming back and stored as corrupted
  // when seen often enough, when it looks like a clean barcode, or when a different area
  // arrives. A symbol read whole whose value the page's layout alone refuses
  // (c_iReadRefused) is settled as a decoded one would be, without a record: its corners
  // are blanked and no retry reads it again. 0 (go on), 16 (a result array is full), 19
  // (time limit reached).
  int32_t OnBarcodeDetected(c1DBarcodeScanner& scanner, CImage& image,
                            const CBresenhamFourVectors& vectors, cBarcode& barcode,
                            CProcessMonitor& monitor);
  // Updates heldHeight and maxTries from the corner rows of a new detection.
  void ComputeMaxTriesCountForTheSameBarcode(int y0, int y1, int y2, int y3,
                                             unsigned char performance, int verticalDpi);
  // True when decoded, or when the undecoded detection looks like a clean barcode (all
  // traces identical, or a clean horizontal or vertical profile); then sameCount := 0.
  bool ShouldSaveCurrentDetectedBarcode(bool decoded, const cBarcode& barcode,
                                        const CImage& image, bool allowAreaTest);
  // Stores the barcode as a valid result (type and text set) or a corrupted one, and
  // blanks it in the image. False when the array written to is full before or after.
  bool SaveBarcodeCandidate(cBarcode& barcode, c1DBarcodeScanner& scanner, CImage& image,
                            unsigned sightings);
  void SaveValidBarcode(cBarcode& barcode, c1DBarcodeScanner& scanner, CImage& image,
                        unsigned sightings);
  void SaveCorruptedBarcode(cBarcode& barcode, c1DBarcodeScanner& scanner, CImage& image,
                            unsigned sightings);
  // End of a detection pass: stores the given barcode when a sequence is open. 0 or 16.
  int32_t OnEndDetection(c1DBarcodeScanner& scanner, CImage& image, cBarcode& barcode);

  // A clean upright (vertical: lying) barcode: corners in the region, angle within 5
  // degrees of the orientation, and a bar profile without partial columns with two clear
  // quiet zones; failing that (with allowAreaTest, after enough sightings) a single
  // barcode filling its area.
  bool IsHorizontalBarcode(const CImage& image, const cBarcode& barcode,
                           bool allowAreaTest) const;
  bool IsVerticalBarcode(const CImage& image, const cBarcode& barcode,
                         bool allowAreaTest) const;
  // At least 14 bar blobs as long as 80 % of the area whose common box covers more than
  // 80 % of it (areas above 40000 pixels only).
  static bool AreaContainsSingleBarcode(const CImage& image, const CBarcodePosition& position,
                                        bool horizontal);
  // The box around the blobs; (width, height, 0, 0) for an empty list.
  static void GetBoundingBox(const cBlobList& blobs, const CImage& image,
                             CRectangle<int>& box);
  // The same-area test of a held and a new detection.
  static bool IsSameArea(const CImage& image, const cBarcode& held, const cBarcode& current);
  // Copies the fields a held detection keeps (angle brought into [0, 360)).
  static void CopyDetection(const cBarcode& from, cBarcode& to);

  // Areas settled in this pass as read without a value (c_iReadRefused).
  uint32_t settledCount = 0;
  // The held detection and its sequence.
  cBarcode held;
  int32_t heldHeight = 0;
  uint32_t sameCount = 0;
  uint32_t previousSameCount = 0;
  int32_t maxTries = 0;
  bool nothingHeld = true;
  // The traces read for the current detection.
  CTraceRecordSet traceRecords;
  // Where the runs of the last value of the averaged trace begin among those of the typical
  // run count: 0 for the whole trace, a slice's first run.
  uint32_t averagedFirstRun = 0;
  // The trace paths made last, and what each was made for.
  struct KeptPath {
    std::unique_ptr<TracePath> path;
    int32_t width = 0, height = 0, stride = 0;
    CImagePixel::MOVE moves[CBresenhamVector::c_uiMovesCount] = {};
    uint64_t used = 0;
  };
  static constexpr size_t c_uiKeptPaths = 16;
  std::vector<KeptPath> paths_;
  uint64_t pathClock_ = 0;
  // The page whose colours the quiet zones of a read are judged on, when not the page read:
  // the improved passes read a page whose long lines were removed, and a line removed across
  // a symbol leaves a clear stretch that is no quiet zone. It must have the page's size; the
  // areas the pass blanks are blanked there too.
  CImage* quietZonePage = nullptr;
  // The page as the scan found it, when not the page read: nothing of it blanked (a piece
  // of a symbol whose other part was stored as corrupted and blanked stands beside a clear
  // stretch that is not the symbol's quiet zone), cleaned or filled. Of the page's size.
  const CImage* scannedPage = nullptr;
  // Blanks an area in the page read and in the quiet-zone page (a stored or skipped area).
  void Blank(CImage& image, const CBarcodePosition& position);
  // Readings of the current pass, replayed for detections that repeat one exactly (the
  // histogram fallback, a const reading, keeps its column profiles there too).
  mutable CReadingMemo readings;

 private:
  // What RunsStandAsSymbol answered in the current detection (forgotten when a detection is
  // handled or read), by everything it reads.
  mutable std::unordered_map<std::string, Standing> standing_;
  mutable std::string standingKey_;
  // The runs ApartnessOf was last asked about, and their apartness.
  struct KeptApartness {
    bool made = false;
    bool fullQuietZones = false;
    std::vector<uint16_t> runs;
    Apartness apartness;
  };
  mutable KeptApartness keptApartness_;
  // Work buffers of ComputeAgreeingCommonTrace.
  mutable std::vector<double> agreeingWidths_;
  mutable std::vector<double> agreeingInterleaved_;
  // The other inputs of a trace decoding (DecodeTraceRunsKept).
  std::string traceDecodingInputs_;
  // Run buffers of the readings, each made as a new trace again before use (FreshTrace).
  cTrace readTrace_{0, c_iTracePixels, c_iTraceRuns};
  cTrace commonTrace_{0, c_iTracePixels, c_iTraceRuns};
  cTrace sliceTrace_{0, c_iTracePixels, c_iTraceRuns};
  cTrace verifyTrace_{0, c_iTracePixels, c_iTraceRuns};
};

// Sets the trace's shortest and longest runs per colour, the first run having the given
// colour.
void ComputeRunStatistics(cTrace& trace, bool firstRunBlack);

}  // namespace tnbc
