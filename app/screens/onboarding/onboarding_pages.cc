/*
 * Lays out one page of the introduction as a centred column. The constructor packs the picture and
 * the title, and then either setText or setBenefits is called once to pack what stands under them.
 * The picture follows the window's height through a subscription the page holds, while the widths
 * of the texts are worked out once, when they are set up.
 */
#include "screens/onboarding/onboarding_pages.h"

#include <algorithm>

#include "app_localizations.h"
#include "extensions/int_extensions.h"

namespace quilo {

namespace {

// Both fields are views, so an entry is good only while the localizations live; the label gets its
// own string.
struct Benefit {
  std::string_view icon;
  std::string_view text;
};

}  // namespace

OnboardingPage::OnboardingPage(std::string_view picture, const std::string& title, bool boldTitle)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), picture_(picture, 440, 272) {
  set_valign(Gtk::ALIGN_CENTER);
  // The picture gives way on a low window: the texts and the buttons under it must stay.
  windowSize_ = windowSizeObservable().listen([this](const WindowSize& size) {
    // 480 of the window's height is kept for everything but the picture. A window 700 high leaves
    // 220, if the upper bound allows it, and the 440 to 272 proportion then gives a width of 355.
    // At 500 high the 20 left over is raised to 80, with a width of 129.
    const double height = std::clamp(size.height - 480.0, 80.0, 272 * wh(1, 440));
    const int width = static_cast<int>(height * 440 / 272);
    picture_.setNaturalSize(width, static_cast<int>(height));
    picture_.set_size_request(width, static_cast<int>(height));
  });
  picture_.set_halign(Gtk::ALIGN_CENTER);
  pack_start(picture_, Gtk::PACK_SHRINK);
  title_.set_text(title);
  title_.get_style_context()->add_class(boldTitle ? "title-28" : "text-28");
  title_.set_line_wrap(true);
  // A wrapping label's height is asked for its narrowest width by the pager: keep that sensible.
  title_.set_width_chars(24);
  title_.set_max_width_chars(40);
  title_.set_justify(Gtk::JUSTIFY_CENTER);
  // Scaling can narrow the title but not widen it past 600; the -1 leaves the height to the
  // wrapped text.
  title_.set_size_request(static_cast<int>(std::min(600.0, w(600))), -1);
  title_.set_halign(Gtk::ALIGN_CENTER);
  title_.set_margin_top(32);
  pack_start(title_, Gtk::PACK_SHRINK);
}

void OnboardingPage::setText(const std::string& text, bool oneLine) {
  text_.set_text(text);
  text_.get_style_context()->add_class("medium");
  text_.get_style_context()->add_class("text-18");
  text_.set_justify(Gtk::JUSTIFY_CENTER);
  // A one-line text is cut with an ellipsis when it does not fit, so it needs none of the width
  // hints that a wrapping label gets.
  if (oneLine) {
    text_.set_ellipsize(Pango::ELLIPSIZE_END);
  } else {
    text_.set_line_wrap(true);
    text_.set_width_chars(36);
    text_.set_max_width_chars(60);
    text_.set_size_request(static_cast<int>(std::min(600.0, w(600))), -1);
    text_.set_halign(Gtk::ALIGN_CENTER);
  }
  text_.set_margin_top(16);
  pack_start(text_, Gtk::PACK_SHRINK);
}

void OnboardingPage::setBenefits(const AppLocalizations& texts) {
  const Benefit left[] = {{"assets/images/ic_benefit_watch.svg", texts.onboarding_benefits_watch_quilo_lite()},
                          {"assets/images/ic_benefit_lullabies.svg", texts.onboarding_benefits_lullabies_quilo_lite()},
                          {"assets/images/ic_benefit_hear_soothe.svg", texts.onboarding_benefits_hear_quilo_lite()}};
  const Benefit right[] = {
      {"assets/images/ic_benefit_move.svg", texts.onboarding_benefits_know_every_move_quilo_lite()},
      {"assets/images/ic_benefit_keep_track.svg", texts.onboarding_benefits_keep_track_quilo_lite()},
      {"assets/images/ic_benefit_monitor.svg", texts.onboarding_benefits_monitor_quilo_lite()}};
  // Builds one row, hands its three widgets to parts_ and returns the row for packing. The
  // reference stays good when parts_ grows, since the vector moves the pointers and not the
  // widgets.
  auto line = [this](const Benefit& benefit, bool iconFirst) -> Gtk::Widget& {
    auto row = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    auto icon = std::make_unique<SvgImage>(benefit.icon, 38, 38);
    auto label = std::make_unique<Gtk::Label>(std::string(benefit.text));
    label->get_style_context()->add_class("bold");
    label->get_style_context()->add_class("text-16");
    // Wrapped rather than cut: the longest translations do not fit one line at 800 wide.
    label->set_line_wrap(true);
    label->set_width_chars(12);
    label->set_max_width_chars(28);
    // Justification lines up the wrapped lines with each other, and xalign places the whole text
    // within the label, so both have to name the same side.
    label->set_justify(iconFirst ? Gtk::JUSTIFY_LEFT : Gtk::JUSTIFY_RIGHT);
    label->set_xalign(iconFirst ? 0.0f : 1.0f);
    (iconFirst ? row->pack_start(*icon, Gtk::PACK_SHRINK) : row->pack_end(*icon, Gtk::PACK_SHRINK));
    (iconFirst ? row->pack_start(*label, Gtk::PACK_SHRINK) : row->pack_end(*label, Gtk::PACK_SHRINK));
    // Without iconFirst the widgets are packed from the end, which puts the icon last and the text
    // before it, and the row keeps to the column's end. The icons of both columns so face the gap
    // in the middle.
    row->set_halign(iconFirst ? Gtk::ALIGN_START : Gtk::ALIGN_END);
    row->set_margin_top(12);
    row->set_margin_bottom(12);
    // Taken before the move below, after which row is null.
    auto& out = *row;
    parts_.push_back(std::move(icon));
    parts_.push_back(std::move(label));
    parts_.push_back(std::move(row));
    return out;
  };
  for (const auto& benefit : left) left_.pack_start(line(benefit, false), Gtk::PACK_SHRINK);
  for (const auto& benefit : right) right_.pack_start(line(benefit, true), Gtk::PACK_SHRINK);
  columns_.pack_start(left_, Gtk::PACK_EXPAND_WIDGET);
  columns_.pack_start(right_, Gtk::PACK_EXPAND_WIDGET);
  // Equal widths keep the gap in the middle however long the texts on one side are.
  columns_.set_homogeneous(true);
  columns_.set_margin_top(16);
  pack_start(columns_, Gtk::PACK_SHRINK);
}

}  // namespace quilo
