/*
 * Reads the rows of a located PDF417 symbol and turns them into value bytes. One path follows scan
 * lines through the page with the walkers of the state, the other scans the lines of a
 * straightened copy. In both, each line is split into codeword slots and added to an accumulated
 * row, and a line of the next cluster closes that row into the matrix. The closed matrix supplies
 * the error correction level by vote, and its codewords then go through correction and decoding. A
 * row must go through FinishRow before NextRow, because NextRow stores the data values and resets
 * the row.
 */
#include "barcode/2d/pdf417/CPDF417Reader.h"

#include <memory>
#include <new>
#include <vector>

#include "barcode/2d/pdf417/CPDF417Decoder.h"
#include "barcode/2d/pdf417/CPdf417TraceReader.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CBarcodePosition.h"
#include "barcode/common/CGaloisFieldPDF417.h"
#include "barcode/common/CImageFilter.h"
#include "barcode/common/CPgzDecoder.h"
#include "barcode/common/CQuadrilateralToRectangle.h"
#include "common/raster/raster_helpers.h"

namespace tnbc {

namespace {

// Neighbouring rows use clusters 0, 3, 6 and 0 again, so a line of the next cluster shows that a
// new row has begun.
int NextCluster(int cluster) { return (cluster + 3) % 9; }

// Used while a further row is still open, hence >= : 90 closed rows plus the open one would make
// 91. The product guards the codeword total: with 30 data columns 30 rows give 900 and pass, 31
// give 930 and fail.
bool TooManyRows(uint32_t rows, uint32_t dataColumns) {
  return rows >= CPDF417Specs::c_uiMaximumRows || static_cast<uint64_t>(dataColumns) * rows > 929;
}

// The final test, with the last row counted, so exactly 90 rows are still accepted.
bool RowsOutOfRange(uint32_t rows, uint32_t dataColumns) {
  return rows < CPDF417Specs::c_uiMinimumRows || rows > CPDF417Specs::c_uiMaximumRows ||
         static_cast<uint64_t>(dataColumns) * rows > 929;
}

// The matrix codewords of the rows read, as one array in row order.
std::vector<uint32_t> MatrixCodewords(const CPdf417Codewords& matrix) {
  // The row count goes on past 90 while the storage does not, so the copy is capped to what was
  // stored.
  const uint32_t rows = std::min(matrix.GetRowCount(), CPdf417Codewords::c_uiMaxRowsCount);
  const uint32_t* data = matrix.GetCodewords();
  return std::vector<uint32_t>(data, data + static_cast<size_t>(rows) * matrix.GetDataColumns());
}

}  // namespace

// Columns already decided by whole lines are left alone. The others are first decoded from the
// summed widths of the eight runs, and only when that fails are the two guesses, from eight and
// from six runs, weighed against each other.
void CPDF417Reader::FinishRow(CPdf417Row& row, int cluster) {
  for (uint32_t k = 0; k < row.GetDataColumns(); ++k) {
    if (row.GetDataValue(k) != CPdf417Row::c_uiUndecided) continue;
    const CPdf417Row::RunAccumulator& eight = row.GetEightRunSums(k);
    const CPdf417Row::RunAccumulator& six = row.GetSixRunSums(k);
    uint32_t value = 0;
    if (CPdf417Row::DecodeUsingSumsOfBars(eight.sums, cluster, value)) {
      row.SetDataValue(k, value);
      continue;
    }
    uint32_t v8 = 0, v6 = 0;
    const double e8 = CPdf417Row::GuessCodeword(eight.sums, cluster, v8);
    const double e6 = CPdf417Row::GuessCodeword(six.sums, cluster, v6);
    // The six-run guess wins only when its error is at most two thirds of the other: with e8 = 3,
    // an e6 of 2.5 gives 3.75 > 3 and keeps v8, while 1.5 gives 2.25 and takes v6.
    row.SetDataValue(k, 1.5 * e6 > e8 ? v8 : v6);
  }
}

int CPDF417Reader::DecodeCodewords(CRawBytes& bytes, uint8_t& confidence, uint32_t* codewords, uint32_t n,
                                   uint32_t level) {
  if (level > 8) return kPdf417StatusMalformed;
  const uint32_t e = CPDF417Specs::c_xuiErrorCodewordsCount[level];
  if (n == 0) return kPdf417StatusNoData;
  if (n == 929) return kPdf417StatusTooManyCodewords;
  // Besides the e error codewords there must be the length descriptor and at least one more: level
  // 2 has e = 8 and needs n of 10 or more.
  if (n < e + 2) return kPdf417StatusUncorrectable;
  if (n - e > 925) return kPdf417StatusTooManyCodewords;
  const int corrected = CPgzDecoder::CorrectErrors(CPgzDecoderPDF417::m_objGaloisFieldPDF417, codewords, n, e,
                                                   CPgzDecoderPDF417::m_uiFirstIndexForComputingSyndromes,
                                                   CPgzDecoderPDF417::bUseInverseOfErrorMagnitude, n < 200);
  if (corrected < 0) return kPdf417StatusUncorrectable;
  // The share of codewords that needed no correction, rounded down: n = 50 with 3 corrected gives
  // 94.
  confidence = static_cast<uint8_t>((static_cast<uint64_t>(n - static_cast<uint32_t>(corrected)) * 100) / n);
  // The descriptor is read only after correction, since it can be misread like any other codeword.
  const uint32_t k = codewords[0];
  // k counts itself, so k - 1 codewords go to the decoder, and k = 1 gives an empty value with
  // status 0. The error codewords behind the data must fit as well.
  if (k == 0 || static_cast<uint64_t>(k) + e > n) return kPdf417StatusNoData;
  return CPDF417Decoder::DecodeCodewords(codewords + 1, k - 1, bytes);
}

// Reads the rows in one direction and, unless that succeeds or memory runs out, once more from the
// opposite outer row. When the second attempt fails too, corners and walkers stay exchanged; the
// swap that opens ReadBarcodeUsingQuadimage then puts them back.
int CPDF417Reader::ReadBarcode(const CImage& image, CPDF417Barcode& state) {
  const uint32_t columns = state.m_uiColumns;
  if (columns < 3 || columns > 32) return kPdf417StatusMalformed;
  // The two extra widths stand for the start and stop patterns: 3 columns of 85 px give 5 * 85 *
  // 0.85 = 361.25, so 361.
  const uint32_t minimum =
      static_cast<uint32_t>(static_cast<double>(columns + 2) * state.m_uiCodewordWidth * c_dMinRatioForValidTrace);
  int status = ReadBarcodeLeftToRight(image, state, columns, columns - 2, minimum);
  if (status == kStatusOk || status == kStatusOutOfMemory) return status;
  state.SwapTopAndBottom();
  return ReadBarcodeLeftToRight(image, state, columns, columns - 2, minimum);
}

int CPDF417Reader::ReadBarcodeLeftToRight(const CImage& image, CPDF417Barcode& state, uint32_t columns,
                                          uint32_t dataColumns, uint32_t minimumTraceLength) {
  try {
    CPdf417Codewords matrix(dataColumns);
    CPdf417Row row(dataColumns, state.m_uiCodewordWidth, state.m_ucShortStop != 0);
    CPdf417TraceReader reader;
    int32_t x = 0, y = 0;
    // The count left by an earlier attempt is kept for the plausibility test at the end, then
    // cleared for this one.
    const uint32_t previousRows = state.m_uiRows;
    state.m_uiRows = 0;
    if (!reader.FindRealStartOfBarcode(image, state, minimumTraceLength, x, y)) {
      state.m_uiRows = 1;
      return kPdf417StatusMalformed;
    }
    int cluster = 0;
    uint32_t shortLines = 0;
    unsigned move = 0;
    CPdf417Trace trace;
    CPdf417Row line(dataColumns, state.m_uiCodewordWidth, state.m_ucShortStop != 0);
    for (;;) {
      trace.startX = x;
      trace.startY = y;
      reader.ReadTrace(trace, image, state);
      if (trace.sum < minimumTraceLength) {
        ++shortLines;
      } else {
        shortLines = 0;
      }
      // Four short traces in a row mean the walk has left the symbol. Fewer are tolerated, as one
      // long enough trace resets the count.
      if (shortLines >= 4) break;
      line.ResetRow();
      const uint32_t slots = line.SplitTraceIntoCodewords(trace.runs.data(), trace.Count());
      int lineCluster = -1;
      // There are columns + 2 slots with both patterns, so at most one may be lacking before the
      // line is ignored.
      if (slots > columns) lineCluster = line.DecodeUsingBestCluster(cluster);
      if (lineCluster >= 0 && lineCluster == NextCluster(cluster)) {
        FinishRow(row, cluster);
        matrix.NextRow(row);
        ++state.m_uiRows;
        if (TooManyRows(state.m_uiRows, dataColumns)) return kPdf417StatusMalformed;
        cluster = lineCluster;
      }
      // Must follow the closing of the previous row: the line that announces a new cluster belongs
      // to the new row, which NextRow has just emptied.
      if (lineCluster >= 0) row.AddRowCodewords(line);
      // Vector(3) takes SwapTopAndBottom into account, which is what makes the second attempt walk
      // the other way.
      if (!Pdf417Step(image, state.Vector(3), move, x, y)) break;
    }
    // No later line closes the last row, so it is finished here.
    FinishRow(row, cluster);
    matrix.NextRow(row);
    state.m_uiRows += 1;
    if (RowsOutOfRange(state.m_uiRows, dataColumns)) return kPdf417StatusMalformed;
    const int level = matrix.GetErrorCorrectionLevel();
    // A pass that finds less than a third of the rows counted before is rejected: after 30 rows, 9
    // fail (27 < 30) and 10 pass.
    if (3 * state.m_uiRows < previousRows || level < 0) return kPdf417StatusMalformed;
    std::vector<uint32_t> codewords = MatrixCodewords(matrix);
    state.m_ucErrorCorrectionLevel = static_cast<uint8_t>(level);
    return DecodeCodewords(state.m_objOutput, state.m_ucConfidence, codewords.data(),
                           static_cast<uint32_t>(codewords.size()), static_cast<uint32_t>(level));
  } catch (const CBarcodeNgException& e) {
    // A value too large for the output is passed on to the caller; returned as a status, it would
    // make ReadBarcode try the other direction.
    if (e.GetCode() == kStatusBufferFull) throw;
    return e.GetCode();
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
}

// Maps the four corners onto an upright copy and reads that, then reads it once more flipped if
// the first try fails. A separate state serves the copy, so output, confidence, rows and level of
// the caller's state change only on success. Its corners and walkers are exchanged in either case.
int CPDF417Reader::ReadBarcodeUsingQuadimage(const CImage& image, CPDF417Barcode& state) {
  state.SwapTopAndBottom();
  try {
    CPDF417Barcode rectified;
    rectified.m_ucOrientationMode = 3;
    rectified.m_uiColumns = state.m_uiColumns;
    rectified.m_ucShortStop = state.m_ucShortStop;
    rectified.m_uiCodewordWidth = c_uiRectifiedCodewordWidth;
    rectified.m_uiRows = 0;
    // Two codeword widths (170) are added for the patterns. 14 columns give 1360 x 680 = 924800
    // pixels and are accepted; 15 give 1445 x 722 = 1043290 and are refused before anything is
    // allocated.
    const uint64_t w = static_cast<uint64_t>(state.m_uiColumns) * c_uiRectifiedCodewordWidth + 170;
    const uint64_t h = w / 2;
    if (w * h > c_uiMaxRectifiedPixels) return kStatusSkewFailed;
    CImage copy(static_cast<int>(w), static_cast<int>(h), false);
    CBarcodePosition quad;
    quad.x1 = state.m_xCorners[0].x;
    quad.y1 = state.m_xCorners[0].y;
    quad.x2 = state.m_xCorners[1].x;
    quad.y2 = state.m_xCorners[1].y;
    quad.x3 = state.m_xCorners[2].x;
    quad.y3 = state.m_xCorners[2].y;
    quad.x4 = state.m_xCorners[3].x;
    quad.y4 = state.m_xCorners[3].y;
    CQuadrilateralToRectangle::GetRectangleImage(copy, image, quad);
    const int median = MedianOfMedians(copy.m_pData, copy.m_iWidth, copy.m_iHeight, 1, copy.m_iStride, 0, 0,
                                       copy.m_iWidth, copy.m_iHeight);
    if (median == 3) return kStatusOutOfMemory;
    if (median != 0) return kStatusUnexpected;
    int status = ReadBarcodeUsingQuadimage_LeftToRight(copy, rectified);
    if (status != kStatusOk) {
      CImageFilter::FlipImage(copy);
      rectified.m_uiRows = 0;
      status = ReadBarcodeUsingQuadimage_LeftToRight(copy, rectified);
      if (status != kStatusOk) return status;
    }
    state.m_objOutput.Clear();
    for (uint32_t i = 0; i < rectified.m_objOutput.m_uiLength; ++i)
      state.m_objOutput.Append(rectified.m_objOutput.m_pucData[i]);
    state.m_ucConfidence = rectified.m_ucConfidence;
    state.m_uiRows = rectified.m_uiRows;
    state.m_ucErrorCorrectionLevel = rectified.m_ucErrorCorrectionLevel;
    return kStatusOk;
  } catch (const CBarcodeNgException& e) {
    if (e.GetCode() == kStatusBufferFull) throw;
    return e.GetCode();
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
}

// Takes every image line as a trace, without walkers. A line valid for the current cluster
// strengthens the open row, one valid for the next cluster closes it, and one that fits neither is
// ignored. With no usable line the count ends at 1, below the minimum of 3 rows, and the read
// fails.
int CPDF417Reader::ReadBarcodeUsingQuadimage_LeftToRight(const CImage& image, CPDF417Barcode& state) {
  const uint32_t columns = state.m_uiColumns;
  if (columns < 3 || columns > 32) return kPdf417StatusMalformed;
  const uint32_t dataColumns = columns - 2;
  const bool shortStop = state.m_ucShortStop != 0;
  CPdf417Codewords matrix(dataColumns);
  CPdf417Row row(dataColumns, c_uiRectifiedCodewordWidth, shortStop);
  CPdf417Row line(dataColumns, c_uiRectifiedCodewordWidth, shortStop);
  CPdf417Trace trace;
  int cluster = 0;
  uint32_t counted = 0;
  state.m_uiRows = 0;
  for (int y = 0; y < image.m_iHeight; ++y) {
    CPdf417TraceReader::ReadHorizontalTrace(trace, image, y);
    line.ResetRow();
    uint32_t filled = 0;
    // A complete line has 8 start runs, 8 per column and 9 stop runs: 57 for 5 columns. Its slots
    // can be cut at fixed positions, and the last stop run is left over. Other counts are divided
    // by width.
    if (trace.Count() == columns * 8 + 17) {
      for (uint32_t s = 0; s < columns + 2; ++s) line.SetSlot(s, &trace.runs[8 * s], true);
      filled = columns + 2;
    } else {
      filled = line.DivideIntoColumns(trace.runs.data(), 0, trace.Count(), 0, columns + 2,
                                      c_uiRectifiedCodewordWidth);
    }
    if (filled <= 3) continue;
    if (line.IsValidRow(cluster, state.m_uiRows)) {
      ++counted;
      // For the first row the first two lines are only counted. In later rows the line that opened
      // the row has been added and counted as 1, so just the second is left out.
      if (counted >= 3) {
        line.GuessRow(cluster);
        row.AddRowCodewords(line);
      }
    } else if (line.IsValidRow(NextCluster(cluster), state.m_uiRows)) {
      FinishRow(row, cluster);
      matrix.NextRow(row);
      ++state.m_uiRows;
      if (TooManyRows(state.m_uiRows, dataColumns)) return kPdf417StatusMalformed;
      cluster = NextCluster(cluster);
      line.GuessRow(cluster);
      row.AddRowCodewords(line);
      counted = 1;
    }
  }
  FinishRow(row, cluster);
  matrix.NextRow(row);
  state.m_uiRows += 1;
  if (RowsOutOfRange(state.m_uiRows, dataColumns)) return kPdf417StatusMalformed;
  const int level = matrix.GetErrorCorrectionLevel();
  if (level < 0) return kPdf417StatusMalformed;
  std::vector<uint32_t> codewords = MatrixCodewords(matrix);
  state.m_ucErrorCorrectionLevel = static_cast<uint8_t>(level);
  return DecodeCodewords(state.m_objOutput, state.m_ucConfidence, codewords.data(),
                         static_cast<uint32_t>(codewords.size()), static_cast<uint32_t>(level));
}

}  // namespace tnbc
