/*
 * Draws a link grade as three rising bars, with the figures in the tooltip and the grade as the
 * accessible name. show() stores the grade, refreshes both texts and queues a redraw; on_draw()
 * later paints from the stored grade alone.
 */
#include "screens/monitoring/link_quality_mark.h"

#include "app_localizations.h"
#include "localization/localizations.h"

namespace quilo {

LinkQualityMark::LinkQualityMark(int size) {
  set_size_request(size, size);
  set_valign(Gtk::ALIGN_CENTER);
  set_has_tooltip(true);
  get_accessible()->set_role(Atk::ROLE_IMAGE);
  show(LinkQuality{});
}

void LinkQualityMark::show(const LinkQuality& quality) {
  const auto& texts = currentLocalizations();
  grade_ = quality.grade;
  set_tooltip_text(linkQualityDetails(quality, texts));
  get_accessible()->set_name(linkGradeText(quality.grade, texts));
  queue_draw();
}

bool LinkQualityMark::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double width = get_allocated_width();
  const double height = get_allocated_height();
  int lit = 0;
  double r = 0.6, g = 0.6, b = 0.6;  // unknown: grey
  switch (grade_) {
    case LinkGrade::good: lit = 3, r = 0.36, g = 0.69, b = 0.38; break;
    case LinkGrade::fair: lit = 2, r = 0.94, g = 0.80, b = 0.52; break;
    case LinkGrade::poor: lit = 1, r = 1.0, g = 0.21, b = 0.29; break;
    case LinkGrade::unknown: break;
  }
  const double bar = width / 5;
  for (int i = 0; i < 3; ++i) {
    // Cairo's y axis points down, so starting at height - barHeight stands the bars on the bottom
    // edge: at height 24 they are 8, 16 and 24 tall.
    const double barHeight = height * (i + 1) / 3.0;
    cr->rectangle(i * bar * 2, height - barHeight, bar * 1.4, barHeight);
    if (i < lit) {
      cr->set_source_rgb(r, g, b);
    } else {
      cr->set_source_rgba(1, 1, 1, 0.35);
    }
    cr->fill();
  }
  return true;
}

}  // namespace quilo
