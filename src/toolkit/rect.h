/*
 * Describes an area by its first and last cells, so sizes add one and the default rectangle is
 * empty, with width and height 0.
 */
#ifndef KESTRO_TOOLKIT_RECT_H_
#define KESTRO_TOOLKIT_RECT_H_

namespace kestro {

// A rectangle of screen cells, inclusive at both ends, counted from 1.
struct Rect {
  int left = 1;
  int top = 1;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
  bool Empty() const { return right < left || bottom < top; }
  bool Contains(int column, int row) const {
    return column >= left && column <= right && row >= top && row <= bottom;
  }
  bool Within(const Rect& outer) const {
    return left >= outer.left && right <= outer.right && top >= outer.top &&
           bottom <= outer.bottom;
  }
  // Moves all four sides, so the width changes by twice `columns`; negative amounts shrink it, as
  // AnimationSteps does with its insets.
  Rect Grown(int columns, int rows) const {
    return Rect{left - columns, top - rows, right + columns, bottom + rows};
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace kestro

#endif  // KESTRO_TOOLKIT_RECT_H_
