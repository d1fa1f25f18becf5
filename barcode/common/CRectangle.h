// CRectangle: an inclusive rectangle, fields in the order left, top, right, bottom.
#pragma once

namespace tnbc {

template <typename T>
class CRectangle {
 public:
  CRectangle() = default;
  CRectangle(T l, T t, T r, T b) : left(l), top(t), right(r), bottom(b) {}
  virtual ~CRectangle() = default;

  T left{};
  T top{};
  T right{};
  T bottom{};
};

}  // namespace tnbc
