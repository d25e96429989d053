// A baby's link quality as three small bars (all three good, two fair, one poor, grey while
// unknown), with the figures on hover.
#pragma once

#include <gtkmm.h>

#include "screens/monitoring/link_quality.h"

namespace quilo {

class LinkQualityMark : public Gtk::DrawingArea {
 public:
  explicit LinkQualityMark(int size);
  void show(const LinkQuality& quality);
  LinkGrade grade() const { return grade_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  LinkGrade grade_ = LinkGrade::unknown;
};

}  // namespace quilo
