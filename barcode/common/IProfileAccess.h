// IProfileAccess: one side profile of a blob seen as a sequence of unsigned values. The
// accessors hold a pointer to the blob and must not outlive it.
#pragma once

#include "barcode/common/cBlob.h"

namespace tnbc {

// Gives one indexed view over a blob's four side profiles, so code can walk a side without knowing
// which one it has. The left and right views have a value per row and the up and down views a
// value per column: a blob 10 wide and 4 high takes indexes 0 to 3 on the first two and 0 to 9 on
// the others. No index is checked against GetLength.
class IProfileAccess {
 public:
  virtual ~IProfileAccess() = default;
  virtual unsigned GetLength() const = 0;
  virtual unsigned GetValue(unsigned index) const = 0;
};

class CLeftProfileAccess : public IProfileAccess {
 public:
  explicit CLeftProfileAccess(const cBlob& blob) : m_pBlob(&blob) {}
  unsigned GetLength() const override { return static_cast<unsigned>(m_pBlob->GetHeight()); }
  // The profile pointer is fetched from the blob at each call, so a block replaced by
  // cBlob::ResetProfiles is picked up.
  unsigned GetValue(unsigned index) const override { return m_pBlob->m_puiLeftProfile[index]; }

 private:
  const cBlob* m_pBlob;
};

class CRightProfileAccess : public IProfileAccess {
 public:
  explicit CRightProfileAccess(const cBlob& blob) : m_pBlob(&blob) {}
  unsigned GetLength() const override { return static_cast<unsigned>(m_pBlob->GetHeight()); }
  unsigned GetValue(unsigned index) const override { return m_pBlob->m_puiRightProfile[index]; }

 private:
  const cBlob* m_pBlob;
};

class CUpProfileAccess : public IProfileAccess {
 public:
  explicit CUpProfileAccess(const cBlob& blob) : m_pBlob(&blob) {}
  unsigned GetLength() const override { return static_cast<unsigned>(m_pBlob->GetWidth()); }
  unsigned GetValue(unsigned index) const override { return m_pBlob->m_puiUpProfile[index]; }

 private:
  const cBlob* m_pBlob;
};

class CDownProfileAccess : public IProfileAccess {
 public:
  explicit CDownProfileAccess(const cBlob& blob) : m_pBlob(&blob) {}
  unsigned GetLength() const override { return static_cast<unsigned>(m_pBlob->GetWidth()); }
  unsigned GetValue(unsigned index) const override { return m_pBlob->m_puiDownProfile[index]; }

 private:
  const cBlob* m_pBlob;
};

}  // namespace tnbc
