// The OCR library's internal headers that the engine needs: the recognizer, the page result
// and its iterator, the block list; and HandOut, for the members it keeps to itself. The
// headers come from Debian's source package of the installed version and are compiled with its
// build settings (config_auto.h); include this header in .cpp files only.
#pragma once

#include "ocrblock.h"
#include "pageres.h"
#include "tesseractclass.h"

namespace tn::ocr {

// Hands out a member that the library keeps private or protected. An explicit instantiation
// may name any member, and the friend function it defines gives the member out; a tag
// declares that function for one member:
//   struct StatsMember { using Type = Stats Tesseract::*; friend Type MemberOf(StatsMember); };
//   template struct HandOut<StatsMember, &Tesseract::stats_>;  // once, in one .cpp file
//   (t.*MemberOf(StatsMember{})).word_count = 1;
template <typename Tag, typename Tag::Type member>
struct HandOut {
  friend typename Tag::Type MemberOf(Tag) { return member; }
};

}  // namespace tn::ocr
