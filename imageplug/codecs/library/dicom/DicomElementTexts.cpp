#include "imageplug/codecs/library/dicom/DicomElementTexts.h"

#include <gdcmByteValue.h>
#include <gdcmDataElement.h>
#include <gdcmDataSet.h>
#include <gdcmDictEntry.h>
#include <gdcmDicts.h>
#include <gdcmGlobal.h>
#include <gdcmVR.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <utility>

namespace tovanic::dicomcodec {
namespace {

// The owner the filter looks a private element up with: its private creator's value without
// trailing spaces ("" for none). False when the creator holds items or fragments instead of
// bytes: the filter asserts on such a creator.
bool PrivateOwner(const gdcm::DataSet& ds, const gdcm::Tag& tag, std::string* owner) {
  owner->clear();
  const gdcm::Tag creator = tag.GetPrivateCreator();
  if (creator.GetElement() == 0 || !ds.FindDataElement(creator)) return true;
  const gdcm::DataElement& element = ds.GetDataElement(creator);
  if (element.IsEmpty()) return true;
  if (element.GetByteValue() == nullptr) return false;
  *owner = ds.GetPrivateCreator(tag);
  return true;
}

// One VR for a dictionary entry of several, as the data set decides it: US or SS by Pixel
// Representation (Perimeter Value is always US), the others' words as OW. The filter's own
// choice asserts when the element it needs is missing or comes later in the data set.
gdcm::VR::VRType Settled(const gdcm::DataSet& ds, const gdcm::Tag& tag, gdcm::VR::VRType vr) {
  if (vr == gdcm::VR::US_SS) {
    if (tag == gdcm::Tag(0x0028, 0x0071)) return gdcm::VR::US;
    const gdcm::Tag representation(0x0028, 0x0103);
    uint16_t value = 0;
    if (ds.FindDataElement(representation)) {
      const gdcm::ByteValue* bytes = ds.GetDataElement(representation).GetByteValue();
      if (bytes != nullptr && bytes->GetPointer() != nullptr && bytes->GetLength() >= 2)
        memcpy(&value, bytes->GetPointer(), 2);
    }
    return value != 0 ? gdcm::VR::SS : gdcm::VR::US;
  }
  if (gdcm::VR(vr).IsDual()) return gdcm::VR::OW;
  return vr;
}

// The values of a VR the filter has no text form for, as it writes those of the others: each
// number in the stream's default form, separated by backslashes. The decoder holds them in the
// machine's byte order whatever the file's. Empty when the length is not a whole number of
// values, as the filter leaves such values.
template <typename T>
std::string Numbers(const gdcm::ByteValue& bytes) {
  const size_t length = bytes.GetLength();
  if (length % sizeof(T) != 0 || bytes.GetPointer() == nullptr) return "";
  std::ostringstream out;
  for (size_t at = 0; at < length; at += sizeof(T)) {
    T value;
    memcpy(&value, bytes.GetPointer() + at, sizeof(T));
    if (at != 0) out << '\\';
    out << value;
  }
  return out.str();
}

std::string NumbersOf(gdcm::VR::VRType vr, const gdcm::DataElement& element) {
  const gdcm::ByteValue* bytes = element.GetByteValue();
  if (bytes == nullptr) return "";
  switch (vr) {
    case gdcm::VR::OD: return Numbers<double>(*bytes);
    case gdcm::VR::OL: return Numbers<uint32_t>(*bytes);
    case gdcm::VR::SV: return Numbers<int64_t>(*bytes);
    default: return Numbers<uint64_t>(*bytes);  // OV, UV
  }
}

}  // namespace

ElementTexts::ElementTexts(const gdcm::File& file) : file_(file) { filter_.SetFile(file); }

bool ElementTexts::Text(const gdcm::DataElement& element, std::string* name,
                        std::string* text) const {
  name->clear();
  text->clear();
  // Sequences and fragments have no text; the filter asserts on them.
  if (element.IsUndefinedLength() || (!element.IsEmpty() && element.GetByteValue() == nullptr))
    return false;
  const gdcm::DataSet& ds = file_.GetDataSet();
  const gdcm::Tag& tag = element.GetTag();
  // The VR as the filter chooses it: the file's, else (implicit VR, or UN) the dictionary's.
  std::string owner;
  const bool privateElement = tag.IsPrivate() && !tag.IsPrivateCreator();
  if (privateElement && !PrivateOwner(ds, tag, &owner)) return false;
  const gdcm::DictEntry& entry = gdcm::Global::GetInstance().GetDicts().GetDictEntry(
      tag, privateElement ? owner.c_str() : nullptr);
  const gdcm::VR::VRType listed = entry.GetVR();
  gdcm::VR::VRType vr = element.GetVR();
  if (vr == gdcm::VR::INVALID || (vr == gdcm::VR::UN && listed != gdcm::VR::INVALID)) vr = listed;
  vr = Settled(ds, tag, vr);
  if (vr == gdcm::VR::INVALID || vr == gdcm::VR::SQ) return false;

  // The filter sees a copy of a single VR it writes: unknown and unwritable values as OB
  // (the name, no text).
  const bool numbers = vr == gdcm::VR::OD || vr == gdcm::VR::OL || vr == gdcm::VR::OV ||
                       vr == gdcm::VR::SV || vr == gdcm::VR::UV;
  gdcm::DataElement copy(element);
  copy.SetVR(gdcm::VR(numbers || vr == gdcm::VR::UN ? gdcm::VR::OB : vr));
  std::pair<std::string, std::string> pair = filter_.ToStringPair(copy);
  *name = std::move(pair.first);
  *text = numbers ? NumbersOf(vr, element) : std::move(pair.second);
  return true;
}

std::string ElementTexts::Value(const gdcm::Tag& tag) const {
  const gdcm::DataSet& ds = file_.GetDataSet();
  if (!ds.FindDataElement(tag)) return "";
  std::string name, text;
  return Text(ds.GetDataElement(tag), &name, &text) ? text : "";
}

}  // namespace tovanic::dicomcodec
