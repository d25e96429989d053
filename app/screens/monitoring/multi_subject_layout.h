// Where the babies of the monitoring grid go: how many per row, how wide and how high.
#pragma once

#include <vector>

namespace quilo {

struct GridRow {
  int count = 0;
  double itemWidth = 0;
  bool operator==(const GridRow&) const = default;
};

struct GridLayout {
  std::vector<GridRow> rows;
  double itemHeight = 0;
  bool scrolls = false;  // several rows scroll vertically
  bool operator==(const GridLayout&) const = default;
};

// The grid for `count` babies in an area of width x height (outer margins already taken off).
// Items are at least 360 wide where they fit, 500 high, and rather two rows than one long one.
GridLayout multiSubjectLayout(int count, double width, double height);

}  // namespace quilo
