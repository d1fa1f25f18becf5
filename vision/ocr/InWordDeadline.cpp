#include "vision/ocr/InWordDeadline.h"

#include <tesseract/ocrclass.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>

#include "vision/ocr/TesseractInternals.h"
#include "dawg.h"
#include "dict.h"
#include "lstmrecognizer.h"
#include "network.h"
#include "networkio.h"
#include "shapetable.h"
#include "stridemap.h"
#include "tessclassifier.h"

namespace tn::ocr {

bool DeadlineWatch::Passed() noexcept {
  if (monitor_ == nullptr || !monitor_->deadline_exceeded()) return false;
  cutShort_ = true;
  return true;
}

// The members the wrappers are put in front of: the recognizer's line recognizer (private),
// the line recognizer's network (protected) and the classifier's static classifier
// (private, replaced through the library's own SetStaticClassifier).
struct LineRecognizerMember {
  using Type = tesseract::LSTMRecognizer* tesseract::Tesseract::*;
  friend Type MemberOf(LineRecognizerMember);
};
struct NetworkMember {
  using Type = tesseract::Network* tesseract::LSTMRecognizer::*;
  friend Type MemberOf(NetworkMember);
};
struct StaticClassifierMember {
  using Type = tesseract::ShapeClassifier* tesseract::Classify::*;
  friend Type MemberOf(StaticClassifierMember);
};
struct DictionaryMember {
  using Type = tesseract::Dict* tesseract::LSTMRecognizer::*;
  friend Type MemberOf(DictionaryMember);
};
struct DawgsMember {
  using Type = tesseract::DawgVector tesseract::Dict::*;
  friend Type MemberOf(DawgsMember);
};
template struct HandOut<LineRecognizerMember, &tesseract::Tesseract::lstm_recognizer_>;
template struct HandOut<DictionaryMember, &tesseract::LSTMRecognizer::dict_>;
template struct HandOut<DawgsMember, &tesseract::Dict::dawgs_>;

// The characters of a character set with their properties, whose type the set keeps to itself.
struct UnicharSlots {
  friend auto& SlotsOf(tesseract::UNICHARSET& set, UnicharSlots);
};
template <auto member>
struct HandOutSlots {
  friend auto& SlotsOf(tesseract::UNICHARSET& set, UnicharSlots) { return set.*member; }
};
template struct HandOutSlots<&tesseract::UNICHARSET::unichars>;
template struct HandOut<NetworkMember, &tesseract::LSTMRecognizer::network_>;
template struct HandOut<StaticClassifierMember, &tesseract::Classify::static_classifier_>;

namespace {

using tesseract::NetworkIO;
using tesseract::StrideMap;

// Widest line, in multiples of the network's input height, that the network runs whole: the
// widest the library trains its line recognizers on (128 heights). Wider lines run in pieces
// of about kPieceHeights, cut only in a blank gap between glyphs (a column of the line image
// without ink): the widest gap within half a piece of each boundary, or, where there is none,
// the widest within half a piece of the next one. A line without such a gap runs whole. Each
// piece sees kContextHeights more on either side (whose outputs are left out), so that every
// output has the context of several characters, and every glyph is read in the one piece that
// holds it.
constexpr int kWholeLineHeights = 128;
constexpr int kPieceHeights = 32;
constexpr int kContextHeights = 4;

int RoundDown(int value, int step) { return value / step * step; }

// Which columns of a one-line input hold no ink: every value of the column is the lightest of
// the input (the paper).
std::vector<bool> BlankColumns(const NetworkIO& input, int width, int height) {
  const StrideMap& map = input.stride_map();
  const int features = input.NumFeatures();
  const bool ints = input.int_mode();
  const auto value = [&](int t, int f) -> float {
    return ints ? static_cast<float>(input.i(t)[f]) : static_cast<float>(input.f(t)[f]);
  };
  std::vector<int> rowStart(height);
  for (int y = 0; y < height; ++y) rowStart[y] = StrideMap::Index(map, 0, y, 0).t();
  float paper = -std::numeric_limits<float>::infinity();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int f = 0; f < features; ++f) paper = std::max(paper, value(rowStart[y] + x, f));
  std::vector<bool> blank(width, true);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int f = 0; f < features && blank[x]; ++f)
        if (value(rowStart[y] + x, f) != paper) blank[x] = false;
  return blank;
}

