/*
 * Lookup tables that turn a chain code into a pixel step: code 2 gives x + 1, y - 1.
 */
#include "barcode/common/CChain.h"

namespace tnbc {

const unsigned char CChain::c_xbDirections[16] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8};
const int CChain::c_xiDeltaX[20] = {0, 0, 1, 1, 1, 0, -1, -1, -1, 0, 1, 1, 1, 0, -1, -1, -1, 0, 0, 0};
const int CChain::c_xiDeltaY[20] = {0, -1, -1, 0, 1, 1, 1, 0, -1, -1, -1, 0, 1, 1, 1, 0, -1, 0, 0, 0};

}  // namespace tnbc
