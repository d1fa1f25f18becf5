#include "vision/ocr/InWordDeadline.h"

#include <tesseract/ocrclass.h>

#include <algorithm>
#include <memory>
#include <vector>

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

// The line recognizer's network with the deadline in front of every forward run (a line runs
// whole, as the library runs it). Everything else goes to the library's network, which it owns.
class WatchedNetwork final : public tesseract::Network {
 public:
  WatchedNetwork(tesseract::Network* inner, int nullLabel)
      : Network(tesseract::NT_NONE, inner->name(), inner->NumInputs(), inner->NumOutputs()),
        inner_(inner),
        nullLabel_(nullLabel) {
    training_ = inner->IsTraining() ? tesseract::TS_ENABLED : tesseract::TS_DISABLED;
    needs_to_backprop_ = inner->needs_to_backprop();
    num_weights_ = inner->num_weights();
    for (tesseract::NetworkFlags flag : {tesseract::NF_LAYER_SPECIFIC_LR, tesseract::NF_ADAM})
      if (inner->TestFlag(flag)) network_flags_ |= flag;
  }
  ~WatchedNetwork() override { delete inner_; }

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
    const auto* peer = dynamic_cast<const WatchedNetwork*>(&other);
    inner_->CountAlternators(peer != nullptr ? *peer->inner_ : other, same, changed);
  }
  bool Backward(bool debug, const NetworkIO& deltas, tesseract::NetworkScratch* scratch,
                NetworkIO* backDeltas) override {
    return inner_->Backward(debug, deltas, scratch, backDeltas);
  }

  void Forward(bool debug, const NetworkIO& input, const tesseract::TransposedArray* transpose,
               tesseract::NetworkScratch* scratch, NetworkIO* output) override {
    if (watch != nullptr && watch->Passed()) {
      Nulls(output, input.stride_map().Size(tesseract::FD_WIDTH) /
                        std::max(1, inner_->XScaleFactor()));
      return;
    }
    inner_->Forward(debug, input, transpose, scratch, output);
  }

 private:
  // An output that reads nothing: the null label, certain, at every step.
  void Nulls(NetworkIO* output, int width) const {
    StrideMap map;
    map.SetStride({{1, std::max(1, width)}});
    output->ResizeToMap(false, map, NumOutputs());
    std::vector<tesseract::TFloat> step(NumOutputs(), 0);
    if (nullLabel_ >= 0 && nullLabel_ < NumOutputs()) step[nullLabel_] = 1;
    for (int t = 0; t < output->Width(); ++t) output->WriteTimeStep(t, step.data());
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
      auto* watched = dynamic_cast<WatchedNetwork*>(network);
      if (watched == nullptr) {
        watched = new WatchedNetwork(network, lines->null_char());
        network = watched;
      }
      slots->push_back(&watched->watch);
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