// Where a line `blank.size()` columns wide is cut into pieces of about `piece` columns: in the
// middle of a run of blank columns, on a multiple of `scale` inside the run. Near each boundary
// (within half a piece) the widest run is taken, the nearer one of two as wide; a boundary
// without one moves on by a piece. Every piece is at least half a piece wide.
std::vector<int> BlankCuts(const std::vector<bool>& blank, int piece, int scale) {
  const int width = static_cast<int>(blank.size());
  const int half = piece / 2;
  std::vector<int> cuts;
  int last = 0;
  for (int boundary = piece; boundary + half <= width;) {
    const int lo = std::max(last + half, boundary - half);
    const int hi = std::min(width - half, boundary + half);  // cuts in [lo, hi]
    int best = -1, bestRun = 0;
    int x = lo;
    while (x > 0 && blank[x - 1]) --x;  // the start of a run the window begins in
    while (x <= hi) {
      if (!blank[x]) {
        ++x;
        continue;
      }
      int end = x;  // the run [x, end)
      while (end < width && blank[end]) ++end;
      // The multiple of the scale nearest the middle of the run, inside the run and the window.
      const int middle = (x + end) / 2;
      int cut = -1;
      for (int c : {RoundDown(middle, scale), RoundDown(middle, scale) + scale})
        if (c > 0 && c >= x && c < end && c >= lo && c <= hi &&
            (cut < 0 || std::abs(c - middle) < std::abs(cut - middle)))
          cut = c;
      const int run = end - x;
      if (cut >= 0 && (run > bestRun || (run == bestRun && std::abs(cut - boundary) <
                                                                std::abs(best - boundary)))) {
        best = cut;
        bestRun = run;
      }
      x = end;
    }
    if (best < 0) {
      boundary += piece;
      continue;
    }
    cuts.push_back(best);
    last = best;
    boundary = best + piece;
  }
  return cuts;
}

// The line recognizer's network with the deadline in front of every forward run, and wide
// lines cut into pieces. Everything else goes to the library's network, which it owns.
class PiecewiseNetwork final : public tesseract::Network {
 public:
  PiecewiseNetwork(tesseract::Network* inner, int nullLabel)
      : Network(tesseract::NT_NONE, inner->name(), inner->NumInputs(), inner->NumOutputs()),
        inner_(inner),
        nullLabel_(nullLabel) {
    training_ = inner->IsTraining() ? tesseract::TS_ENABLED : tesseract::TS_DISABLED;
    needs_to_backprop_ = inner->needs_to_backprop();
    num_weights_ = inner->num_weights();
    for (tesseract::NetworkFlags flag : {tesseract::NF_LAYER_SPECIFIC_LR, tesseract::NF_ADAM})
      if (inner->TestFlag(flag)) network_flags_ |= flag;
  }
  ~PiecewiseNetwork() override { delete inner_; }

  DeadlineWatch* watch = nullptr;

