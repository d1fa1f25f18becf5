/*
 * Collects readings of one barcode in parallel arrays that share one index. Add fills the slot at
 * count and ignores readings once the arrays are full. GetBestCandidate compares the held texts
 * with each other and copies out the winner with its type, checked flag and trace ends.
 */
#include "barcode/1d/reader/CResultCandidates.h"

#include <cstring>

#include "barcode/1d/BarcodeRecords.h"
#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

namespace {

bool AcceptedAlone(int32_t type) {
  return type == Ean13 || type == Upca || type == Ean8 || type == Upce || type == Add5 ||
         type == Add2;
}

}  // namespace

void CResultCandidates::Add(const char* text, int32_t type, uint8_t isChecked,
                            const CCornerDetectionParameters1D& p) {
  if (count < 0 || count >= static_cast<int32_t>(c_uiMaxCandidates)) return;
  results[count].SetText(text, std::strlen(text));
  types[count] = type;
  checked[count] = isChecked;
  parameters[count] = p;
  // Raised last, so a SetText that throws leaves the slot uncounted.
  ++count;
}

int32_t CResultCandidates::GetBestCandidate(CResult& result, int32_t& type, uint8_t& isChecked,
                                            CCornerDetectionParameters1D& p) const {
  if (count <= 0) return kStatusReadFailed;
  const int n = count > static_cast<int32_t>(c_uiMaxCandidates) ? c_uiMaxCandidates : count;
  int winner = -1;
  int winnerVotes = 0;
  for (int i = 0; i < n; ++i) {
    const char* a = results[i].GetText();
    int votes = 0;
    for (int j = 0; j < n; ++j) {
      if (j != i && std::strcmp(a, results[j].GetText()) == 0) ++votes;
    }
    // Texts X, Y, Y get 0, 1 and 1 votes: index 1 wins, since index 2 does not exceed it.
    if (votes > winnerVotes) {
      winner = i;
      winnerVotes = votes;
    }
  }
  if (winner < 0) {
    // Two or three differing texts have no votes and fail here.
    if (n != 1 || !AcceptedAlone(types[0])) return kStatusReadFailed;
    winner = 0;
  }
  const char* text = results[winner].GetText();
  result.SetText(text, std::strlen(text));
  type = types[winner];
  isChecked = checked[winner];
  p = parameters[winner];
  return kStatusOk;
}

}  // namespace tnbc
