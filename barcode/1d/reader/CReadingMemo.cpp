/*
 * Remembers the results of reading steps on one image so that a repeated step with identical
 * inputs is replayed instead of computed. It keeps whole readings, single decodings, traces,
 * column profiles and tiles of byte cells, each found by a key built from its inputs and each held
 * within a byte budget; when a budget is exhausted, nothing more is stored. Start must come first,
 * since lookups answer null and additions do nothing while the memo is inactive. Traces
 * additionally need SetTraceDirection, and the trace decoding calls refer to the trace last found
 * or added.
 */
#include "barcode/1d/reader/CReadingMemo.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tnbc {

namespace {

// A hash of the bytes, eight at a time (only a prefilter: keys are compared in full).
uint64_t Mix(uint64_t h, const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    // Copying through memcpy allows the data to start at an address not aligned for a 64-bit word.
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    h = (h ^ word) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  for (; i < size; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

// Hashes the object's raw bytes, so equal values must also have equal bytes. That agrees with the
// key comparison, which compares the position and leftEdgeSteps bytewise too.
template <typename T>
uint64_t MixValue(uint64_t h, const T& v) {
  return Mix(h, &v, sizeof v);
}

bool SamePosition(const CBarcodePosition& a, const CBarcodePosition& b) {
  // Bit for bit: the reading truncates and compares the floats as they are.
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The fields a decoding writes besides the runs and the text.
template <typename To, typename From>
void CopyDecodedFields(To& to, const From& from) {
  to.type = from.type;
  to.reversed = from.reversed;
  to.checked = from.checked;
  to.flags = from.flags;
}

// Puts kept runs into the detection, in a buffer of their size.
void GiveRuns(cBarcode& barcode, const std::string& runs) {
  barcode.runs.Resize(static_cast<uint32_t>(runs.size()));
  if (!runs.empty()) std::memcpy(barcode.runs.digits, runs.data(), runs.size());
}

void GiveText(cBarcode& barcode, const std::string& text) {
  if (text.empty()) {
    barcode.result.EmptyText();
  } else {
    barcode.result.SetText(text.data(), text.size());
  }
}

}  // namespace

void CReadingMemo::State::Take(const cBarcode& barcode) {
  startX = barcode.startX;
  startY = barcode.startY;
  CopyDecodedFields(*this, barcode);
  polarity = barcode.polarity;
  // Kept apart from the contents because a missing buffer and an empty one are different states,
  // though both leave an empty string here.
  hasRuns = barcode.runs.digits != nullptr;
  if (hasRuns) {
    runs.assign(barcode.runs.digits, barcode.runs.count);
  } else {
    runs.clear();
  }
  text = barcode.result.GetText();
  position = barcode.position;
}

void CReadingMemo::State::Give(cBarcode& barcode) const {
  barcode.startX = startX;
  barcode.startY = startY;
  CopyDecodedFields(barcode, *this);
  barcode.polarity = polarity;
  // Runs without a buffer stay so: the reading that left them never gave them one, and
  // neither had the detection it came to.
  if (hasRuns) GiveRuns(barcode, runs);
  GiveText(barcode, text);
  barcode.position = position;
}

bool CReadingMemo::State::operator==(const State& other) const {
  return startX == other.startX && startY == other.startY && type == other.type &&
         reversed == other.reversed && checked == other.checked && flags == other.flags &&
         polarity == other.polarity && hasRuns == other.hasRuns && runs == other.runs &&
         text == other.text && SamePosition(position, other.position);
}

bool CReadingMemo::Key::operator==(const Key& other) const {
  // The hash comes first as a cheap rejection. The scanner's settings are compared besides its
  // address, because the same scanner may carry other settings at the next reading.
  return hash == other.hash && image == other.image && scanner == other.scanner &&
         validCount == other.validCount && typeMask == other.typeMask &&
         performance == other.performance && slowPass == other.slowPass &&
         rejectShortUnchecked == other.rejectShortUnchecked && directions == other.directions &&
         blackLimit == other.blackLimit && whiteLimit == other.whiteLimit &&
         std::memcmp(&leftEdgeSteps, &other.leftEdgeSteps, sizeof leftEdgeSteps) == 0 &&
         state == other.state && moves == other.moves;
}

void CReadingMemo::Decoded::Take(int32_t status_, const cBarcode& barcode) {
  status = status_;
  CopyDecodedFields(*this, barcode);
  // Unlike State, this does not tell a missing buffer from an empty one: both are kept as an empty
  // string, and Give then resizes the detection's runs to zero.
  runs.assign(barcode.runs.digits != nullptr ? barcode.runs.digits : "",
              barcode.runs.digits != nullptr ? barcode.runs.count : 0);
  text = barcode.result.GetText();
}

void CReadingMemo::Decoded::Give(cBarcode& barcode) const {
  CopyDecodedFields(barcode, *this);
  GiveRuns(barcode, runs);
  GiveText(barcode, text);
}

void CReadingMemo::AppendDecodeInputs(std::string& key, const cBarcode& barcode) {
  AppendValue(key, barcode.directions);
  AppendValue(key, barcode.polarity);
  AppendValue(key, barcode.type);
  AppendValue(key, barcode.reversed);
  AppendValue(key, barcode.checked);
  AppendValue(key, barcode.flags);
  const char* text = barcode.result.GetText();
  const uint32_t length = static_cast<uint32_t>(std::strlen(text));
  // Writing the length ahead of the bytes keeps keys unambiguous when more fields are appended
  // after the text. Keys are compared as plain bytes, so the order of the appended fields is part
  // of the format.
  AppendValue(key, length);
  AppendBytes(key, text, length);
}

const CReadingMemo::Decoded* CReadingMemo::FindDecoded(const std::string& key) const {
  if (!active_) return nullptr;
  const auto found = decoded_.find(key);
  return found == decoded_.end() ? nullptr : &found->second;
}

const CReadingMemo::Decoded* CReadingMemo::AddDecoded(std::string&& key, int32_t status,
                                                      unsigned typicalRunCount,
                                                      const cBarcode& barcode,
                                                      uint32_t firstRun) {
  if (!active_) return nullptr;
  Decoded d;
  d.Take(status, barcode);
  d.typicalRunCount = typicalRunCount;
  d.firstRun = firstRun;
  // An estimate of the memory taken, with the key counted twice and a flat 64 bytes added. It is
  // tested before anything is inserted, so a refused decoding leaves the memo unchanged.
  const size_t size = 2 * key.size() + d.runs.size() + d.text.size() + sizeof(Decoded) + 64;
  if (decodedBytes_ + size > c_uiMaxBytes) return nullptr;
  decodedBytes_ += size;
  // For a key already present emplace keeps the earlier decoding, and that one is returned.
  const auto added = decoded_.emplace(std::move(key), std::move(d));
  return &added.first->second;
}

const CReadingMemo::Decoded* CReadingMemo::FindTraceDecoding(const cTrace& trace,
                                                             const std::string& otherInputs) const {
  // lastTrace_ is set by FindTrace or AddTrace and is -1 when neither yielded a trace, so this
  // must follow one of them for the same trace.
  if (!active_ || lastTrace_ < 0) return nullptr;
  const KeptTrace& kept = traces_[static_cast<size_t>(lastTrace_)];
  const TraceOutcome& o = kept.outcome;
  if (kept.decoded == nullptr || kept.decodingInputsSize != otherInputs.size() ||
      std::memcmp(kept.decodingInputs, otherInputs.data(), otherInputs.size()) != 0) {
    return nullptr;
  }
  const uint32_t count = trace.m_pRuns != nullptr ? trace.m_uiRunCount : 0;
  // The trace itself is compared with the kept outcome, since the caller's object may hold
  // different runs from those last found or added. A trace without a run buffer counts as having
  // zero runs.
  if (count != o.runCount || trace.m_ucFirstColour != o.firstColour ||
      trace.m_usMinWhite != o.minWhite || trace.m_usMaxWhite != o.maxWhite ||
      trace.m_usMinBlack != o.minBlack || trace.m_usMaxBlack != o.maxBlack ||
      (count != 0 && std::memcmp(trace.m_pRuns, o.runs, count * sizeof(uint16_t)) != 0)) {
    return nullptr;
  }
  return kept.decoded;
}

void CReadingMemo::KeepTraceDecoding(const std::string& otherInputs, const Decoded* decoded) {
  if (!active_ || lastTrace_ < 0) return;
  KeptTrace& kept = traces_[static_cast<size_t>(lastTrace_)];
  // The inputs are kept in a fixed array inside the trace. Inputs too long for it, or a decoding
  // that was not stored, clear the pointer, so that the next lookup misses instead of answering an
  // outdated decoding.
  if (decoded == nullptr || otherInputs.size() > sizeof kept.decodingInputs) {
    kept.decoded = nullptr;
    return;
  }
  kept.decoded = decoded;
  kept.decodingInputsSize = static_cast<uint8_t>(otherInputs.size());
  std::memcpy(kept.decodingInputs, otherInputs.data(), otherInputs.size());
}

void CReadingMemo::Start(const CImage& image) {
  Reset(&image);
}

void CReadingMemo::Stop() {
  Reset(nullptr);
}

void CReadingMemo::Reset(const CImage* image) {
  // The traces go before the decodings because a kept trace may point into decoded_; clearing only
  // the decodings would leave those pointers dangling.
  Forget();
  decoded_.clear();
  decodedBytes_ = 0;
  active_ = image != nullptr;
  image_ = image;
}

void CReadingMemo::ForgetTraces() {
  traces_.clear();
  traceLinks_.clear();
  lastTrace_ = -1;
  // The head table keeps its size and the run blocks in traceRuns_ stay allocated; setting
  // runBlock_ and runBlockUsed_ to zero lets new traces overwrite them. Outcome pointers handed
  // out earlier must therefore not be used after this.
  std::fill(traceHeads_.begin(), traceHeads_.end(), 0u);
  runBlock_ = 0;
  runBlockUsed_ = 0;
  tables_.clear();
  commonMoves_.clear();
  currentTable_ = 0;
  haveTable_ = false;
  traceBytes_ = 0;
}

size_t CReadingMemo::TraceHash(const TraceInputs& k) {
  // The casts to uint32_t stop a negative coordinate or limit from spreading its sign over the
  // upper half. The final shift folds high bits into the low ones, which are the bits the head
  // mask selects.
  uint64_t h = (static_cast<uint64_t>(static_cast<uint32_t>(k.x)) << 32) ^ static_cast<uint32_t>(k.y);
  h = (h ^ (static_cast<uint64_t>(static_cast<uint32_t>(k.blackLimit)) << 17)) * 0x9E3779B97F4A7C15ull;
  h ^= (static_cast<uint64_t>(static_cast<uint32_t>(k.whiteLimit)) << 1) ^ (k.lightBars ? 1u : 0u);
  h ^= static_cast<uint64_t>(k.capacity) << 40;
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<size_t>(h ^ (h >> 31));
}

void CReadingMemo::SetTraceDirection(const CImagePixel::MOVE* moves, const CRoi& bounds) {
  if (!active_) return;
  // Kept traces hold for one set of bounds only, so different bounds drop them together with their
  // move tables.
  if (!tables_.empty() && std::memcmp(&bounds, &traceBounds_, sizeof bounds) != 0) ForgetTraces();
  traceBounds_ = bounds;
  std::string table(CBresenhamVector::c_uiMovesCount, '\0');
  for (unsigned k = 0; k < CBresenhamVector::c_uiMovesCount; ++k) {
    table[k] = static_cast<char>(static_cast<int>(moves[k]) & 0xFF);
  }
  if (haveTable_ && tables_[currentTable_] == table) return;
  uint32_t index = 0;
  while (index < tables_.size() && tables_[index] != table) ++index;
  if (index == tables_.size()) {
    // Without room for the table haveTable_ stays false, which makes FindTrace and AddTrace do
    // nothing until a later direction is accepted.
    if (traceBytes_ + table.size() > c_uiMaxBytes) {
      haveTable_ = false;
      return;
    }
    traceBytes_ += table.size();
    tables_.push_back(std::move(table));
  }
  currentTable_ = index;
  haveTable_ = true;
  // The common lengths are relative to the current table, so a change of direction invalidates
  // them all; -1 marks one not yet computed.
  commonMoves_.assign(tables_.size(), -1);
}

// Finds a trace with equal inputs whose moves also fit the current direction. A trace made along
// another direction serves as well, provided both move tables agree over the moves it used: if
// they share the first 200 moves, a trace of 120 moves is reused and one of 250 is passed over.
const CReadingMemo::TraceOutcome* CReadingMemo::FindTrace(const TraceInputs& inputs) {
  lastTrace_ = -1;
  if (!active_ || !haveTable_ || traces_.empty()) return nullptr;
  const std::string& current = tables_[currentTable_];
  const size_t mask = traceHeads_.size() - 1;
  // Links are trace numbers counted from one, so 0 can end the chain and at - 1 is the index.
  for (uint32_t at = traceHeads_[TraceHash(inputs) & mask]; at != 0; at = traceLinks_[at - 1].next) {
    const TraceLink& link = traceLinks_[at - 1];
    if (!(link.inputs == inputs)) continue;
    KeptTrace& kept = traces_[at - 1];
    int32_t& common = commonMoves_[kept.outcome.table];
    if (common < 0) {
      const std::string& other = tables_[kept.outcome.table];
      int32_t n = 0;
      while (n < static_cast<int32_t>(current.size()) && current[n] == other[n]) ++n;
      common = n;
    }
    if (static_cast<uint32_t>(common) >= kept.outcome.moves) {
      lastTrace_ = static_cast<int64_t>(at) - 1;
      return &kept.outcome;
    }
  }
  return nullptr;
}

void CReadingMemo::AddTrace(const TraceInputs& inputs, const TraceOutcome& outcome) {
  lastTrace_ = -1;
  if (!active_ || !haveTable_ || traces_.size() >= UINT32_MAX / 2 ||
      outcome.runCount > c_uiRunBlock) {
    return;
  }
  const size_t size = sizeof(KeptTrace) + 2 * sizeof(uint32_t) + 2 * size_t{outcome.runCount};
  if (traceBytes_ + size > c_uiMaxBytes) return;
  traceBytes_ += size;
  KeptTrace kept;
  kept.inputs = inputs;
  kept.outcome = outcome;
  kept.outcome.table = currentTable_;
  // The common length cannot exceed the table's size, so an uncapped larger count would keep the
  // trace from matching even its own table.
  kept.outcome.moves = std::min<uint32_t>(outcome.moves, CBresenhamVector::c_uiMovesCount);
  // The runs of a trace lie in one piece, so a block without enough room is left partly unused and
  // the next one begun. Blocks left from before a ForgetTraces are taken again before new ones are
  // allocated.
  if (runBlockUsed_ + outcome.runCount > c_uiRunBlock || traceRuns_.empty()) {
    if (!traceRuns_.empty()) ++runBlock_;
    if (runBlock_ == traceRuns_.size()) traceRuns_.emplace_back(new uint16_t[c_uiRunBlock]);
    runBlockUsed_ = 0;
  }
  uint16_t* runs = traceRuns_[runBlock_].get() + runBlockUsed_;
  if (outcome.runCount != 0) std::memcpy(runs, outcome.runs, outcome.runCount * sizeof(uint16_t));
  runBlockUsed_ += outcome.runCount;
  // Replaces the caller's pointer by the memo's own copy, so the outcome does not depend on the
  // caller's buffer.
  kept.outcome.runs = runs;
  traces_.push_back(kept);
  TraceLink link;
  link.inputs = inputs;
  traceLinks_.push_back(link);
  lastTrace_ = static_cast<int64_t>(traces_.size()) - 1;
  // Keeps at least two heads per trace: the first trace creates 1024 heads, and the 513th, with 2
  // * 513 = 1026, doubles them to 2048. The size stays a power of two, which the masking by size -
  // 1 relies on.
  if (2 * traces_.size() > traceHeads_.size()) {
    // Twice the heads, every kept trace chained anew.
    traceHeads_.assign(std::max<size_t>(1024, 2 * traceHeads_.size()), 0u);
  } else {
    const size_t mask = traceHeads_.size() - 1;
    uint32_t& head = traceHeads_[TraceHash(inputs) & mask];
    traceLinks_.back().next = head;
    head = static_cast<uint32_t>(traces_.size());
    return;
  }
  const size_t mask = traceHeads_.size() - 1;
  for (uint32_t k = 0; k < traceLinks_.size(); ++k) {
    uint32_t& head = traceHeads_[TraceHash(traceLinks_[k].inputs) & mask];
    traceLinks_[k].next = head;
    head = k + 1;
  }
}

CReadingMemo::SlideCells CReadingMemo::SlideCellsFor(int64_t window, bool quietWhite,
                                                     const CImagePixel::MOVE* across,
                                                     size_t moves) {
  SlideCells cells;
  if (!active_) return cells;
  // The window, the flag and the moves together name a class of cells; equal names share their
  // tiles, and different names never do.
  std::string name;
  AppendValue(name, window);
  AppendValue(name, quietWhite);
  for (size_t k = 0; k < moves; ++k) name.push_back(static_cast<char>(static_cast<int>(across[k]) & 0xFF));
  size_t index = 0;
  while (index < slideClasses_.size() && slideClasses_[index] != name) ++index;
  if (index == slideClasses_.size()) {
    // The class index fills the top 20 bits of the tile key, above bit 44, hence the limit of 2^20
    // classes.
    if (index >= (size_t{1} << 20) || slideBytes_ + name.size() > c_uiMaxSlideBytes) return cells;
    slideBytes_ += name.size();
    slideClasses_.push_back(std::move(name));
  }
  cells.memo_ = this;
  cells.tag_ = static_cast<uint64_t>(index) << 44;
  return cells;
}

uint8_t* CReadingMemo::SlideTile(uint64_t key) {
  auto found = slideTiles_.find(key);
  if (found != slideTiles_.end()) return found->second;
  constexpr size_t size = size_t{1} << (2 * c_iTileShift);
  if (slideBytes_ + size + 64 > c_uiMaxSlideBytes) return nullptr;
  slideBytes_ += size + 64;
  uint8_t* cells;
  if (slideTilesUsed_ < slideTilePool_.size()) {
    cells = slideTilePool_[slideTilesUsed_].get();
    // A tile reused from the pool still holds the cells of its former use and must be zeroed, just
    // as a newly allocated one is by its initializer.
    std::memset(cells, 0, size);
  } else {
    slideTilePool_.emplace_back(new uint8_t[size]());
    cells = slideTilePool_.back().get();
  }
  ++slideTilesUsed_;
  slideTiles_.emplace(key, cells);
  return cells;
}

uint8_t* CReadingMemo::SlideCells::At(int64_t x, int64_t y) {
  if (memo_ == nullptr || x < 0 || y < 0 || x >= (INT64_C(1) << 28) || y >= (INT64_C(1) << 28)) {
    return nullptr;
  }
  // Joins class, tile row and tile column in one key. The fields stay apart as long as
  // c_iTileShift is at least 6, since coordinates below 2^28 then give tile numbers below 2^22.
  const uint64_t key = tag_ | (static_cast<uint64_t>(y >> c_iTileShift) << 22) |
                       static_cast<uint64_t>(x >> c_iTileShift);
  // Neighbouring cells mostly share a tile, so the last one is remembered to save the map lookup;
  // a refused tile is remembered as null in the same way.
  if (key != lastKey_) {
    lastTile_ = memo_->SlideTile(key);
    lastKey_ = key;
  }
  if (lastTile_ == nullptr) return nullptr;
  const int64_t mask = (INT64_C(1) << c_iTileShift) - 1;
  // Cells lie row by row within a tile. Were the shift 6, x = 70 and y = 3 would fall into tile
  // column 1 at offset 3 * 64 + 6 = 198.
  return lastTile_ + (((y & mask) << c_iTileShift) | (x & mask));
}

// Drops everything kept except the decodings, which only Reset clears. Class numbers and pooled
// tiles are given out afresh afterwards, so a SlideCells obtained earlier must be requested again.
void CReadingMemo::Forget() {
  ForgetTraces();
  slideClasses_.clear();
  slideTiles_.clear();
  slideTilesUsed_ = 0;
  slideBytes_ = 0;
  byHash_.clear();
  entries_.clear();
  profiles_.clear();
  widened_.clear();
  bytes_ = 0;
}

namespace {

std::string ProfileKey(const CBarcodePosition& p, int width, int height) {
  // The key consists of the raw bytes of position, width and height, so positions match only bit
  // for bit.
  std::string key(reinterpret_cast<const char*>(&p), sizeof p);
  key.append(reinterpret_cast<const char*>(&width), sizeof width);
  key.append(reinterpret_cast<const char*>(&height), sizeof height);
  return key;
}

}  // namespace

const std::vector<uint32_t>* CReadingMemo::FindProfile(const CImage& image,
                                                       const CBarcodePosition& p, int width,
                                                       int height) const {
  // The image's address is not part of the profile key, so only the image given to Start may use
  // these profiles.
  if (!active_ || &image != image_) return nullptr;
  const auto found = profiles_.find(ProfileKey(p, width, height));
  return found == profiles_.end() ? nullptr : &found->second;
}

void CReadingMemo::AddProfile(const CImage& image, const CBarcodePosition& p, int width,
                              int height, const uint32_t* columns) {
  if (!active_ || &image != image_ || width <= 0) return;
  const size_t size = static_cast<size_t>(width) * sizeof(uint32_t) + sizeof p + 64;
  if (bytes_ + size > c_uiMaxBytes) return;
  bytes_ += size;
  profiles_.emplace(ProfileKey(p, width, height),
                    std::vector<uint32_t>(columns, columns + width));
}

const CReadingMemo::WidenedColumns* CReadingMemo::FindWidenedProfile(
    const CImage& page, const CBarcodePosition& p, int width, int height) const {
  if (!active_) return nullptr;
  std::string key = ProfileKey(p, width, height);
  // Here the page need not be the image given to Start, so its address becomes part of the key
  // instead of being checked. The page must stay at that address, with the same content, while its
  // entries are kept.
  const CImage* address = &page;
  key.append(reinterpret_cast<const char*>(&address), sizeof address);
  const auto found = widened_.find(key);
  return found == widened_.end() ? nullptr : &found->second;
}

void CReadingMemo::AddWidenedProfile(const CImage& page, const CBarcodePosition& p, int width,
                                     int height, int margin,
                                     const std::vector<uint32_t>& columns) {
  if (!active_ || width <= 0) return;
  const size_t size = columns.size() * sizeof(uint32_t) + sizeof p + 96;
  if (bytes_ + size > c_uiMaxBytes) return;
  bytes_ += size;
  std::string key = ProfileKey(p, width, height);
  const CImage* address = &page;
  key.append(reinterpret_cast<const char*>(&address), sizeof address);
  WidenedColumns& kept = widened_[key];
  // One entry is kept per page, position and size, and a smaller margin never replaces a larger
  // one: with 20 kept, 10 is ignored and 30 takes its place.
  if (margin < kept.margin) return;
  kept.margin = margin;
  kept.columns = columns;
}

void CReadingMemo::MakeKey(Key& key, const CImage& image, const c1DBarcodeScanner& scanner,
                           const cBarcode& barcode, const CBresenhamFourVectors& vectors,
                           int32_t blackLimit, int32_t whiteLimit, double leftEdgeSteps) {
  key.image = &image;
  key.scanner = &scanner;
  key.validCount = scanner.validCount;
  key.typeMask = scanner.typeMask;
  key.performance = scanner.performance;
  key.slowPass = scanner.slowPass;
  key.rejectShortUnchecked = scanner.rejectShortUnchecked;
  key.directions = barcode.directions;
  key.blackLimit = blackLimit;
  key.whiteLimit = whiteLimit;
  key.leftEdgeSteps = leftEdgeSteps;
  key.state.Take(barcode);
  // The reading starts from the corners, not from the detection's start point.
  key.state.startX = 0;
  // Zeroing the start point lets detections that differ only there share one key.
  key.state.startY = 0;
  constexpr size_t n = CBresenhamVector::c_uiMovesCount;
  key.moves.resize(4 * n);
  for (unsigned v = 0; v < 4; ++v) {
    const CImagePixel::MOVE* moves = vectors[v].GetMoves();
    // The four move tables lie one after another, one byte per move, with vector v starting at v *
    // n.
    for (size_t k = 0; k < n; ++k) key.moves[v * n + k] = static_cast<uint8_t>(moves[k]);
  }

  // The image and scanner addresses are left out of the hash but still compared by the key's
  // equality, so leaving them out can cost a comparison but never a wrong match.
  uint64_t h = 1469598103934665603ull;
  h = MixValue(h, key.validCount);
  h = MixValue(h, key.typeMask);
  h = MixValue(h, key.performance);
  h = MixValue(h, key.slowPass);
  h = MixValue(h, key.rejectShortUnchecked);
  h = MixValue(h, key.directions);
  h = MixValue(h, key.blackLimit);
  h = MixValue(h, key.whiteLimit);
  h = MixValue(h, key.leftEdgeSteps);
  const State& s = key.state;
  h = MixValue(h, s.type);
  h = MixValue(h, s.reversed);
  h = MixValue(h, s.checked);
  h = MixValue(h, s.flags);
  h = MixValue(h, s.polarity);
  h = MixValue(h, s.hasRuns);
  h = Mix(h, s.runs.data(), s.runs.size());
  h = Mix(h, s.text.data(), s.text.size());
  h = MixValue(h, s.position);
  h = Mix(h, key.moves.data(), key.moves.size());
  key.hash = h;
}

CReadingMemo::Entry* CReadingMemo::Find(const Key& key) {
  if (!active_ || key.image != image_) return nullptr;
  // Different keys may share a hash, so every candidate in the range is compared in full.
  const auto range = byHash_.equal_range(key.hash);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second->key == key) return it->second;
  }
  return nullptr;
}

CReadingMemo::Entry* CReadingMemo::Add(Key&& key, int32_t status, const cBarcode& barcode,
                                       const CTraceRecordSet& records) {
  if (!active_ || key.image != image_) return nullptr;
  auto entry = std::make_unique<Entry>();
  // The caller's key is moved from here, before the budget test below, so it is spent even when
  // null is returned for lack of room.
  entry->key = std::move(key);
  entry->readStatus = status;
  entry->afterRead.Take(barcode);
  entry->recordCount = records.count;
  size_t widths = 0;
  for (uint32_t r = 0; r < records.count && r < CTraceRecordSet::c_uiMaxRecords; ++r) {
    // A record may report more runs than it stores; only the stored widths are counted and copied.
    widths += std::min<uint32_t>(records.records[r].runCount, CTraceRecord::c_uiMaxRuns);
  }
  const size_t size = sizeof(Entry) + entry->key.moves.size() +
                      2 * (entry->key.state.runs.size() + entry->key.state.text.size()) +
                      records.count * (sizeof(uint32_t) + 2 * sizeof(int32_t)) +
                      widths * sizeof(uint16_t);
  if (bytes_ + size > c_uiMaxBytes) return nullptr;
  entry->recordRuns.reserve(records.count);
  entry->recordWidths.reserve(widths);
  entry->recordStarts.reserve(2 * records.count);
  for (uint32_t r = 0; r < records.count && r < CTraceRecordSet::c_uiMaxRecords; ++r) {
    const CTraceRecord& record = records.records[r];
    const uint32_t n = std::min<uint32_t>(record.runCount, CTraceRecord::c_uiMaxRuns);
    // The reported count is kept uncapped, and ReplayRead applies the same cap again to find how
    // many widths belong to the record.
    entry->recordRuns.push_back(record.runCount);
    entry->recordWidths.insert(entry->recordWidths.end(), record.runs, record.runs + n);
    // INT32_MIN in both coordinates marks a record without a start point, which ReplayRead tests
    // for.
    entry->recordStarts.push_back(record.placed ? record.startX : INT32_MIN);
    entry->recordStarts.push_back(record.placed ? record.startY : INT32_MIN);
  }
  bytes_ += size;
  entries_.push_back(std::move(entry));
  // The index holds plain pointers. They stay valid as entries_ grows because each entry is
  // allocated on its own and only its owner moves.
  byHash_.emplace(entries_.back()->key.hash, entries_.back().get());
  return entries_.back().get();
}

// Restores what the original reading left behind: first the detection's state, then the trace
// records in their original order. The status is not applied here; it stays in the entry's
// readStatus for the caller.
void CReadingMemo::ReplayRead(const Entry& entry, cBarcode& barcode, CTraceRecordSet& records) {
  entry.afterRead.Give(barcode);
  records.Clear();
  const uint16_t* widths = entry.recordWidths.data();
  const int32_t* starts = entry.recordStarts.data();
  for (uint32_t count : entry.recordRuns) {
    const uint32_t n = std::min<uint32_t>(count, CTraceRecord::c_uiMaxRuns);
    if (starts[0] == INT32_MIN && starts[1] == INT32_MIN) {
      records.Append(widths, n);
    } else {
      records.Append(widths, n, starts[0], starts[1]);
    }
    // Widths are packed without gaps while starts take two values per record: after records of 3
    // and 5 runs the third begins at width 8 and start index 4.
    widths += n;
    starts += 2;
  }
}

}  // namespace tnbc
