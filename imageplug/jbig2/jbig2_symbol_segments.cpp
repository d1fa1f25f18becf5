// Symbol dictionary and text region segments (arithmetic coding only).
#include <memory>
#include <new>

#include "imageplug/jbig2/jbig2_decoder.h"
#include "imageplug/jbig2/jbig2_generic_region.h"
#include "imageplug/jbig2/jbig2_refinement_region.h"

namespace tn::jbig2 {

namespace {

// Most symbols one dictionary segment may work with (input and new together): symbol IDs
// are then at most 24 bits long.
constexpr uint64_t kMaxSymbols = uint64_t{1} << 24;

// Most bytes of bitmap coding contexts that the dictionaries of one decoder keep for later
// dictionaries (a thousand or so generic tables of the largest template).
constexpr uint64_t kMaxKeptContextBytes = uint64_t{64} << 20;

// Smallest n with 2^n >= count (0 for 0 and 1).
int SymbolCodeLength(uint64_t count) {
  int n = 0;
  while (n < 63 && (uint64_t{1} << n) < count) ++n;
  return n;
}

struct DictArray {
  JBIG2SymboleDict** items = nullptr;
  ~DictArray() { delete[] items; }
};

}  // namespace

void JBIG2Decoder::ReadSymboleDictSeg() {
  JBIG2Segment* segment = currentSegment_;
  const uint16_t flags = ReadU16();
  const int sdHuff = flags & 1;
  const int refAgg = (flags >> 1) & 1;
  const int contextUsed = (flags >> 8) & 1;
  const int contextRetained = (flags >> 9) & 1;
  const uint8_t sdTemplate = static_cast<uint8_t>((flags >> 10) & 3);
  const uint8_t sdrTemplate = static_cast<uint8_t>((flags >> 12) & 1);
  ATPixels at{};
  if (!sdHuff) {
    const int pairs = sdTemplate == 0 ? 4 : 1;
    for (int i = 0; i < pairs; ++i) {
      at.x[i] = static_cast<int8_t>(ReadU8());
      at.y[i] = static_cast<int8_t>(ReadU8());
    }
  }
  ATPixels rat{};
  if (refAgg && sdrTemplate == 0) {
    for (int i = 0; i < 2; ++i) {
      rat.x[i] = static_cast<int8_t>(ReadU8());
      rat.y[i] = static_cast<int8_t>(ReadU8());
    }
  }
  const uint32_t exportCount = ReadU32();
  const uint32_t newCount = ReadU32();

  // Input symbols: every symbol of the referred dictionaries, in order.
  DictArray referred;
  int referredCount = 0;
  referred.items = GetRefferedSymboleDict(referredCount);
  if (status_ != 0) return;
  uint64_t inputCount = 0;
  for (int i = 0; i < referredCount; ++i)
    for (int32_t k = 0; k < referred.items[i]->GetItemCount(); ++k)
      if (referred.items[i]->GetItem(k) != nullptr) ++inputCount;

  // Huffman coding is not decoded.
  if (sdHuff) {
    SetError(kStatusUnsupported);
    return;
  }
  // Counts from the stream are checked before anything is sized by them.
  const uint64_t total = inputCount + newCount;
  if (total > kMaxSymbols || exportCount > total) {
    SetError(kStatusInvalid);
    return;
  }

  std::unique_ptr<JBIG2SymboleDict> input;
  if (referredCount > 0) {
    int32_t made = 0;
    input.reset(new (std::nothrow) JBIG2SymboleDict(static_cast<int32_t>(inputCount), &made));
    if (input == nullptr || made != 0) {
      SetError(kStatusNoMemory);
      return;
    }
    int32_t next = 0;
    for (int i = 0; i < referredCount; ++i)
      for (int32_t k = 0; k < referred.items[i]->GetItemCount(); ++k)
        if (JBIG2Bitmap* symbol = referred.items[i]->GetItem(k)) input->SetItem(symbol->Clone(), next++);
  }

  // The bitmap coding contexts start afresh or, with flags bit 8, where the last symbol
  // dictionary this one refers to left them, when that one retained them (bit 9). Its
  // tables must be of this dictionary's templates, the refinement one too when this
  // dictionary codes refinements: contexts it did not keep have no defined state here,
  // and the segment is refused. Referring to no dictionary at all, the contexts start
  // afresh.
  const JBIG2SymboleDict* previous = nullptr;
  bool startFromPrevious = false;
  if (contextUsed) {
    const int32_t* numbers = segment->GetReferredSegments();
    for (int32_t i = segment->GetReferredCount() - 1; numbers != nullptr && i >= 0 && !startFromPrevious; --i) {
      const JBIG2Segment* target = GetSegmentFromID(static_cast<uint32_t>(numbers[i]), 1);
      if (target != nullptr && target->GetType() == kSegmentSymbolDictionary) {
        previous = static_cast<const JBIG2SymboleDict*>(target->GetResult());
        startFromPrevious = true;
      }
    }
    if (previous != nullptr && previous->ContextsDropped()) {
      SetError(kStatusNoMemory);
      return;
    }
  }
  ResetGenericArithDecoderStats(sdTemplate);
  if (refAgg) ResetRefinementArithDecoderStats(sdrTemplate);
  if (status_ != 0) return;
  if (startFromPrevious) {
    const ArithmeticDecoderStats* generic = previous != nullptr ? previous->GetKeptGenericContexts() : nullptr;
    const ArithmeticDecoderStats* refinement = previous != nullptr ? previous->GetKeptRefinementContexts() : nullptr;
    if (generic == nullptr || previous->GetKeptGenericTemplate() != sdTemplate ||
        generic->GetContextSize() != genericStats_->GetContextSize() ||
        (refAgg && (refinement == nullptr || previous->GetKeptRefinementTemplate() != sdrTemplate ||
                    refinement->GetContextSize() != refinementStats_->GetContextSize()))) {
      SetError(kStatusInvalid);
      return;
    }
    genericStats_->Overwrite(generic);
    if (refAgg) refinementStats_->Overwrite(refinement);
  }
  const int codeLength = refAgg ? SymbolCodeLength(total) : 0;
  if (!ResetIntArithDecoderStats(codeLength)) return;
  StartArithmetic();
  JBIG2Arithmetic* decoder = arithmeticDecoder_;
  auto decodeInt = [&](IntTable table, int32_t* value) {
    *value = 0;
    return decoder->DecodeInt(intStats_[table], value);
  };

  // New symbols: slots are added as symbols come, so that a count from the stream does
  // not size anything.
  int32_t made = 0;
  std::unique_ptr<JBIG2SymboleDict> fresh(new (std::nothrow) JBIG2SymboleDict(0, &made));
  if (fresh == nullptr) {
    SetError(kStatusNoMemory);
    return;
  }
  uint32_t decoded = 0;
  bool failed = false;
  uint32_t classHeight = 0;
  // Height classes that end before their first symbol: an encoder writes none, and on
  // damaged data they could follow one another until the data is long exhausted.
  uint32_t emptyClasses = 0;
  while (decoded < newCount && !failed) {
    const uint32_t classStart = decoded;
    int32_t dh = 0;
    decodeInt(IADH, &dh);
    classHeight += static_cast<uint32_t>(dh);
    uint32_t symbolWidth = 0;
    bool full = false;
    for (;;) {
      int32_t dw = 0;
      if (!decodeInt(IADW, &dw)) break;  // OOB: the height class ends
      if (decoded >= newCount) {
        full = true;
        break;
      }
      if (decoder->Exhausted()) {
        SetError(kStatusInvalid);
        failed = true;
        break;
      }
      symbolWidth += static_cast<uint32_t>(dw);
      if (symbolWidth > kMaxBitmapSide || classHeight > kMaxBitmapSide) {
        SetError(kStatusTooLarge);
        failed = true;
        break;
      }
      const int32_t width = static_cast<int32_t>(symbolWidth);
      const int32_t height = static_cast<int32_t>(classHeight);
      status_ = 0;
      JBIG2BitmapHold symbol;
      if (!refAgg) {
        const JBIG2Bitmap size(width, height, false);
        if (size.GetStat() != 0) {
          SetError(size.GetStat());
          failed = true;
          break;
        }
        int32_t regionStatus = 0;
        JBIG2GenericRegion procedure(genericStats_, &size, decoder, at, 0, sdTemplate);
        symbol.Reset(procedure.DecodeRegion(&regionStatus));
        if (regionStatus != 0) {
          SetError(regionStatus);
          failed = true;
          break;
        }
      } else {
        int32_t instances = 0;
        decodeInt(IAAI, &instances);
        if (instances == 1) {
          const uint32_t id = static_cast<uint32_t>(decoder->DecodeIAID(iaidStats_, static_cast<uint32_t>(codeLength)));
          int32_t rdx = 0, rdy = 0;
          decodeInt(IARDX, &rdx);
          decodeInt(IARDY, &rdy);
          const JBIG2Bitmap* reference = nullptr;
          if (id < inputCount)
            reference = input->GetItem(static_cast<int32_t>(id));
          else if (id - inputCount < decoded)
            reference = fresh->GetItem(static_cast<int32_t>(id - inputCount));
          if (reference == nullptr) {
            SetError(kStatusInvalid);
            failed = true;
            break;
          }
          symbol.Reset(new (std::nothrow) JBIG2Bitmap(width, height, false));
          if (symbol.get() == nullptr || symbol->GetStat() != 0) {
            SetError(symbol.get() == nullptr ? kStatusNoMemory : symbol->GetStat());
            failed = true;
            break;
          }
          JBIG2GenericRefinementRegion procedure(rat, refinementStats_, symbol.get(), reference, decoder, 0,
                                                 sdrTemplate, rdx, rdy);
          if (procedure.DecodeRegion() != 0) {
            SetError(kStatusInvalid);
            failed = true;
            break;
          }
        } else {
          // An aggregate of instances of the input symbols and the new symbols so far.
          symbol.Reset(new (std::nothrow) JBIG2Bitmap(width, height, true));
          if (symbol.get() == nullptr || symbol->GetStat() != 0) {
            SetError(symbol.get() == nullptr ? kStatusNoMemory : symbol->GetStat());
            failed = true;
            break;
          }
          JBIG2SymboleDict* sets[2];
          int32_t setCount = 0;
          if (input != nullptr) sets[setCount++] = input.get();
          sets[setCount++] = fresh.get();
          DecodeTextRegion(1, 0, 0, kComposeOr, 1, 0, static_cast<uint32_t>(instances), 1,
                           static_cast<uint32_t>(codeLength), sdrTemplate, rat, sets, setCount, *symbol.get());
          if (status_ != 0) {
            failed = true;
            break;
          }
        }
      }
      if (decoded >= static_cast<uint32_t>(fresh->GetItemCount())) {
        const uint64_t want = decoded < 16 ? 16 : uint64_t{decoded} * 2;
        if (!fresh->Grow(static_cast<int32_t>(want < newCount ? want : newCount))) {
          SetError(kStatusNoMemory);
          failed = true;
          break;
        }
      }
      fresh->SetItem(symbol.Release(), static_cast<int32_t>(decoded++));
    }
    if (full) break;
    if (!failed && (decoder->Exhausted() || (decoded == classStart && ++emptyClasses > newCount))) {
      SetError(kStatusInvalid);
      failed = true;
    }
  }

  // Exported symbols: alternating runs of symbols left out and symbols exported, over the
  // input symbols and then the new ones.
  std::unique_ptr<JBIG2SymboleDict> exported;
  if (!failed) {
    made = 0;
    exported.reset(new (std::nothrow) JBIG2SymboleDict(static_cast<int32_t>(exportCount), &made));
    if (exported == nullptr || made != 0) {
      SetError(kStatusNoMemory);
      failed = true;
    }
  }
  uint64_t index = 0;
  uint32_t done = 0;
  uint64_t runs = 0;
  int exporting = 0;
  while (!failed && done < exportCount) {
    int32_t run = 0;
    decodeInt(IAEX, &run);
    // The running index never passes the symbols there are; runs that export nothing
    // cannot go on forever.
    if (index >= total || ++runs > 2 * total + 2 || decoder->Exhausted()) {
      failed = true;
      break;
    }
    if (exporting) {
      if (run < 0 || static_cast<uint32_t>(run) > exportCount - done || index + static_cast<uint32_t>(run) > total) {
        failed = true;
        break;
      }
      for (int32_t k = 0; k < run; ++k, ++index) {
        JBIG2Bitmap* symbol = index < inputCount ? input->GetItem(static_cast<int32_t>(index))
                                                 : fresh->GetItem(static_cast<int32_t>(index - inputCount));
        exported->SetItem(symbol != nullptr ? symbol->Clone() : nullptr, static_cast<int32_t>(done++));
      }
    } else {
      const uint64_t skip = run < 0 ? 0 : static_cast<uint32_t>(run);
      if (index + skip > total) {
        failed = true;
        break;
      }
      index += skip;
    }
    exporting ^= 1;
  }
  if (failed) {
    SetError(kStatusInvalid);
    return;
  }
  if (contextRetained) {
    // The contexts as they stand now, for a later dictionary. What one decoder keeps is
    // bounded: past the bound they are left out, and a dictionary that would start from
    // them is refused with 3.
    const uint64_t bytes = static_cast<uint64_t>(genericStats_->GetContextSize()) +
                           (refAgg ? static_cast<uint64_t>(refinementStats_->GetContextSize()) : 0);
    ArithmeticDecoderStats* generic = nullptr;
    ArithmeticDecoderStats* refinement = nullptr;
    if (keptContextBytes_ + bytes <= kMaxKeptContextBytes) {
      generic = genericStats_->Copy();
      if (refAgg) refinement = refinementStats_->Copy();
    }
    if (generic != nullptr && (!refAgg || refinement != nullptr)) {
      exported->KeepContexts(generic, sdTemplate, refinement, sdrTemplate);
      keptContextBytes_ += bytes;
    } else {
      delete generic;
      delete refinement;
      exported->SetContextsDropped();
    }
  }
  if (segment->GetResult() != nullptr) delete static_cast<JBIG2SymboleDict*>(segment->GetResult());
  segment->SetResult(exported.release());
}

void JBIG2Decoder::ReadTextRegionSeg(int immediate) {
  JBIG2Segment* segment = currentSegment_;
  Jbig2GenericRegionInfo info;
  info.width = static_cast<int32_t>(ReadU32());
  info.height = static_cast<int32_t>(ReadU32());
  info.x = static_cast<int32_t>(ReadU32());
  info.y = static_cast<int32_t>(ReadU32());
  info.combinationOperator = ReadU8() & 7;
  const uint16_t flags = ReadU16();
  const int sbHuff = flags & 1;
  const int refine = (flags >> 1) & 1;
  const int logStrips = (flags >> 2) & 3;
  const int corner = (flags >> 4) & 3;
  const int transposed = (flags >> 6) & 1;
  const int combinationOperator = (flags >> 7) & 3;
  const int defaultPixel = (flags >> 9) & 1;
  int dsOffset = (flags >> 10) & 0x1F;
  if (dsOffset >= 16) dsOffset -= 32;
  const uint8_t rTemplate = static_cast<uint8_t>((flags >> 15) & 1);
  if (sbHuff) {
    SetError(kStatusUnsupported);
    return;
  }
  ATPixels rat{};
  if (refine && rTemplate == 0) {
    for (int i = 0; i < 2; ++i) {
      rat.x[i] = static_cast<int8_t>(ReadU8());
      rat.y[i] = static_cast<int8_t>(ReadU8());
    }
  }
  // Any count: a region whose instances run on past its coded data is given up by the
  // text region procedure once the arithmetic decoder is exhausted.
  const uint32_t instanceCount = ReadU32();

  DictArray dictionaries;
  int dictionaryCount = 0;
  dictionaries.items = GetRefferedSymboleDict(dictionaryCount);
  if (status_ != 0) return;
  uint64_t symbolCount = 0;
  for (int i = 0; i < dictionaryCount; ++i) symbolCount += static_cast<uint32_t>(dictionaries.items[i]->GetItemCount());

  JBIG2BitmapHold region(new (std::nothrow) JBIG2Bitmap(info.width, info.height, false));
  if (region.get() == nullptr || region->GetStat() != 0) {
    SetError(region.get() == nullptr ? kStatusNoMemory : region->GetStat());
    return;
  }
  status_ = 0;
  if (refine) {
    ResetRefinementArithDecoderStats(rTemplate);
    if (status_ != 0) return;
  }
  StartArithmetic();
  if (!ResetIntArithDecoderStats(SymbolCodeLength(symbolCount))) return;
  region->SetBgColor(static_cast<uint8_t>(defaultPixel));
  DecodeTextRegion(refine, defaultPixel, transposed, combinationOperator, corner, dsOffset, instanceCount,
                   1 << logStrips, static_cast<uint32_t>(SymbolCodeLength(symbolCount)), rTemplate, rat,
                   dictionaries.items, dictionaryCount, *region.get());
  if (immediate) {
    AddPageResult(*region.get(), segment->GetPageAssociation() - 1, info.x, info.y, info.combinationOperator);
  } else {
    if (segment->GetResult() != nullptr) static_cast<JBIG2Bitmap*>(segment->GetResult())->Dispose();
    segment->SetResult(region.Release());
  }
}

}  // namespace tn::jbig2
