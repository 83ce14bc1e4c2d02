#pragma once
// Orders independent paths so that the travel between them is short.
//
// The linker sees each path only as its two end points; it creates no moves.
// Callers add the ends of their paths, run an optimiser, and rebuild their own
// lists in the order get_index reports. The orderPaths family does exactly
// that for the path-list types of the program.

#include <cstdint>
#include <vector>

#include "tv/Polyline.h"
#include "tv/Polyline2d.h"
#include "tv/Primitives.h"

namespace cam {

class SimpleLinker {
public:
  // One path seen by its ends. When reversed the path runs from end to start.
  struct path_ends {
    Point2d start;
    Point2d end;
    int32_t index = 0;
    bool reversed = false;
  };

  std::vector<path_ends> paths;  // current order
  double x_weight = 0.9;         // X part of every link is scaled by this in the cost
  bool allow_reverse = false;    // nearest-next search may enter a path at its end

  SimpleLinker() = default;
  explicit SimpleLinker(bool allowReverse) : allow_reverse(allowReverse) {}

  void add(const Point2d& start, const Point2d& end, int index);
  void add(const Point& start, const Point& end, int index);  // x and y only

  // Nearest-next search from every start position; keeps the cheapest order.
  void calculate();
  void best_greedy();
  void greedy(int first, double xWeight, bool allowReverse);
  // Evolutionary search over random orders (draws from rand()).
  void evolve();
  // Exhaustive search; false, with nothing done, above 7 paths.
  bool permute();

  // Sum of squared weighted link lengths of the current order.
  double cost() const;
  // Sum of plain link lengths from each stored end to the next stored start.
  double link_length() const;

  int count() const { return static_cast<int>(paths.size()); }
  int get_index(int position) const { return paths[static_cast<size_t>(position)].index; }
  bool is_reversed(int position) const { return paths[static_cast<size_t>(position)].reversed; }
};

// Each member reorders the list in place and returns the link length after
// ordering divided by the length before (0 when the length before is 0).
// Elements without points are removed first; paths are never reversed.
double orderPaths(std::vector<CPolyline>& paths);
double orderPaths(std::vector<std::vector<CPolyline>>& groups);
double orderPaths(std::vector<std::vector<CPolyline2d>>& groups);
// With allow_reverse, paths entered at their end have their points reversed.
// Every polyline must hold at least one point (else tv::Exception).
double orderPaths(std::vector<CPolyline2d>& paths, bool allow_reverse);
double orderPaths(std::vector<CPolyline>& paths, bool allow_reverse);

}  // namespace cam
