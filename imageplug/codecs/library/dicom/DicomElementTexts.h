// The text of a file's data elements. GDCM's string filter gives it for most elements but stops
// the process on others: values of the VRs it has no text form for (OD, OL, OV, SV, UV), and
// elements whose VR it has to work out from the data set (a dictionary entry of more than one
// VR, for an element read in implicit VR or as UN) when the data set lacks what it looks for, or
// the element comes before it (Waveform Data without Waveform Bits Allocated, Zero Velocity
// Pixel Value before Pixel Representation, Dark Current Counts). Here the VR is settled first
// and the filter only sees elements of a single VR it has a text form for; the five VRs it has
// none for are written here as their numbers.
#pragma once

#include <gdcmFile.h>
#include <gdcmStringFilter.h>
#include <gdcmTag.h>

#include <string>

namespace tovanic::dicomcodec {

class ElementTexts {
 public:
  explicit ElementTexts(const gdcm::File& file);

  // The dictionary name and the text of a top-level element, as the string filter gives them;
  // false for an element without a text form (a sequence, items or fragments, an element
  // whose VR neither the file nor the dictionary gives).
  bool Text(const gdcm::DataElement& element, std::string* name, std::string* text) const;

  // The text of the top-level element `tag`; empty when it is absent or has none.
  std::string Value(const gdcm::Tag& tag) const;

 private:
  const gdcm::File& file_;
  gdcm::StringFilter filter_;
};

}  // namespace tovanic::dicomcodec
