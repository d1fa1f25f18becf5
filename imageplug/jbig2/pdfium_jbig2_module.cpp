#include "imageplug/jbig2/pdfium_jbig2_module.h"

#include <cstdlib>
#include <cstring>

extern "C" {
#include <jbig2.h>
}

namespace tn::jbig2::pdfium {

// The library's allocator with a ceiling on the bytes one context holds, so that a
// damaged stream asking for a huge page fails instead of filling the memory. Each block
// carries its size in front of it.
struct LimitedAllocator {
  Jbig2Allocator procs;  // first member: the library passes this address back
  size_t used = 0;
  size_t limit = 0;
};

namespace {

// Twice the largest page the engine's own decoder takes (32768 x 32768 pixels), for the
// page and the symbols drawn into it.
constexpr size_t kContextLimit = size_t{256} << 20;
constexpr size_t kBlockHeader = 16;

void* Alloc(Jbig2Allocator* a, size_t size) {
  auto* self = reinterpret_cast<LimitedAllocator*>(a);
  if (size > self->limit - self->used || size > self->limit) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kBlockHeader));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  self->used += size;
  return block + kBlockHeader;
}

void Free(Jbig2Allocator* a, void* p) {
  if (p == nullptr) return;
  auto* self = reinterpret_cast<LimitedAllocator*>(a);
  unsigned char* block = static_cast<unsigned char*>(p) - kBlockHeader;
  size_t size;
  std::memcpy(&size, block, sizeof size);
  self->used -= size;
  std::free(block);
}

void* Realloc(Jbig2Allocator* a, void* p, size_t size) {
  if (p == nullptr) return Alloc(a, size);
  auto* self = reinterpret_cast<LimitedAllocator*>(a);
  unsigned char* block = static_cast<unsigned char*>(p) - kBlockHeader;
  size_t old;
  std::memcpy(&old, block, sizeof old);
  if (size > old && (size - old > self->limit - self->used)) return nullptr;
  auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kBlockHeader));
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  self->used = self->used - old + size;
  return grown + kBlockHeader;
}

LimitedAllocator* NewAllocator() {
  auto* a = new LimitedAllocator;
  a->procs.alloc = Alloc;
  a->procs.free = Free;
  a->procs.realloc = Realloc;
  a->limit = kContextLimit;
  return a;
}

// The engine writes no log: the library's messages are dropped.
void Silent(void*, const char*, Jbig2Severity, uint32_t) {}

}  // namespace

CJBig2_Context::CJBig2_Context(void* /*module*/, const CPDF_Stream* globalStream, bool /*isGlobal*/) {
  if (globalStream == nullptr) return;
  allocator_ = NewAllocator();
  Jbig2Ctx* ctx = jbig2_ctx_new(&allocator_->procs, JBIG2_OPTIONS_EMBEDDED, nullptr, Silent, nullptr);
  if (ctx == nullptr) return;
  if (globalStream->GetData() != nullptr && globalStream->GetSize() > 0)
    jbig2_data_in(ctx, globalStream->GetData(), globalStream->GetSize());
  global_ = jbig2_make_global_ctx(ctx);
}

CJBig2_Context::~CJBig2_Context() {
  if (global_ != nullptr) jbig2_global_ctx_free(static_cast<Jbig2GlobalCtx*>(global_));
  delete allocator_;
}

CCodec_Jbig2Context::~CCodec_Jbig2Context() {
  if (page_ != nullptr) jbig2_ctx_free(static_cast<Jbig2Ctx*>(page_));
  delete allocator_;
}

int CCodec_Jbig2Module::StartDecode(CCodec_Jbig2Context* context, CJBig2_Context* globalContext, uint32_t width,
                                    uint32_t height, const CPDF_Stream* stream, uint8_t* output, uint32_t stride) {
  if (output != nullptr) std::memset(output, 0, static_cast<size_t>(stride) * height);
  if (context == nullptr || stream == nullptr) return kDecodeFailed;
  if (context->allocator_ == nullptr) context->allocator_ = NewAllocator();
  Jbig2GlobalCtx* global = globalContext != nullptr ? static_cast<Jbig2GlobalCtx*>(globalContext->GetGlobal()) : nullptr;
  Jbig2Ctx* ctx = jbig2_ctx_new(&context->allocator_->procs, JBIG2_OPTIONS_EMBEDDED, global, Silent, nullptr);
  if (ctx == nullptr) return kDecodeFailed;
  context->page_ = ctx;
  if (stream->GetData() != nullptr && stream->GetSize() > 0) jbig2_data_in(ctx, stream->GetData(), stream->GetSize());
  jbig2_complete_page(ctx);
  Jbig2Image* image = jbig2_page_out(ctx);
  if (image == nullptr) return kDecodeFailed;
  if (output != nullptr) {
    const uint32_t rows = image->height < height ? image->height : height;
    const uint32_t pageBytes = (image->width + 7) / 8;
    uint32_t bytes = image->stride < stride ? image->stride : stride;
    if (pageBytes < bytes) bytes = pageBytes;
    for (uint32_t y = 0; y < rows; ++y) {
      const uint8_t* from = image->data + static_cast<size_t>(y) * image->stride;
      uint8_t* to = output + static_cast<size_t>(y) * stride;
      for (uint32_t i = 0; i < bytes; ++i) to[i] = static_cast<uint8_t>(~from[i]);
    }
  }
  (void)width;
  jbig2_release_page(ctx, image);
  return kDecodeFinished;
}

int CCodec_Jbig2Module::ContinueDecode(CCodec_Jbig2Context* /*context*/) { return kDecodeFinished; }

}  // namespace tn::jbig2::pdfium
