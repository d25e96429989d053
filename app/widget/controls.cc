/*
 * Builds the shared controls from GTK widgets, with the badge drawn by hand in Cairo. Controls
 * report user actions through callbacks, and their setters change what is shown without calling
 * those callbacks. Loaders instead follow an observable through a subscription they hold. Parts
 * that start hidden are marked no-show-all, so that a show_all on the window does not reveal them.
 */
#include "widget/controls.h"

namespace quilo {

SettingsMenuItem::SettingsMenuItem(const std::string& iconAsset, const std::string& title,
                                   std::optional<std::string> value, bool showArrow, std::function<void()> action)
    : icon_(iconAsset, 24, 24) {
  get_style_context()->add_class("card");
  set_relief(Gtk::RELIEF_NONE);
  set_size_request(-1, 50);
  row_.set_margin_start(16);
  row_.set_margin_end(16);
  row_.set_margin_top(8);
  row_.set_margin_bottom(8);
  row_.pack_start(icon_, Gtk::PACK_SHRINK);
  title_.set_text(title);
  title_.set_xalign(0.0f);
  title_.set_margin_start(16);
  title_.get_style_context()->add_class("title");
  // The title takes the spare width, which pushes the value and the arrow to the end of the row.
  row_.pack_start(title_, Gtk::PACK_EXPAND_WIDGET);
  value_.get_style_context()->add_class("value");
  value_.set_ellipsize(Pango::ELLIPSIZE_END);
  value_.set_max_width_chars(24);
  row_.pack_start(value_, Gtk::PACK_SHRINK);
  if (value) {
    value_.set_text(*value);
  } else {
    // Keeps the empty label hidden through a later show_all; setValue lifts this.
    value_.set_no_show_all(true);
  }
  if (showArrow) {
    arrow_.emplace("assets/images/ic_arrow_right.svg", 16, 16);
    if (value) arrow_->set_margin_start(8);
    row_.pack_start(*arrow_, Gtk::PACK_SHRINK);
  }
  add(row_);
  // The action is connected without a check for an empty function, so callers must pass a callable
  // one.
  signal_clicked().connect(std::move(action));
}

// The no-show-all mark is cleared as well, so a row built without a value can gain one later and
// stay visible.
void SettingsMenuItem::setValue(const std::string& value) {
  value_.set_text(value);
  value_.set_no_show_all(false);
  value_.show();
}

// Each pair is the label followed by the value; onSelect and select work with the value, not the
// label.
SegmentedButton::SegmentedButton(std::vector<std::pair<std::string, std::string>> segments, const std::string& selected,
                                 std::function<void(const std::string&)> onSelect)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0), selected_(selected), onSelect_(std::move(onSelect)) {
  get_style_context()->add_class("segmented");
  set_homogeneous(true);
  for (const auto& [label, value] : segments) {
    auto* button = Gtk::manage(new Gtk::ToggleButton(label));
    // Set before the handler is connected, so the initial selection does not call onSelect.
    button->set_active(value == selected);
    button->signal_toggled().connect([this, value = value, button] {
      // set_active emits toggled as well; this flag keeps changes made by the code from being
      // taken for taps.
      if (updating_) return;
      if (!button->get_active()) {  // a segment cannot be unselected by a second tap
        updating_ = true;
        button->set_active(selected_ == value);
        updating_ = false;
        return;
      }
      // The other segments are released before onSelect runs, so the callback already sees the new
      // value in selected().
      select(value);
      if (onSelect_) onSelect_(value);
    });
    pack_start(*button, Gtk::PACK_EXPAND_WIDGET);
    buttons_.emplace_back(value, button);
  }
}

// Does not call onSelect, so owners can use it to show their own state. A value that matches no
// segment leaves all of them unpressed.
void SegmentedButton::select(const std::string& value) {
  selected_ = value;
  updating_ = true;
  for (auto& [v, button] : buttons_) button->set_active(v == value);
  updating_ = false;
}

BadgeWithBeak::BadgeWithBeak(std::string text, Gdk::RGBA colour) : text_(std::move(text)), colour_(colour) {}