  tesseract::StaticShape InputShape() const override { return inner_->InputShape(); }
  tesseract::StaticShape OutputShape(const tesseract::StaticShape& input) const override {
    return inner_->OutputShape(input);
  }
  std::string spec() const override { return inner_->spec(); }
  bool IsPlumbingType() const override { return inner_->IsPlumbingType(); }
  void SetEnableTraining(tesseract::TrainingState state) override {
    inner_->SetEnableTraining(state);
    training_ = inner_->IsTraining() ? tesseract::TS_ENABLED : tesseract::TS_DISABLED;
  }
  void SetNetworkFlags(uint32_t flags) override {
    inner_->SetNetworkFlags(flags);
    network_flags_ = static_cast<int32_t>(flags);
  }
  int InitWeights(float range, tesseract::TRand* randomizer) override {
    return num_weights_ = inner_->InitWeights(range, randomizer);
  }
  int RemapOutputs(int oldOutputs, const std::vector<int>& codeMap) override {
    return num_weights_ = inner_->RemapOutputs(oldOutputs, codeMap);
  }
  void ConvertToInt() override { inner_->ConvertToInt(); }
  void SetRandomizer(tesseract::TRand* randomizer) override { inner_->SetRandomizer(randomizer); }
  bool SetupNeedsBackprop(bool needsBackprop) override {
    return needs_to_backprop_ = inner_->SetupNeedsBackprop(needsBackprop);
  }
  int XScaleFactor() const override { return inner_->XScaleFactor(); }
  void CacheXScaleFactor(int factor) override { inner_->CacheXScaleFactor(factor); }
  void DebugWeights() override { inner_->DebugWeights(); }
  bool Serialize(tesseract::TFile* fp) const override { return inner_->Serialize(fp); }
  bool DeSerialize(tesseract::TFile*) override { return false; }
  void Update(float rate, float momentum, float adamBeta, int samples) override {
    inner_->Update(rate, momentum, adamBeta, samples);
  }
  void CountAlternators(const Network& other, tesseract::TFloat* same,
                        tesseract::TFloat* changed) const override {
    const auto* peer = dynamic_cast<const PiecewiseNetwork*>(&other);
    inner_->CountAlternators(peer != nullptr ? *peer->inner_ : other, same, changed);
  }
  bool Backward(bool debug, const NetworkIO& deltas, tesseract::NetworkScratch* scratch,
                NetworkIO* backDeltas) override {
    return inner_->Backward(debug, deltas, scratch, backDeltas);
  }

  void Forward(bool debug, const NetworkIO& input, const tesseract::TransposedArray* transpose,
               tesseract::NetworkScratch* scratch, NetworkIO* output) override {
    const StrideMap& map = input.stride_map();
    const int width = map.Size(tesseract::FD_WIDTH);
    const int height = map.Size(tesseract::FD_HEIGHT);
    const int scale = std::max(1, inner_->XScaleFactor());
    if (Passed()) {
      Nulls(output, width / scale);
      return;
    }
    const int piece = RoundDown(kPieceHeights * NumInputs(), scale);
    const int context = RoundDown(kContextHeights * NumInputs(), scale);
    std::vector<int> cuts;
    if (map.Size(tesseract::FD_BATCH) == 1 && width > kWholeLineHeights * NumInputs() &&
        piece > 0 && context > 0)
      cuts = BlankCuts(BlankColumns(input, width, height), piece, scale);
    if (cuts.empty()) {
      inner_->Forward(debug, input, transpose, scratch, output);
      return;
    }
    cuts.push_back(width);
    const int outputWidth = width / scale;
    // The output of the piece before, from output step `before.from` on, is taken up to the
    // step where the next piece takes over (see JoinStep); `done` steps are written.
    Part before;
    int done = 0;
    int start = 0;
    for (int end : cuts) {
      // The check above stands for the first piece; a later one that the deadline leaves
      // undone reads as nulls.
      if (start > 0 && Passed()) {
        Copy(before, done, start / scale, output);
        NullSteps(output, start / scale, outputWidth);
        return;
      }
      Part part;
      part.from = std::max(0, start - context) / scale;
      const int to = std::min(width, end + context);
      NetworkIO pieceInput;
      Cut(input, part.from * scale, to, height, &pieceInput);
      inner_->Forward(debug, pieceInput, nullptr, scratch, &part.output);
      const StrideMap& partMap = part.output.stride_map();
      const int reach = end == width ? outputWidth : (to - context / 2) / scale;
      if (partMap.Size(tesseract::FD_HEIGHT) != 1 ||
          part.from + partMap.Size(tesseract::FD_WIDTH) < reach) {
        // Not the one-dimensional output of a line recognizer: the line runs whole.
        inner_->Forward(debug, input, transpose, scratch, output);
        return;
      }
      if (start == 0) {
        StrideMap outputMap;
        outputMap.SetStride({{1, outputWidth}});
        output->ResizeToMap(part.output.int_mode(), outputMap, part.output.NumFeatures());
      } else {
        const int join = JoinStep(before, part, start / scale, context / scale);
        Copy(before, done, join, output);
        done = join;
      }
      before = std::move(part);
      start = end;
    }
    Copy(before, done, outputWidth, output);
  }

