/*
 * Computes the rectangles of the wavelet nodes and quantisation subbands of a WSQ image from its
 * width and height alone. The wavelet tree comes first, because the subbands are cut out of the
 * rectangles of its nodes 0, 4, 5, 14 and 19. One helper splits a wavelet node into children, two
 * others split a region into sixteen or four subbands. The methods keep no state: results go to
 * the caller's arrays, which need room for kWaveletNodes and kSubbands entries.
 */
#include "imageplug/codecs/builtin/wsq/TreeBuilder.h"

#include <initializer_list>

namespace tnwsq {

TreeBuilder::~TreeBuilder() = default;

// Splits node start1 into four children starting at start2 (the fourth only when stop1 is
// 0). Odd lengths give the larger half to the first child, except across the inverted
// direction of nodes 4 (columns) and 5 (rows), whose first child is the high band.
void TreeBuilder::wtree4(WavletTree* t, int start1, int start2, int width, int height, int x,
                         int y, int stop1) {
  const int p1 = start1;
  const int p2 = start2;
  t[p1].x = x;
  t[p1].y = y;
  t[p1].width = width;
  t[p1].height = height;

  t[p2].x = x;
  t[p2 + 2].x = x;
  t[p2].y = y;
  t[p2 + 1].y = y;

  // The halves of an odd width differ by one sample: 51 gives 26 and 25, but a width of 25 at node
  // 4 gives 12 and 13. They always add up to the parent, so the children tile it without gap or
  // overlap.
  if (width % 2 == 0) {
    t[p2].width = width / 2;
    t[p2 + 1].width = t[p2].width;
  } else if (p1 == 4) {
    t[p2].width = (width - 1) / 2;
    t[p2 + 1].width = t[p2].width + 1;
  } else {
    t[p2].width = (width + 1) / 2;
    t[p2 + 1].width = t[p2].width - 1;
  }
  t[p2 + 1].x = t[p2].width + x;
  // The root call passes stop1 = 1, so index p2 + 3 (node 4) is left to its own later call, which
  // places it inside node 1.
  if (stop1 == 0) {
    t[p2 + 3].width = t[p2 + 1].width;
    t[p2 + 3].x = t[p2 + 1].x;
  }
  t[p2 + 2].width = t[p2].width;

  if (height % 2 == 0) {
    t[p2].height = height / 2;
    t[p2 + 2].height = t[p2].height;
  } else if (p1 == 5) {
    t[p2].height = (height - 1) / 2;
    t[p2 + 2].height = t[p2].height + 1;
  } else {
    t[p2].height = (height + 1) / 2;
    t[p2 + 2].height = t[p2].height - 1;
  }
  t[p2 + 2].y = t[p2].height + y;
  if (stop1 == 0) {
    t[p2 + 3].height = t[p2 + 2].height;
    t[p2 + 3].y = t[p2 + 2].y;
  }
  t[p2 + 1].height = t[p2].height;
}

// Splits the image into nodes 1 to 3, then takes three quarters of node 1 as nodes 4 (right), 5
// (below) and 14 (top left). Their children are nodes 6 to 9, 10 to 13 and 15 to 18.
void TreeBuilder::Build(WavletTree* t, int width, int height) {
  for (int i = 0; i < kWaveletNodes; ++i) t[i] = WavletTree();
  // The subband builder does not read these flags. It passes its own literals to qtree16, and
  // wtree4 tests for nodes 4 and 5 by number, so a change here has to be matched in both places.
  for (int node : {2, 4, 7, 9, 11, 13, 16, 18}) t[node].invertRows = 1;
  for (int node : {3, 5, 8, 9, 12, 13, 17, 18}) t[node].invertColumns = 1;

  wtree4(t, 0, 1, width, height, 0, 0, 1);

  // Halves of node 1, the larger first. An image width of 101 gives node 1 a width of 51, so lenx
  // is 26 and lenx2 is 25.
  int lenx, lenx2, leny, leny2;
  if (t[1].width % 2 == 0) {
    lenx = t[1].width / 2;
    lenx2 = lenx;
  } else {
    lenx = (t[1].width + 1) / 2;
    lenx2 = lenx - 1;
  }
  if (t[1].height % 2 == 0) {
    leny = t[1].height / 2;
    leny2 = leny;
  } else {
    leny = (t[1].height + 1) / 2;
    leny2 = leny - 1;
  }

  wtree4(t, 4, 6, lenx2, leny, lenx, 0, 0);
  wtree4(t, 5, 10, lenx, leny2, 0, leny, 0);
  wtree4(t, 14, 15, lenx, leny, 0, 0, 0);

  // Node 19 is the top left quarter of node 15, rounded up, and is not split further.
  t[19].x = 0;
  t[19].y = 0;
  t[19].width = (t[15].width % 2 == 0) ? t[15].width / 2 : (t[15].width + 1) / 2;
  t[19].height = (t[15].height % 2 == 0) ? t[15].height / 2 : (t[15].height + 1) / 2;
}

// Sixteen subbands: the region split in four, each quarter split in four again. The
// inversion flags say which half of an odd length is the smaller first one.
void TreeBuilder::qtree16(QuantTree* q, int start, int width, int height, int x, int y,
                          int invertRows, int invertColumns) {
  const int p = start;
  int tempx, temp2x, tempy, temp2y;

  // tempx is the width of the left half and temp2x that of the right. With invertColumns a width
  // of 25 gives 12 and 13, without it 13 and 12.
  if (width % 2 == 0) {
    tempx = width / 2;
    temp2x = tempx;
  } else if (invertColumns) {
    temp2x = (width + 1) / 2;
    tempx = temp2x - 1;
  } else {
    tempx = (width + 1) / 2;
    temp2x = tempx - 1;
  }
  if (height % 2 == 0) {
    tempy = height / 2;
    temp2y = tempy;
  } else if (invertRows) {
    temp2y = (height + 1) / 2;
    tempy = temp2y - 1;
  } else {
    tempy = (height + 1) / 2;
    temp2y = tempy - 1;
  }

  // Entries p to p + 3 are the top left quarter, in the order top left, top right, bottom left,
  // bottom right. The other three quarters repeat this order.
  q[p].x = x;
  q[p + 2].x = x;
  q[p].y = y;
  q[p + 1].y = y;
  if (tempx % 2 == 0) {
    q[p].width = tempx / 2;
    q[p + 1].width = q[p].width;
    q[p + 2].width = q[p].width;
    q[p + 3].width = q[p].width;
  } else {
    q[p].width = (tempx + 1) / 2;
    q[p + 1].width = q[p].width - 1;
    q[p + 2].width = q[p].width;
    q[p + 3].width = q[p + 1].width;
  }
  q[p + 1].x = x + q[p].width;
  q[p + 3].x = q[p + 1].x;
  if (tempy % 2 == 0) {
    q[p].height = tempy / 2;
    q[p + 1].height = q[p].height;
    q[p + 2].height = q[p].height;
    q[p + 3].height = q[p].height;
  } else {
    q[p].height = (tempy + 1) / 2;
    q[p + 1].height = q[p].height;
    q[p + 2].height = q[p].height - 1;
    q[p + 3].height = q[p + 2].height;
  }
  q[p + 2].y = y + q[p].height;
  q[p + 3].y = q[p + 2].y;

  q[p + 4].x = x + tempx;
  q[p + 6].x = q[p + 4].x;
  q[p + 4].y = y;
  q[p + 5].y = y;
  q[p + 6].y = q[p + 2].y;
  q[p + 7].y = q[p + 2].y;
  q[p + 4].height = q[p].height;
  q[p + 5].height = q[p].height;
  q[p + 6].height = q[p + 2].height;
  q[p + 7].height = q[p + 2].height;
  // The right half puts the smaller part first when odd, the reverse of the left half. Two halves
  // of 13 thus become columns of 7, 6, 6 and 7.
  if (temp2x % 2 == 0) {
    q[p + 4].width = temp2x / 2;
    q[p + 5].width = q[p + 4].width;
    q[p + 6].width = q[p + 4].width;
    q[p + 7].width = q[p + 4].width;
  } else {
    q[p + 5].width = (temp2x + 1) / 2;
    q[p + 4].width = q[p + 5].width - 1;
    q[p + 6].width = q[p + 4].width;
    q[p + 7].width = q[p + 5].width;
  }
  q[p + 5].x = q[p + 4].x + q[p + 4].width;
  q[p + 7].x = q[p + 5].x;

  q[p + 8].x = x;
  q[p + 9].x = q[p + 1].x;
  q[p + 10].x = x;
  q[p + 11].x = q[p + 1].x;
  q[p + 8].y = y + tempy;
  q[p + 9].y = q[p + 8].y;
  q[p + 8].width = q[p].width;
  q[p + 9].width = q[p + 1].width;
  q[p + 10].width = q[p].width;
  q[p + 11].width = q[p + 1].width;
  // The lower half does the same with rows: an odd temp2y of 13 gives heights of 6 and then 7.
  if (temp2y % 2 == 0) {
    q[p + 8].height = temp2y / 2;
    q[p + 9].height = q[p + 8].height;
    q[p + 10].height = q[p + 8].height;
    q[p + 11].height = q[p + 8].height;
  } else {
    q[p + 10].height = (temp2y + 1) / 2;
    q[p + 11].height = q[p + 10].height;
    q[p + 8].height = q[p + 10].height - 1;
    q[p + 9].height = q[p + 8].height;
  }
  q[p + 10].y = q[p + 8].y + q[p + 8].height;
  q[p + 11].y = q[p + 10].y;

  // The last quarter needs no arithmetic: it takes its columns from the top right quarter and its
  // rows from the bottom left one, so it must be filled after both.
  q[p + 12].x = q[p + 4].x;
  q[p + 13].x = q[p + 5].x;
  q[p + 14].x = q[p + 4].x;
  q[p + 15].x = q[p + 5].x;
  q[p + 12].y = q[p + 8].y;
  q[p + 13].y = q[p + 8].y;
  q[p + 14].y = q[p + 10].y;
  q[p + 15].y = q[p + 10].y;
  q[p + 12].width = q[p + 4].width;
  q[p + 13].width = q[p + 5].width;
  q[p + 14].width = q[p + 4].width;
  q[p + 15].width = q[p + 5].width;
  q[p + 12].height = q[p + 8].height;
  q[p + 13].height = q[p + 8].height;
  q[p + 14].height = q[p + 10].height;
  q[p + 15].height = q[p + 10].height;
}

// Splits a region once into four subbands, with the larger half first in both directions and no
// inversion.
void TreeBuilder::qtree4(QuantTree* q, int start, int width, int height, int x, int y) {
  const int p = start;
  q[p].x = x;
  q[p + 2].x = x;
  q[p].y = y;
  q[p + 1].y = y;
  if (width % 2 == 0) {
    q[p].width = width / 2;
    q[p + 1].width = q[p].width;
    q[p + 2].width = q[p].width;
    q[p + 3].width = q[p].width;
  } else {
    q[p].width = (width + 1) / 2;
    q[p + 1].width = q[p].width - 1;
    q[p + 2].width = q[p].width;
    q[p + 3].width = q[p + 1].width;
  }
  q[p + 1].x = x + q[p].width;
  q[p + 3].x = q[p + 1].x;
  if (height % 2 == 0) {
    q[p].height = height / 2;
    q[p + 1].height = q[p].height;
    q[p + 2].height = q[p].height;
    q[p + 3].height = q[p].height;
  } else {
    q[p].height = (height + 1) / 2;
    q[p + 1].height = q[p].height;
    q[p + 2].height = q[p].height - 1;
    q[p + 3].height = q[p + 2].height;
  }
  q[p + 2].y = y + q[p].height;
  q[p + 3].y = q[p + 2].y;
}

void TreeBuilder::Build(QuantTree* q, const WavletTree* w) {
  for (int i = 0; i < kSubbands; ++i) q[i] = QuantTree();
  // The order matters: later calls overwrite the overlapping first entries of earlier ones.
  qtree16(q, 3, w[14].width, w[14].height, w[14].x, w[14].y, 0, 0);
  qtree16(q, 19, w[4].width, w[4].height, w[4].x, w[4].y, 0, 1);
  // Fills 48 to 63 from the whole image, of which only 51 to 63 survive the next call.
  qtree16(q, 48, w[0].width, w[0].height, w[0].x, w[0].y, 0, 0);
  // Fills 35 to 50 and so replaces 48 to 50, whose areas are covered by the finer subbands of
  // nodes 14, 4 and 5.
  qtree16(q, 35, w[5].width, w[5].height, w[5].x, w[5].y, 1, 0);
  // Replaces entry 3, the top left sixteenth of node 14, with four smaller subbands (0 to 3)
  // covering the same area.
  qtree4(q, 0, w[19].width, w[19].height, w[19].x, w[19].y);
}

void TreeBuilder::Build(QuantTree* q, WavletTree* w, int width, int height) {
  Build(w, width, height);
  Build(q, w);
}

}  // namespace tnwsq
