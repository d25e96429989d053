/*
 * Lays out noise levels as columns of dots and paints them with Cairo above a timeline and an
 * optional label row. NoiseChartLayout does the arithmetic without touching GTK: make() derives
 * rows, columns and the visible tail of the history, and column() turns one level into dots.
 * drawDots() recomputes that layout on each draw from the current allocation, so the threshold and
 * history setters only store the value, refresh the accessible description and queue a redraw.
 */
#include "widget/noise_chart.h"

#include <algorithm>
#include <cmath>

#include "style/app_colors.h"

namespace quilo {

NoiseChartLayout NoiseChartLayout::make(double width, double height, int threshold, const std::vector<int>& history) {
  NoiseChartLayout layout;
  // A height of 200 leaves 148 for dots, so 12 rows; below 52 the result would be negative and is
  // held at 0.
  layout.rows = std::max(0, static_cast<int>(std::floor((height - kBelowDots) / kCell)));
  layout.columns = std::max(0, static_cast<int>(std::floor(width / kCell)));
  // Integer arithmetic: ⌊t / 100 × R⌋ without the rounding of 100 / R in floating point.
  layout.thresholdRow = threshold * layout.rows / 100;
  const std::size_t shown = std::min<std::size_t>(layout.columns, history.size());
  layout.visible.assign(history.end() - static_cast<std::ptrdiff_t>(shown), history.end());
  return layout;
}

// With 12 rows and a threshold of 50 (row 6), a level of 60 gives n = 7: eight dots, 7 down to 0,
// of which only dot 7 is red.
std::vector<NoiseChartLayout::Dot> NoiseChartLayout::column(int level) const {
  if (level < 0 || rows <= 0) return {};
  // ⌊level / (100 / R)⌋, exact in integers; a level above 100 (never reported) stays inside.
  const int n = std::min(level * rows / 100, rows);
  if (n == 0) return {Dot::transparent};
  std::vector<Dot> dots;
  for (int i = n; i >= 0; --i) dots.push_back(i > thresholdRow ? Dot::red : Dot::grey);
  return dots;
}

NoiseChart::NoiseChart(int threshold, std::vector<int> history, std::optional<std::string> label,
                       const std::string& accessibleName)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      threshold_(threshold),
      history_(std::move(history)),
      timeline_("assets/images/noise_timeline.svg") {
  get_style_context()->add_class("noise-chart");
  dots_.set_vexpand(true);
  dots_.set_hexpand(true);
  dots_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) { return drawDots(cr); });
  pack_start(dots_, Gtk::PACK_EXPAND_WIDGET);
  timeline_.setFit(SvgFit::fill);
  timeline_.setNaturalSize(-1, 14);
  timeline_.set_hexpand(true);
  timeline_.set_margin_top(12);
  pack_start(timeline_, Gtk::PACK_SHRINK);
  for (auto* text : {&start_, &end_}) text->get_style_context()->add_class("noise-chart-label");
  start_.set_text("0:00");
  start_.set_xalign(0.0f);
  end_.set_xalign(1.0f);
  labels_.pack_start(start_, Gtk::PACK_EXPAND_WIDGET);
  labels_.pack_start(end_, Gtk::PACK_EXPAND_WIDGET);
  // A parent's show_all() would otherwise reveal the row even without a label. It also no longer
  // reaches the children, so they are shown one by one below.
  labels_.set_no_show_all(true);
  start_.show();
  end_.show();
  pack_start(labels_, Gtk::PACK_SHRINK);
  if (auto accessible = get_accessible()) {
    accessible->set_name(accessibleName);
    accessible->set_role(Atk::ROLE_CHART);
  }
  setLabel(std::move(label));
  describe();
}

void NoiseChart::setThreshold(int threshold) {
  threshold_ = threshold;
  describe();
  dots_.queue_draw();
}

void NoiseChart::setHistory(std::vector<int> history) {
  history_ = std::move(history);
  describe();
  dots_.queue_draw();
}

void NoiseChart::setLabel(std::optional<std::string> label) {
  end_.set_text(label.value_or(""));
  // Without a label the whole row goes, the "0:00" included; an empty string still keeps the row.
  labels_.set_visible(label.has_value());
}

// Assistive technology hears the threshold and the newest level instead of the dots.
void NoiseChart::describe() {
  std::string text = std::to_string(threshold_);
  if (!history_.empty()) text += " / " + std::to_string(history_.back());
  if (auto accessible = get_accessible()) accessible->set_description(text);
}

bool NoiseChart::drawDots(const Cairo::RefPtr<Cairo::Context>& cr) {
  // Rows follow the chart's whole height; the dots stand on the bottom of their own area.
  const auto layout = NoiseChartLayout::make(get_allocated_width(), get_allocated_height(), threshold_, history_);
  const double bottom = dots_.get_allocated_height();
  constexpr double radius = NoiseChartLayout::kDot / 2;  // fully rounded
  for (std::size_t c = 0; c < layout.visible.size(); ++c) {
    const auto dots = layout.column(layout.visible[c]);
    const double x = c * NoiseChartLayout::kCell;
    for (std::size_t k = 0; k < dots.size(); ++k) {
      if (dots[k] == NoiseChartLayout::Dot::transparent) continue;
      const auto& colour = dots[k] == NoiseChartLayout::Dot::red ? AppColors::noiseDotAbove : AppColors::noiseDot;
      // The list runs from the top down, so the index is turned round to count rows from the
      // bottom.
      const std::size_t fromBottom = dots.size() - 1 - k;
      // The lowest dot starts 8 above the bottom and fills the lower part of its cell; the next
      // starts at 20, which leaves the gap of 4 between them.
      const double y = bottom - (fromBottom + 1) * NoiseChartLayout::kCell + 4;
      cr->set_source_rgba(colour.r(), colour.g(), colour.b(), colour.alpha);
      cr->arc(x + radius, y + radius, radius, 0, 2 * M_PI);
      cr->fill();
    }
  }
  return true;
}

}  // namespace quilo
