// A dot chart of recent noise levels with the noise threshold drawn into it: one column of dots
// per level, newest at the right, the dots above the threshold in red; under it a timeline and,
// when given, the time span it covers.
#pragma once

#include <gtkmm.h>

#include <optional>
#include <string>
#include <vector>

#include "widget/svg_image.h"

namespace quilo {

// What the chart draws in an area of a given size; pure, so that it can be checked without a
// display.
struct NoiseChartLayout {
  static constexpr double kCell = 12;  // a dot of 8 with 4 of space above and to its right
  static constexpr double kDot = 8;
  static constexpr double kBelowDots = 52;  // the gap, the timeline and the label row

  enum class Dot { transparent, grey, red };

  int rows = 0;              // dot rows that fit above the timeline
  int columns = 0;           // columns that fit in the width
  int thresholdRow = 0;      // dots above this row are red
  std::vector<int> visible;  // the newest levels that fit, oldest first

  static NoiseChartLayout make(double width, double height, int threshold, const std::vector<int>& history);

  // The dots of one column, the top one first: dot n down to dot 0, where n is how many steps of
  // 100 / rows the level reaches. No dots for a negative level; a level below one step is a
  // single transparent dot.
  std::vector<Dot> column(int level) const;
};

class NoiseChart : public Gtk::Box {
 public:
  NoiseChart(int threshold, std::vector<int> history, std::optional<std::string> label,
             const std::string& accessibleName);

  void setThreshold(int threshold);
  void setHistory(std::vector<int> history);
  void setLabel(std::optional<std::string> label);

 private:
  bool drawDots(const Cairo::RefPtr<Cairo::Context>& cr);
  void describe();

  int threshold_;
  std::vector<int> history_;
  Gtk::DrawingArea dots_;
  SvgImage timeline_;
  Gtk::Box labels_{Gtk::ORIENTATION_HORIZONTAL, 0};
  Gtk::Label start_;
  Gtk::Label end_;
};

}  // namespace quilo