 private:
  bool Passed() { return watch != nullptr && watch->Passed(); }

  // The output of one piece, whose first step is step `from` of the line's output.
  struct Part {
    int from = 0;
    NetworkIO output;
    int Best(int t) const { return BestLabel(output, t - from); }
  };

  // Steps [first, last) of the line's output from `part`.
  static void Copy(const Part& part, int first, int last, NetworkIO* output) {
    for (int t = first; t < last; ++t) output->CopyTimeStepFrom(t, part.output, t - part.from);
  }

  static int BestLabel(const NetworkIO& output, int t) {
    int best = 0;
    for (int c = 1; c < output.NumFeatures(); ++c)
      if (output.int_mode() ? output.i(t)[c] > output.i(t)[best]
                            : output.f(t)[c] > output.f(t)[best])
        best = c;
    return best;
  }

  // The labels of `part` over steps [first, last), each run of one label once, nulls left out.
  std::vector<int> Labels(const Part& part, int first, int last) const {
    std::vector<int> labels;
    int previous = nullLabel_;
    for (int t = first; t < last; ++t) {
      const int label = part.Best(t);
      if (label != nullLabel_ && label != previous) labels.push_back(label);
      previous = label;
    }
    return labels;
  }

  // The step from which `after` takes over from `before` at the cut at step `cut`, both pieces
  // seeing `reach` steps past it. Both read the glyphs near a blank gap alike, but may give a
  // label some steps apart (one may give the first letter after the gap, or the space, while
  // the other gives it later): the step is one where both give nulls and each has given the
  // same labels since a step before it where both give nulls, the nearest such to the cut; so
  // every label is taken from one piece. Without one, the cut.
  int JoinStep(const Part& before, const Part& after, int cut, int reach) const {
    const int lo = std::max(cut - reach, after.from);
    const int hi = std::min(cut + reach, before.from + before.output.Width());
    const auto null = [&](const Part& part, int t) { return part.Best(t) == nullLabel_; };
    const auto bothNull = [&](int t) { return null(before, t) && null(after, t); };
    // A common start, about halfway between the edge of the piece after and the cut.
    int from = -1;
    for (int d = 0; from < 0 && d <= reach; ++d)
      for (int t : {cut - reach / 2 - d, cut - reach / 2 + d})
        if (from < 0 && t >= lo && t < cut && bothNull(t)) from = t;
    if (from < 0) return cut;
    for (int d = 0; d < reach; ++d) {
      for (int t : {cut + d, cut - d}) {
        if (t <= from || t >= hi - reach / 2 || !bothNull(t) || !null(before, t - 1)) continue;
        if (Labels(before, from, t) == Labels(after, from, t)) return t;
      }
    }
    return cut;
  }

  // Columns [from, to) of a one-line two-dimensional input.
  static void Cut(const NetworkIO& input, int from, int to, int height, NetworkIO* part) {
    StrideMap map;
    map.SetStride({{height, to - from}});
    part->ResizeToMap(input.int_mode(), map, input.NumFeatures());
    for (int y = 0; y < height; ++y) {
      const int into = StrideMap::Index(map, 0, y, 0).t();
      const int source = StrideMap::Index(input.stride_map(), 0, y, from).t();
      for (int x = 0; x < to - from; ++x) part->CopyTimeStepFrom(into + x, input, source + x);
    }
  }

