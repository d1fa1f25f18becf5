/*
 * Finds areas of an image that could hold the edge pattern of a symbol, by grouping narrow blobs
 * that lie side by side. The image is segmented once per orientation, and the blobs' bounding
 * boxes are gathered around a seed box when their spans across the rows match it in size and
 * position. Each group is then sorted along the rows and cut at wide gaps, and its longest
 * unbroken run gives the rectangle that is stored. Both orientations append to the same bounded
 * list, so the horizontal pass, run first, gets the first claim on its places.
 */
#include "barcode/2d/pdf417/CPdf417LocationsDetector.h"

#include <algorithm>

#include "barcode/common/CImageSegmentation.h"
#include "barcode/common/SegmentationParameters.h"
#include "barcode/common/cBlobList.h"

namespace tnbc {

// Only the four coordinates are compared, so when two orientations yield the same box the first
// one stays, with its rotation and hints.
void AddPdf417Location(CPdf417Locations& locations, const CPdf417PossibleLocation& location) {
  if (locations.m_uiCount >= CPdf417Locations::c_uiMaxLocations) return;
  for (uint32_t i = 0; i < locations.m_uiCount; ++i) {
    const CPdf417PossibleLocation& l = locations.m_xLocations[i];
    if (l.left == location.left && l.top == location.top && l.right == location.right &&
        l.bottom == location.bottom)
      return;
  }
  locations.Add(location);
}

// Sorts the boxes by centre and cuts them into disjoint runs wherever the gap is too wide. The
// rectangle is left alone when the blob count is refused, but it is overwritten even when the
// longest run turns out too short, so it has meaning only after a true result.
bool CPdf417Candidate::IsValid() {
  const size_t n = m_xBlobs.size();
  if (n <= 2 || n == c_uiMaxBlobs) return false;
  // Along the rows: x for a horizontal symbol, y for a vertical one.
  auto lo = [&](const CRectangle<int>& b) { return m_bHorizontal ? b.left : b.top; };
  auto hi = [&](const CRectangle<int>& b) { return m_bHorizontal ? b.right : b.bottom; };
  auto across = [&](const CRectangle<int>& b) { return m_bHorizontal ? b.bottom - b.top + 1 : b.right - b.left + 1; };
  std::vector<CRectangle<int>>& sorted = m_xSorted;  // kept from call to call
  sorted.assign(m_xBlobs.begin(), m_xBlobs.end());
  // A stable sort keeps blob order among equal centres, so the same blobs give the same runs each
  // time.
  std::stable_sort(sorted.begin(), sorted.end(), [&](const CRectangle<int>& a, const CRectangle<int>& b) {
    const float ca = static_cast<float>(lo(a)) + static_cast<float>(hi(a) - lo(a) + 1) / 2.0f;
    const float cb = static_cast<float>(lo(b)) + static_cast<float>(hi(b) - lo(b) + 1) / 2.0f;
    return ca < cb;
  });
  size_t bestLength = 0;
  CRectangle<int> best;
  size_t i = 0;
  while (i < n) {
    CRectangle<int> box = sorted[i];
    // The allowed gap is half the first bar's length and stays fixed for the whole run: a first
    // bar 40 pixels long admits gaps of up to 20.
    const int gap = across(sorted[i]) / 2;
    size_t j = i + 1;
    // The gap is measured from the far edge of the union so far, so a box that overlaps the run
    // gives a value of zero or less and joins.
    while (j < n && lo(sorted[j]) - hi(box) <= gap) {
      box.left = std::min(box.left, sorted[j].left);
      box.top = std::min(box.top, sorted[j].top);
      box.right = std::max(box.right, sorted[j].right);
      box.bottom = std::max(box.bottom, sorted[j].bottom);
      ++j;
    }
    // The strict comparison keeps the earliest of equally long runs.
    if (j - i > bestLength) {
      bestLength = j - i;
      best = box;
    }
    i = j;
  }
  m_objRectangle = best;
  return bestLength > 3;
}

void CPdf417LocationsDetector::FindPossibleLocations(CImage& image, CPdf417Locations& locations, bool horizontal) {
  SegmentationParameters params;
  params.minFillRatio = 0.3;
  params.maxFillRatio = 1.0;
  // Only the bar's thickness along the rows is limited here; its length keeps the default limits
  // of the parameters.
  if (horizontal) {
    params.minWidth = 2;
    params.maxWidth = 30;
  } else {
    params.minHeight = 2;
    params.maxHeight = 30;
  }
  params.computeProfiles = false;
  cBlobList blobs;
  CRoi roi;
  roi.left = 0;
  roi.top = 0;
  roi.right = image.m_iWidth - 1;
  roi.bottom = image.m_iHeight - 1;
  if (CImageSegmentation::GetImageSegments(blobs, image, params, roi) != 0 || blobs.m_uiCount < 2) return;
  std::vector<CRectangle<int>> boxes;
  boxes.reserve(blobs.m_uiCount);
  for (const cBlob* b = blobs.m_pHead; b != nullptr; b = b->m_pNext)
    boxes.emplace_back(b->m_iLeft, b->m_iTop, b->m_iRight, b->m_iBottom);
  // A blob belongs to at most one candidate and stays used even if that candidate is rejected.
  std::vector<bool> used(boxes.size(), false);
  // Across the rows: heights for horizontal symbols, widths for vertical ones.
  auto span = [&](const CRectangle<int>& b, int& from, int& to) {
    from = horizontal ? b.top : b.left;
    to = horizontal ? b.bottom : b.right;
  };
  // The blobs by where their span across the rows begins, each list in blob order: a blob
  // that may join q begins less than two of q's sizes before q and before q's end (it
  // overlaps q and is at most twice as large), so only those few lists are merged, in blob
  // order, instead of walking every later blob of the page.
  int lowest = 0, highest = 0;
  for (size_t i = 0; i < boxes.size(); ++i) {
    int from = 0, to = 0;
    span(boxes[i], from, to);
    if (i == 0 || from < lowest) lowest = from;
    if (i == 0 || from > highest) highest = from;
  }
  // List f holds byFrom[first[f] .. first[f + 1] - 1] (a counting sort keeps blob order).
  const size_t lists = boxes.empty() ? 0 : static_cast<size_t>(highest - lowest) + 1;
  // Counts go one place above their list, so that the running sum turns them into starts. Spans
  // beginning at 5, 7 and 5 give counts 0, 2, 0, 1 and then starts 0, 2, 2, 3: list 0 holds two
  // blobs, list 1 none and list 2 one.
  std::vector<uint32_t> first(lists + 1, 0), byFrom(boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) {
    int from = 0, to = 0;
    span(boxes[i], from, to);
    ++first[static_cast<size_t>(from - lowest) + 1];
  }
  for (size_t f = 0; f < lists; ++f) first[f + 1] += first[f];
  {
    // Filling advances the starts, so it works on a copy; the seed loop still needs the originals.
    std::vector<uint32_t> fill(first.begin(), first.end() - 1);
    for (size_t i = 0; i < boxes.size(); ++i) {
      int from = 0, to = 0;
      span(boxes[i], from, to);
      byFrom[fill[static_cast<size_t>(from - lowest)]++] = static_cast<uint32_t>(i);
    }
  }
  // The unread part of one list. It points into byFrom, which must not be resized while cursors
  // exist, and it is dropped as soon as it is empty.
  struct Cursor {
    const uint32_t* next;
    const uint32_t* end;
  };
  std::vector<Cursor> cursors;
  CPdf417Candidate candidate(horizontal);  // one for all, keeping its blob array
  candidate.m_xBlobs.reserve(CPdf417Candidate::c_uiMaxBlobs);
  for (size_t q = 0; q < boxes.size(); ++q) {
    if (used[q]) continue;
    // Nothing a later candidate does shows once the location list is full.
    if (locations.m_uiCount >= CPdf417Locations::c_uiMaxLocations) break;
    candidate.m_xBlobs.clear();
    candidate.m_xBlobs.push_back(boxes[q]);
    used[q] = true;
    int qFrom = 0, qTo = 0;
    span(boxes[q], qFrom, qTo);
    const float qSize = static_cast<float>(qTo - qFrom + 1);
    // For a seed spanning 100 to 119 the size is 20, so lists 60 to 118 are searched, clipped to
    // the lists that exist.
    const int64_t lo = std::max<int64_t>(static_cast<int64_t>(qFrom) - 2 * (static_cast<int64_t>(qTo) - qFrom + 1), lowest);
    const int64_t hi = std::min<int64_t>(static_cast<int64_t>(qTo) - 1, highest);
    cursors.clear();
    for (int64_t f = lo; f <= hi; ++f) {
      const uint32_t* listBegin = byFrom.data() + first[static_cast<size_t>(f - lowest)];
      const uint32_t* listEnd = byFrom.data() + first[static_cast<size_t>(f - lowest) + 1];
      // Blobs numbered below the seed are all used by now, so each list is entered just past the
      // seed's own number.
      const uint32_t* begin = std::upper_bound(listBegin, listEnd, static_cast<uint32_t>(q));
      if (begin != listEnd) cursors.push_back({begin, listEnd});
    }
    // A heap of the lists by their next blob number: the lowest comes first.
    auto later = [](const Cursor& a, const Cursor& b) { return *a.next > *b.next; };
    std::make_heap(cursors.begin(), cursors.end(), later);
    // A group that fills up to the maximum is refused by IsValid, but the blobs it did not reach
    // can still seed or join later groups.
    while (!cursors.empty() && candidate.m_xBlobs.size() < CPdf417Candidate::c_uiMaxBlobs) {
      std::pop_heap(cursors.begin(), cursors.end(), later);
      const size_t r = *cursors.back().next;
      if (++cursors.back().next == cursors.back().end) {
        cursors.pop_back();
      } else {
        std::push_heap(cursors.begin(), cursors.end(), later);
      }
      if (used[r]) continue;
      int rFrom = 0, rTo = 0;
      span(boxes[r], rFrom, rTo);
      const float rSize = static_cast<float>(rTo - rFrom + 1);
      if (rSize / qSize > 2.0f || qSize / rSize > 2.0f) continue;
      if (!(rFrom < qTo && qFrom < rTo)) continue;
      // Blobs are compared with the seed and not with the grown group, so a group cannot drift
      // across the rows. With a seed of 100 to 119, a blob of 104 to 123 overlaps by 15, above 0.7
      // * 20 = 14, and joins; one of 106 to 125 overlaps by 13 and does not.
      const bool nested = (rFrom >= qFrom && rTo <= qTo) || (rFrom <= qFrom && rTo >= qTo);
      const float overlap = static_cast<float>(std::min(qTo, rTo) - std::max(qFrom, rFrom));
      if (!nested && !(overlap > c_fIntersectionThresholdRatio * qSize) &&
          !(overlap > c_fIntersectionThresholdRatio * rSize))
        continue;
      candidate.m_xBlobs.push_back(boxes[r]);
      used[r] = true;
    }
    if (candidate.IsValid() && locations.m_uiCount < CPdf417Locations::c_uiMaxLocations) {
      const CRectangle<int>& b = candidate.m_objRectangle;
      CPdf417PossibleLocation l;
      l.left = b.left;
      l.top = b.top;
      l.right = b.right;
      l.bottom = b.bottom;
      l.rotation = horizontal ? 0 : 1;
      l.kind = 1;
      // Integer division: an extent below 50 gives a hint of 0, one of 120 gives 2.
      l.firstHint = (b.right - b.left) / 50;
      l.secondHint = (b.bottom - b.top) / 50;
      AddPdf417Location(locations, l);
    }
  }
}

void CPdf417LocationsDetector::FindPossibleHorizontalLocations(CImage& image, CPdf417Locations& locations) {
  FindPossibleLocations(image, locations, true);
}

void CPdf417LocationsDetector::FindPossibleVerticalLocations(CImage& image, CPdf417Locations& locations) {
  FindPossibleLocations(image, locations, false);
}

}  // namespace tnbc