// Asks for a new size, not just a repaint, because the width follows the text.
void BadgeWithBeak::setText(std::string text) {
  text_ = std::move(text);
  queue_resize();
}

// Leaves 8 on each side of the text but never goes below 24: text 30 wide gives 46, text 5 wide
// gives 24.
void BadgeWithBeak::get_preferred_width_vfunc(int& minimum, int& natural) const {
  auto layout = const_cast<BadgeWithBeak*>(this)->create_pango_layout(text_);
  int w = 0, h = 0;
  layout->get_pixel_size(w, h);
  minimum = natural = std::max(w + 16, 24);
}

// Text 16 high gives 32: a pill of 24 and a beak of 8. on_draw takes the same 8 off again to find
// the pill.
void BadgeWithBeak::get_preferred_height_vfunc(int& minimum, int& natural) const {
  auto layout = const_cast<BadgeWithBeak*>(this)->create_pango_layout(text_);
  int w = 0, h = 0;
  layout->get_pixel_size(w, h);
  minimum = natural = h + 8 + 8;  // text, padding, beak
}

// The colour does not affect the size, so a repaint is enough.
void BadgeWithBeak::setColour(Gdk::RGBA colour) {
  colour_ = colour;
  queue_draw();
}

void paintBadgeWithBeak(const Cairo::RefPtr<Cairo::Context>& cr, const Glib::RefPtr<Pango::Layout>& text, double width,
                        double pill, double beakX, const Gdk::RGBA& colour) {
  // Half the height makes the ends fully round, up to 20: a pill 24 high gets radius 12, one 60
  // high gets 20 and straight sides.
  const double radius = std::min(20.0, pill / 2);
  cr->set_source_rgba(colour.get_red(), colour.get_green(), colour.get_blue(), colour.get_alpha());
  // Without this, cairo would join any current point to the first arc with a line.
  cr->begin_new_sub_path();
  // The corners run clockwise from the top right, since y grows downwards; cairo draws the
  // straight edges between the arcs.
  cr->arc(width - radius, radius, radius, -M_PI / 2, 0);
  cr->arc(width - radius, pill - radius, radius, 0, M_PI / 2);
  cr->arc(radius, pill - radius, radius, M_PI / 2, M_PI);
  cr->arc(radius, radius, radius, M_PI, 3 * M_PI / 2);
  cr->close_path();
  cr->fill();
  cr->move_to(beakX - 8, pill);  // the beak: 16 wide, 8 high
  cr->line_to(beakX + 8, pill);
  cr->line_to(beakX, pill + 8);
  cr->close_path();
  cr->fill();
  int w = 0, h = 0;
  text->get_pixel_size(w, h);
  cr->set_source_rgb(1, 1, 1);
  // Halving the space left over centres the text in the pill alone; the beak is not counted.
  cr->move_to((width - w) / 2, (pill - h) / 2);
  text->show_in_cairo_context(cr);
}

bool BadgeWithBeak::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double width = get_allocated_width();
  paintBadgeWithBeak(cr, create_pango_layout(text_), width, get_allocated_height() - 8.0, width / 2, colour_);
  return true;
}

// The returned box is managed, so the container it is added to owns it. Both colours go into the
// CSS as given and must be valid CSS colours. A width or height of -1 sets no minimum.
Gtk::EventBox* makeRoundedCornersContainer(Gtk::Widget& content, int radius, const std::string& colour,
                                           std::optional<std::string> borderColour, int width, int height) {
  auto* box = Gtk::manage(new Gtk::EventBox());
  auto css = Gtk::CssProvider::create();
  std::string rule = "* { background-color: " + colour + "; border-radius: " + std::to_string(radius) + "px;";
  if (borderColour) rule += " border: 1px solid " + *borderColour + ";";
  rule += " }";
  css->load_from_data(rule);
  // A provider added to one style context styles that widget only, so the content keeps its own
  // look despite the "*" selector.
  box->get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  box->set_size_request(width, height);
  box->add(content);
  return box;
}

void expandWidth(Gtk::Widget& content) {
  content.set_hexpand(true);
  content.set_halign(Gtk::ALIGN_FILL);
}