  // An output that reads nothing: the null label, certain, at every step.
  void Nulls(NetworkIO* output, int width) const {
    StrideMap map;
    map.SetStride({{1, std::max(1, width)}});
    output->ResizeToMap(false, map, NumOutputs());
    NullSteps(output, 0, output->Width());
  }
  void NullSteps(NetworkIO* output, int first, int last) const {
    std::vector<tesseract::TFloat> step(NumOutputs(), 0);
    if (nullLabel_ >= 0 && nullLabel_ < NumOutputs()) step[nullLabel_] = 1;
    for (int t = first; t < last; ++t) output->WriteTimeStep(t, step.data());
  }

  tesseract::Network* inner_;
  int nullLabel_;
};

// The library's static classifier, answering no shape once the deadline has passed.
class WatchedClassifier final : public tesseract::TessClassifier {
 public:
  explicit WatchedClassifier(tesseract::Classify* classify) : TessClassifier(false, classify) {}

  DeadlineWatch* watch = nullptr;

  int UnicharClassifySample(const tesseract::TrainingSample& sample, tesseract::Image pagePix,
                            int debug, tesseract::UNICHAR_ID keepThis,
                            std::vector<tesseract::UnicharRating>* results) override {
    if (watch != nullptr && watch->Passed()) {
      results->clear();
      return 0;
    }
    return TessClassifier::UnicharClassifySample(sample, pagePix, debug, keepThis, results);
  }
};

}  // namespace

// The beam search over the line recognizer's output: where its output gives it many choices
// for thousands of steps (a ruling line, a photo read as a line), it looks back over its whole
// path for every dictionary letter it tries, for minutes. It asks the dictionary of the line
// recognizer about every such letter: while a recognition is watched, that dictionary's
// word lists are put behind wrappers that look at the deadline, and once it has passed, every
// character of the recognizer is switched off, so the search runs through the rest of the
// line on nulls alone (which it never looks back for) in a moment.
class DictionaryWatch {
 public:
  DictionaryWatch(tesseract::Dict& dictionary, tesseract::UNICHARSET& characters,
                  DeadlineWatch* watch)
      : dawgs_(dictionary.*MemberOf(DawgsMember{})), characters_(characters), watch_(watch) {
    originals_ = dawgs_;
    for (tesseract::Dawg*& dawg : dawgs_)
      if (dawg != nullptr) {
        wrappers_.push_back(std::make_unique<WatchedDawg>(*dawg, *this));
        dawg = wrappers_.back().get();
      }
  }
  ~DictionaryWatch() {
    dawgs_ = originals_;
    if (!enabled_.empty()) {
      auto& slots = SlotsOf(characters_, UnicharSlots{});
      for (size_t id = 0; id < slots.size() && id < enabled_.size(); ++id)
        slots[id].properties.enabled = enabled_[id];
    }
  }
  DictionaryWatch(const DictionaryWatch&) = delete;
  DictionaryWatch& operator=(const DictionaryWatch&) = delete;

 private:
  // A word list of the dictionary with the deadline in front of its letter look-up.
  class WatchedDawg final : public tesseract::Dawg {
   public:
    WatchedDawg(const tesseract::Dawg& inner, DictionaryWatch& owner)
        : Dawg(inner.type(), inner.lang(), inner.permuter(), 0), inner_(inner), owner_(owner) {}
    tesseract::EDGE_REF edge_char_of(tesseract::NODE_REF node, tesseract::UNICHAR_ID id,
                                     bool wordEnd) const override {
      owner_.Look();
      return inner_.edge_char_of(node, id, wordEnd);
    }
    void unichar_ids_of(tesseract::NODE_REF node, tesseract::NodeChildVector* vec,
                        bool wordEnd) const override {
      inner_.unichar_ids_of(node, vec, wordEnd);
    }
    tesseract::NODE_REF next_node(tesseract::EDGE_REF edge) const override {
      return inner_.next_node(edge);
    }
    bool end_of_word(tesseract::EDGE_REF edge) const override { return inner_.end_of_word(edge); }
    tesseract::UNICHAR_ID edge_letter(tesseract::EDGE_REF edge) const override {
      return inner_.edge_letter(edge);
    }
    void print_node(tesseract::NODE_REF node, int maxEdges) const override {
      inner_.print_node(node, maxEdges);
    }
    void unichar_id_to_patterns(tesseract::UNICHAR_ID id, const tesseract::UNICHARSET& set,
                                std::vector<tesseract::UNICHAR_ID>* vec) const override {
      inner_.unichar_id_to_patterns(id, set, vec);
    }
    tesseract::EDGE_REF pattern_loop_edge(tesseract::EDGE_REF edge, tesseract::UNICHAR_ID id,
                                          bool wordEnd) const override {
      return inner_.pattern_loop_edge(edge, id, wordEnd);
    }

