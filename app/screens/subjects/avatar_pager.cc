/*
 * Shows one avatar at a time in a sliding stack, with arrows at the sides and a row of dots below.
 * Arrows, keys and scrolling all go through turn, which checks the range, moves the page and
 * reports the new type. The current type is the only state: the visible child, the dots and the
 * dimming of the arrows are derived from it.
 */
#include "screens/subjects/avatar_pager.h"

#include <algorithm>

#include "app_localizations.h"
#include "localization/localizations.h"
#include "screens/monitoring/monitoring_icons.h"

namespace quilo {

namespace {
constexpr std::string_view kPrevious = "assets/images/ic_arrow_back.svg";
constexpr std::string_view kNext = "assets/images/ic_arrow_right.svg";
constexpr int kPhotoSize = 130;

// Pages and avatar types share their numbers, so a cast converts between them; the clamp keeps an
// out-of-range page on the first or last type.
AvatarType typeAt(int page) { return static_cast<AvatarType>(std::clamp(page, 0, AvatarPager::kPages - 1)); }
std::string pageName(int page) { return std::to_string(page); }
}  // namespace

AvatarPager::AvatarPager(int height, std::function<void(AvatarType)> onChange)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      onChange_(std::move(onChange)),
      previous_(kPrevious, 24, std::string(currentLocalizations().general_back()), [this] { turn(-1); }),
      custom_(monitoring_icons::avatar(AvatarType::customizable), kPhotoSize, true),
      next_(kNext, 24, std::string(currentLocalizations().general_button_next()), [this] { turn(1); }) {
  stack_.set_transition_type(Gtk::STACK_TRANSITION_TYPE_SLIDE_LEFT_RIGHT);
  stack_.set_size_request(-1, height);
  // Stops one short of the end: the last page is the customizable avatar, which has its own widget
  // and is added below.
  for (int page = 0; page < kPages - 1; ++page) {
    drawn_[page] = std::make_unique<SvgImage>(monitoring_icons::avatar(typeAt(page)));
    auto& picture = *drawn_[page];
    // A height of 200 gives a picture of 168, which the two margins of 16 bring back to 200. The
    // lower bound of 1 covers heights of 32 or less.
    picture.setNaturalSize(-1, std::max(1, height - 32));  // the pager keeps its height
    picture.set_margin_top(16);
    picture.set_margin_bottom(16);
    picture.set_margin_start(16);
    picture.set_margin_end(16);
    picture.show();  // a stack shows only visible pages: the first page asked for may come before show_all
    stack_.add(picture, pageName(page));
  }
  custom_.set_halign(Gtk::ALIGN_CENTER);
  custom_.set_valign(Gtk::ALIGN_CENTER);
  custom_.show();
  stack_.add(custom_, pageName(kPages - 1));
  area_.add(stack_);
  area_.add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK);
  // The false connects the handler before the default one, so the pager sees the event first.
  area_.signal_scroll_event().connect(sigc::mem_fun(*this, &AvatarPager::onScroll), false);
  for (auto* arrow : {&previous_, &next_}) {
    arrow->set_valign(Gtk::ALIGN_CENTER);
    arrow->setTint(Gdk::RGBA("#424450"));  // the arrows are drawn white for title bars
  }
  previous_.set_margin_start(8);
  next_.set_margin_end(8);
  row_.pack_start(previous_, Gtk::PACK_SHRINK);
  row_.pack_start(area_, Gtk::PACK_EXPAND_WIDGET);
  row_.pack_start(next_, Gtk::PACK_SHRINK);
  pack_start(row_, Gtk::PACK_SHRINK);
  dots_.set_halign(Gtk::ALIGN_CENTER);
  for (auto& dot : dot_) {
    dot.set_valign(Gtk::ALIGN_CENTER);
    dot.set_margin_start(4);
    dot.set_margin_end(4);
    dot.get_style_context()->add_class("avatar-dot");
    dots_.pack_start(dot, Gtk::PACK_SHRINK);
  }
  pack_start(dots_, Gtk::PACK_SHRINK);
  signal_key_press_event().connect(sigc::mem_fun(*this, &AvatarPager::onKey), false);
  showDots();
}

// Does not call onChange_, so a caller can set the page from its own state without getting an
// echo.
void AvatarPager::setPage(AvatarType type) {
  current_ = type;
  stack_.set_visible_child(pageName(static_cast<int>(type)));
  showDots();
}

void AvatarPager::turn(int step) {
  const int page = static_cast<int>(current_) + step;
  // The ends do not wrap: a step of -1 on page 0 gives -1 and is dropped without a callback.
  if (page < 0 || page >= kPages) return;
  setPage(typeAt(page));
  if (onChange_) onChange_(current_);
}

void AvatarPager::showDots() {
  for (int page = 0; page < kPages; ++page) {
    auto style = dot_[page].get_style_context();
    if (page == static_cast<int>(current_)) {
      style->add_class("current");
    } else {
      style->remove_class("current");
    }
  }
  previous_.setDimmed(current_ == AvatarType::default1);
  next_.setDimmed(current_ == AvatarType::customizable);
}

// Left and Right turn the pages while focus is anywhere in the pager (on its arrows).
bool AvatarPager::onKey(GdkEventKey* event) {
  // Reports the key as handled even at the first or last page, so the arrow key does not move the
  // focus instead.
  if (event->keyval == GDK_KEY_Left) return turn(-1), true;
  if (event->keyval == GDK_KEY_Right) return turn(1), true;
  return false;
}

bool AvatarPager::onScroll(GdkEventScroll* event) {
  double dx = 0;
  double dy = 0;
  if (event->direction == GDK_SCROLL_SMOOTH) {
    gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy);
  } else {
    // Stepwise scrolling has no deltas, so left and up count as -1 and the other directions as 1.
    dx = event->direction == GDK_SCROLL_LEFT || event->direction == GDK_SCROLL_UP ? -1 : 1;
  }
  // The stronger axis decides: dx 0.2 with dy -1 gives -1, one page back. The size does not
  // matter, as an event turns at most one page, and a zero delta turns none.
  const double delta = std::abs(dx) > std::abs(dy) ? dx : dy;
  if (delta != 0) turn(delta < 0 ? -1 : 1);
  // Handled in every case, so a scroller around the pager does not move as well.
  return true;
}

}  // namespace quilo