ScaffoldWithLoader::ScaffoldWithLoader(Gtk::Widget& content, const Observable<bool>& loading) {
  add(content);
  layer_.get_style_context()->add_class("loader-overlay");
  spinner_.set_size_request(48, 48);
  spinner_.set_halign(Gtk::ALIGN_CENTER);
  spinner_.set_valign(Gtk::ALIGN_CENTER);
  layer_.add(spinner_);
  layer_.set_no_show_all(true);
  // show_all stops at the hidden layer and does not reach the spinner, so it is shown here and
  // appears as soon as the layer does.
  spinner_.show();
  // The layer takes every click while it is shown.
  layer_.signal_button_press_event().connect([](GdkEventButton*) { return true; });
  add_overlay(layer_);
  subscription_ = loading.listen([this](const bool& busy) {
    if (busy) {
      layer_.show();
      spinner_.start();
    } else {
      // Stopped as well as hidden, so the animation does not run on unseen.
      spinner_.stop();
      layer_.hide();
    }
  });
}

LoaderWithStream::LoaderWithStream(const Observable<bool>& loading) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0) {
  spinner_.set_halign(Gtk::ALIGN_CENTER);
  spinner_.set_valign(Gtk::ALIGN_CENTER);
  spinner_.set_no_show_all(true);
  pack_start(spinner_, Gtk::PACK_EXPAND_WIDGET);
  subscription_ = loading.listen([this](const bool& busy) {
    spinner_.set_visible(busy);
    busy ? spinner_.start() : spinner_.stop();
  });
}

RichTextField::RichTextField(const std::string& hint, const std::string& prefixIconAsset, bool obscured,
                             std::function<void(bool)> obscureToggle, EyeNames eyeNames)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4),
      icon_(prefixIconAsset, 20, 20),
      obscured_(obscured),
      obscureToggle_(std::move(obscureToggle)),
      eyeNames_(std::move(eyeNames)) {
  field_.get_style_context()->add_class("rich-text-field");
  icon_.set_margin_start(20);
  icon_.set_margin_end(12);
  field_.pack_start(icon_, Gtk::PACK_SHRINK);
  entry_.set_placeholder_text(hint);
  entry_.get_accessible()->set_name(hint);
  entry_.set_has_frame(false);
  entry_.set_visibility(!obscured);
  field_.pack_start(entry_, Gtk::PACK_EXPAND_WIDGET);
  if (obscureToggle_) {
    eye_.set_relief(Gtk::RELIEF_NONE);
    // Only asks for the opposite state. The field changes when the owner answers with setObscured,
    // so obscured_ stays in step with the owner.
    eye_.signal_clicked().connect([this] { obscureToggle_(!obscured_); });
    field_.pack_start(eye_, Gtk::PACK_SHRINK);
  }
  pack_start(field_, Gtk::PACK_SHRINK);
  error_.get_style_context()->add_class("field-error");
  error_.set_xalign(0.0f);
  error_.set_margin_start(20);
  error_.set_no_show_all(true);
  pack_start(error_, Gtk::PACK_SHRINK);
  // Runs last to give the eye its first image and name, which the code above leaves unset.
  setObscured(obscured);
}

// Visibility follows whether there is a value, not its length: nullopt hides the line, while an
// empty string shows it blank.
void RichTextField::setError(const std::optional<std::string>& error) {
  error_.set_text(error.value_or(""));
  error_.set_visible(error.has_value());
}

void RichTextField::setObscured(bool obscured) {
  obscured_ = obscured;
  entry_.set_visibility(!obscured);
  if (obscureToggle_) {
    // Open eye while the text is hidden, crossed eye while it shows.
    eye_.set_image(
        *Gtk::manage(new SvgImage(obscured ? "assets/images/ic_eye.svg" : "assets/images/ic_eye_off.svg", 20, 20)));
    eye_.set_always_show_image(true);
    // The name tells what a press will do, so hidden text gets the "show" name.
    const auto& name = obscured ? eyeNames_.show : eyeNames_.hide;
    eye_.set_tooltip_text(name);
    eye_.get_accessible()->set_name(name);
  }
}

}  // namespace quilo
