// Static tag tables (rows: id, field name, description; ended by an id-0 row without a name).
#pragma once

#include "imageplug/core/TagLib.h"

namespace tovanic {

extern const tagTagInfo kExifTags[];  // 136 rows
extern const tagTagInfo kGpsTags[];  // 31 rows
extern const tagTagInfo kInteropTags[];  // 5 rows
extern const tagTagInfo kCanonTags[];  // 211 rows
extern const tagTagInfo kCasioType1Tags[];  // 18 rows
extern const tagTagInfo kCasioType2Tags[];  // 47 rows
extern const tagTagInfo kFujifilmTags[];  // 39 rows
extern const tagTagInfo kKyoceraTags[];  // 2 rows
extern const tagTagInfo kMinoltaTags[];  // 27 rows
extern const tagTagInfo kNikonType1Tags[];  // 9 rows
extern const tagTagInfo kNikonType2Tags[];  // 24 rows
extern const tagTagInfo kNikonType3Tags[];  // 90 rows
extern const tagTagInfo kOlympusTags[];  // 101 rows
extern const tagTagInfo kPanasonicTags[];  // 73 rows
extern const tagTagInfo kPentaxType1Tags[];  // 14 rows
extern const tagTagInfo kPentaxType2Tags[];  // 124 rows
extern const tagTagInfo kSonyTags[];  // 49 rows
extern const tagTagInfo kSigmaSD1Tags[];  // 40 rows
extern const tagTagInfo kSigmaFoveonTags[];  // 42 rows
extern const tagTagInfo kIptcTags[];  // 68 rows
extern const tagTagInfo kAnimationTags[];  // 10 rows

}  // namespace tovanic
