/*
 * Works out the grid in steps: the columns that fit, fewer of them where that costs no extra row,
 * the item height, and last the rows.
 */
#include "screens/monitoring/multi_subject_layout.h"

#include <algorithm>
#include <cmath>

namespace quilo {

namespace {
constexpr double kMinItemWidth = 360;
constexpr double kItemHeight = 500;

int ceilDiv(int a, int b) { return (a + b - 1) / b; }
}  // namespace

GridLayout multiSubjectLayout(int count, double width, double height) {
  GridLayout layout;
  // Also keeps perRow from being zero, which ceilDiv would divide by.
  if (count <= 0) return layout;
  const int columnsThatFit = std::max(1, static_cast<int>(std::floor(width / kMinItemWidth)));
  const int rowsThatFit = static_cast<int>(std::floor(height / kItemHeight));
  // Five babies with room for four start as 4 and 1; the loop below lowers perRow to 3, giving 3
  // and 2.
  int perRow = std::min(columnsThatFit, count);
  int rows = ceilDiv(count, perRow);
  if (perRow > 2 && rows == 1 && rowsThatFit > 1) {
    perRow = ceilDiv(count, 2);
    rows = 2;
  } else if (perRow > 2) {
    // Fewer per row while that leaves the number of rows as it is and a gap of more than one.
    while (perRow * rows - count > 1 && perRow > 1 && ceilDiv(count, perRow - 1) == rows) --perRow;
  }
  layout.itemHeight = kItemHeight;
  if (rows * kItemHeight < height / rows || (rows == 2 && height > 2 * kItemHeight)) layout.itemHeight = height / rows;
  if (rows == 1) {
    layout.rows = {GridRow{count, width / perRow}};
    layout.itemHeight = height;
    return layout;
  }
  layout.scrolls = true;
  for (int placed = 0; placed < count; placed += perRow) {
    const int inRow = std::min(perRow, count - placed);
    // A short last row shares the full width: at 1200, three items get 400 each and two get 600.
    layout.rows.push_back(GridRow{inRow, width / inRow});
  }
  return layout;
}

}  // namespace quilo
