#include "vision/ocr/InWordDeadline.h"

#include <tesseract/ocrclass.h>

#include <algorithm>

#include "vision/ocr/TesseractInternals.h"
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
template struct HandOut<LineRecognizerMember, &tesseract::Tesseract::lstm_recognizer_>;
template struct HandOut<NetworkMember, &tesseract::LSTMRecognizer::network_>;
template struct HandOut<StaticClassifierMember, &tesseract::Classify::static_classifier_>;

namespace {

using tesseract::NetworkIO;
using tesseract::StrideMap;

// Widest line, in multiples of the network's input height, that the network runs whole: the
// widest the library trains its line recognizers on (128 heights). Wider lines run in pieces
// of kPieceHeights, each seeing kContextHeights more on either side (whose outputs are left
// out), so that every output has the context of several characters.
constexpr int kWholeLineHeights = 128;
constexpr int kPieceHeights = 32;
constexpr int kContextHeights = 4;

int RoundDown(int value, int step) { return value / step * step; }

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
    if (map.Size(tesseract::FD_BATCH) != 1 || width <= kWholeLineHeights * NumInputs() ||
        piece <= 0) {
      inner_->Forward(debug, input, transpose, scratch, output);
      return;
    }
    const int outputWidth = width / scale;
    for (int start = 0; start < width; start += piece) {
      const int end = std::min(width, start + piece);
      const int first = start / scale, last = end / scale;  // outputs of [start, end)
      // The check above stands for the first piece; a later one that the deadline leaves
      // undone reads as nulls in the output the first one made.
      if (start > 0 && Passed()) {
        NullSteps(output, first, last);
        continue;
      }
      const int from = std::max(0, start - context);
      const int to = std::min(width, end + context);
      NetworkIO part;
      Cut(input, from, to, height, &part);
      NetworkIO partOutput;
      inner_->Forward(debug, part, nullptr, scratch, &partOutput);
      const StrideMap& partMap = partOutput.stride_map();
      if (partMap.Size(tesseract::FD_HEIGHT) != 1 ||
          partMap.Size(tesseract::FD_WIDTH) != (to - from) / scale) {
        // Not the one-dimensional output of a line recognizer: the line runs whole.
        inner_->Forward(debug, input, transpose, scratch, output);
        return;
      }
      if (start == 0) {
        StrideMap outputMap;
        outputMap.SetStride({{1, outputWidth}});
        output->ResizeToMap(partOutput.int_mode(), outputMap, partOutput.NumFeatures());
      }
      for (int t = first; t < last; ++t)
        output->CopyTimeStepFrom(t, partOutput, t - from / scale);
    }
  }

 private:
  bool Passed() { return watch != nullptr && watch->Passed(); }

  // Columns [from, to) of a one-line two-dimensional input.
  static void Cut(const NetworkIO& input, int from, int to, int height, NetworkIO* part) {
    StrideMap map;
    map.SetStride({{height, to - from}});
    part->ResizeToMap(input.int_mode(), map, input.NumFeatures());
    for (int y = 0; y < height; ++y)
      for (int x = from; x < to; ++x)
        part->CopyTimeStepFrom(StrideMap::Index(map, 0, y, x - from).t(), input,
                               StrideMap::Index(input.stride_map(), 0, y, x).t());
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

// The recognizers of one language, wrapped once; returns the wrappers' watch slots.
void Watch(tesseract::Tesseract& t, std::vector<WatchedRecognizers::Slot*>* slots) {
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
  Watch(t, &slots_);
  for (int i = 0; i < t.num_sub_langs(); ++i) Watch(*t.get_sub_lang(i), &slots_);
  for (Slot* slot : slots_) *slot = watch;
}

WatchedRecognizers::~WatchedRecognizers() {
  for (Slot* slot : slots_) *slot = nullptr;
}

}  // namespace tn::ocr
