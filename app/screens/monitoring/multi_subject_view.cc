/*
 * Arranges the babies' items in rows that suit the space. A new size is noted during allocation,
 * an idle callback then runs arrange, and that rebuilds the rows only when multiSubjectLayout
 * gives a different grid. The items are created once and merely move between row boxes.
 */
#include "screens/monitoring/multi_subject_view.h"

#include "base/c_callback_guard.h"
#include "base/service_registry.h"

namespace quilo {

namespace {
constexpr int kOuterMargin = 24;  // right and bottom; each item keeps 24 at its left and top
}

MultiSubjectView::MultiSubjectView(std::vector<ApiSubject> subjects, SubjectViewActions actions)
    : subjects_(std::move(subjects)) {
  get_style_context()->add_class("multi-subject-view");
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  for (const auto& subject : subjects_) {
    // A baby without a registered view-model gets no item, so arrange counts items_ and not
    // subjects_.
    if (auto vm = getIfRegistered<SubjectViewmodel>(subject.uuid)) {
      items_.push_back(std::make_unique<GridSubjectItem>(subject, vm, actions));
    }
  }
  rows_.set_margin_end(kOuterMargin);
  rows_.set_margin_bottom(kOuterMargin);
  add(rows_);
}

void MultiSubjectView::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::ScrolledWindow::on_size_allocate(allocation);
  // Rebuilding the rows causes another allocation; stopping at an unchanged size keeps that from
  // going round endlessly.
  if (allocation.get_width() == width_ && allocation.get_height() == height_) return;
  width_ = allocation.get_width();
  height_ = allocation.get_height();
  // Not inside the allocation itself: changing children there would lay out again recursively.
  pending_ = SourceId(g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer self) -> gboolean {
        auto* view = static_cast<MultiSubjectView*>(self);
        view->pending_.release();  // this source ends with the callback
        guardCallback("the layout of the subjects", [&] { view->arrange(); });
        return G_SOURCE_REMOVE;
      },
      this, nullptr));
}

void MultiSubjectView::arrange() {
  const auto layout =
      multiSubjectLayout(static_cast<int>(items_.size()), width_ - kOuterMargin, height_ - kOuterMargin);
  if (layout_ == layout) return;
  layout_ = layout;
  for (auto& row : rowBoxes_) {
    // The items leave their old box first, because a GTK widget can have only one parent.
    for (auto* child : row->get_children()) row->remove(*child);
    rows_.remove(*row);
  }
  rowBoxes_.clear();
  std::size_t next = 0;
  for (const auto& row : layout.rows) {
    auto box = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
    box->set_homogeneous(true);
    for (int i = 0; i < row.count && next < items_.size(); ++i, ++next) {
      auto& item = *items_[next];
      // The item's own top margin of 24 is taken off: a height of 500 requests 476.
      item.set_size_request(-1, static_cast<int>(layout.itemHeight) - 24);
      box->pack_start(item, Gtk::PACK_EXPAND_WIDGET);
    }
    // A single row stretches to the full height; several keep their requested height and scroll.
    rows_.pack_start(*box, layout.rows.size() == 1 ? Gtk::PACK_EXPAND_WIDGET : Gtk::PACK_SHRINK);
    rowBoxes_.push_back(std::move(box));
  }
  rows_.show_all();
}

}  // namespace quilo