   private:
    const tesseract::Dawg& inner_;
    DictionaryWatch& owner_;
  };

  // Looks at the deadline every so many look-ups (a look-up takes far less than reading the
  // clock would add); once it has passed, switches the characters off, keeping their state.
  void Look() {
    if (watch_ == nullptr || !enabled_.empty() || ++lookUps_ % kLookUpsPerCheck != 0) return;
    if (!watch_->Passed()) return;
    auto& slots = SlotsOf(characters_, UnicharSlots{});
    for (auto& slot : slots) {
      enabled_.push_back(slot.properties.enabled);
      slot.properties.enabled = false;
    }
    if (enabled_.empty()) enabled_.push_back(false);  // no character: nothing to switch off
  }

  static constexpr unsigned kLookUpsPerCheck = 64;

  tesseract::DawgVector& dawgs_;
  tesseract::DawgVector originals_;
  std::vector<std::unique_ptr<WatchedDawg>> wrappers_;
  tesseract::UNICHARSET& characters_;
  DeadlineWatch* watch_;
  unsigned lookUps_ = 0;
  std::vector<bool> enabled_;  // the characters' switches before the deadline passed
};

namespace {

// The recognizers of one language, wrapped once; returns the wrappers' watch slots.
void Watch(tesseract::Tesseract& t, DeadlineWatch* watch,
           std::vector<WatchedRecognizers::Slot*>* slots,
           std::vector<std::unique_ptr<DictionaryWatch>>* dictionaries) {
  tesseract::LSTMRecognizer* lines = t.*MemberOf(LineRecognizerMember{});
  if (lines != nullptr) {
    tesseract::Network*& network = lines->*MemberOf(NetworkMember{});
    if (network != nullptr) {
      auto* piecewise = dynamic_cast<PiecewiseNetwork*>(network);
      if (piecewise == nullptr) {
        piecewise = new PiecewiseNetwork(network, lines->null_char());
        network = piecewise;
      }
      slots->push_back(&piecewise->watch);
    }
    tesseract::Dict* dictionary = lines->*MemberOf(DictionaryMember{});
    if (watch != nullptr && dictionary != nullptr)
      dictionaries->push_back(
          std::make_unique<DictionaryWatch>(*dictionary, lines->GetUnicharset(), watch));
  }
  tesseract::ShapeClassifier* shapes = t.*MemberOf(StaticClassifierMember{});
  if (shapes != nullptr) {
    auto* watched = dynamic_cast<WatchedClassifier*>(shapes);
    if (watched == nullptr) {
      watched = new WatchedClassifier(&t);
      t.SetStaticClassifier(watched);  // deletes the library's own, which it equals
    }
    slots->push_back(&watched->watch);
  }
}

}  // namespace

WatchedRecognizers::WatchedRecognizers(tesseract::Tesseract& t, DeadlineWatch* watch) {
  Watch(t, watch, &slots_, &dictionaries_);
  for (int i = 0; i < t.num_sub_langs(); ++i)
    Watch(*t.get_sub_lang(i), watch, &slots_, &dictionaries_);
  for (Slot* slot : slots_) *slot = watch;
}

WatchedRecognizers::~WatchedRecognizers() {
  for (Slot* slot : slots_) *slot = nullptr;
}

}  // namespace tn::ocr
