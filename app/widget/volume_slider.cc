/*
 * Draws the slider by hand and turns pointer and key events into moves of a model that knows
 * nothing of widgets. After a move, changed refreshes the accessible description and queues a
 * redraw, and drawing reads the position back from the model. geometry gives the vertical layout
 * to the size requests, the drawing and the hit test alike, so these agree. The owner's callback
 * runs on a button or key release, once the model holds its final position.
 */
#include "widget/volume_slider.h"

#include <algorithm>
#include <cmath>

#include "style/app_colors.h"
#include "widget/controls.h"
#include "widget/svg_image.h"

namespace quilo {

namespace {
constexpr double kHandle = 48;
constexpr double kBadgeGap = 8;
constexpr double kAboveTrack = 45;
constexpr double kBelowTrack = 24;
constexpr double kPictureAspect = 28.0 / 320.0;  // the picture's own height to width

const AppColor& levelColour(VolumeSliderModel::Level level) {
  switch (level) {
    case VolumeSliderModel::Level::low: return AppColors::soundLow;
    case VolumeSliderModel::Level::medium: return AppColors::soundMedium;
    case VolumeSliderModel::Level::high: break;
  }
  return AppColors::soundHigh;
}
}  // namespace

// A boundary belongs to the upper level: 0.33 is already medium and 0.66 already high.
VolumeSliderModel::Level VolumeSliderModel::levelAt(double position) {
  if (position < 0.33) return Level::low;
  if (position < 0.66) return Level::medium;
  return Level::high;
}

VolumeSliderModel::VolumeSliderModel(int value) : position_(std::clamp(value / 100.0, 0.0, 1.0)) {}

int VolumeSliderModel::value() const {
  // Cut to an integer, but not below what was given: 0.29 × 100 is 28.999… in floating point,
  // and a handle that was only touched must not lower the value.
  return static_cast<int>(std::floor(position_ * 100 + 1e-9));
}

void VolumeSliderModel::startDrag(double trackWidth) {
  // The start offset stays fixed for the whole drag, so rounding and clamping in one move do not
  // carry over into the next.
  startOffset_ = handleOffset(trackWidth);
  dragging_ = true;
}

void VolumeSliderModel::dragTo(double travelled, double trackWidth) {
  // A track without width would mean dividing by zero, so the position is left as it was.
  if (!dragging_ || trackWidth <= 0) return;
  // On a track of 252, a drag begun at 0.5 starts from offset 126; travelling 63 to the right
  // gives 189 / 252 = 0.75.
  position_ = std::clamp((startOffset_ + travelled) / trackWidth, 0.0, 1.0);
}

int VolumeSliderModel::endDrag() {
  dragging_ = false;
  return value();
}

// Steps from the whole value, not the exact position: at 0.456 the value is 45, so a step of 1
// lands on 0.46. Steps past either end stop there.
void VolumeSliderModel::step(int delta) { position_ = std::clamp((value() + delta) / 100.0, 0.0, 1.0); }

VolumeSlider::VolumeSlider(int value, std::function<void(int)> onChanged, std::array<std::string, 3> levelTexts,
                           const std::string& accessibleName)
    : model_(value), onChanged_(std::move(onChanged)), levelTexts_(std::move(levelTexts)) {
  get_style_context()->add_class("volume-slider");
  // A drawing area takes no keyboard focus by default, and without it the key handlers would not
  // be reached.
  set_can_focus(true);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK | Gdk::KEY_PRESS_MASK |
             Gdk::KEY_RELEASE_MASK);
  if (auto accessible = get_accessible()) {
    accessible->set_name(accessibleName);
    accessible->set_role(Atk::ROLE_SLIDER);
  }
  changed();
}

// The level serves as the index, so the order of the enumerators must match the order of the
// texts.
const std::string& VolumeSlider::levelText() const { return levelTexts_[static_cast<std::size_t>(model_.level())]; }

// To be called after each change of the model. It does not notify the owner; the release handlers
// do that.
void VolumeSlider::changed() {
  if (auto accessible = get_accessible()) {
    accessible->set_description(std::to_string(model_.value()) + " (" + levelText() + ")");
  }
  queue_draw();
}

// The picture keeps its aspect ratio over the full width; the knob sits on its middle, with the
// badge above it. What does not fit above the picture pushes everything down.
VolumeSlider::Geometry VolumeSlider::geometry(double width) const {
  Geometry g;
  g.picture = width * kPictureAspect;
  const double badgeRoom = badgeHeight() + 8 + kBadgeGap;  // pill, beak, gap
  const double knobTop = kAboveTrack + g.picture / 2 - kHandle / 2;
  // At width 320 the picture is 28 high and the knob would start at 45 + 14 - 24 = 35. A text 25
  // high needs 25 + 8 + 8 + 8 = 49 above the knob, so everything moves down by 14 and the total
  // height is 59 + 28 + 24 = 111.
  const double shift = std::max(0.0, badgeRoom - knobTop);
  g.pictureTop = kAboveTrack + shift;
  g.knobTop = knobTop + shift;
  g.height = g.pictureTop + g.picture + kBelowTrack;
  return g;
}

Glib::RefPtr<Pango::Layout> VolumeSlider::badgeLayout() const {
  auto layout = const_cast<VolumeSlider*>(this)->create_pango_layout(levelText());
  Pango::FontDescription font = get_style_context()->get_font();
  // An absolute size is in device units, so the badge text does not grow with the font resolution
  // setting.
  font.set_absolute_size(18 * PANGO_SCALE);
  font.set_weight(Pango::WEIGHT_MEDIUM);
  layout->set_font_description(font);
  return layout;
}

double VolumeSlider::badgeHeight() const {
  int textWidth = 0, textHeight = 0;
  badgeLayout()->get_pixel_size(textWidth, textHeight);
  // The padding of 8 must stay equal to the one on_draw adds for the pill, or the room reserved by
  // geometry no longer fits the badge.
  return textHeight + 8.0;
}

Gtk::SizeRequestMode VolumeSlider::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void VolumeSlider::get_preferred_height_vfunc(int& minimum, int& natural) const {
  // With no width given, the answer is for 320, the natural width requested below.
  minimum = natural = static_cast<int>(std::ceil(geometry(320).height));
}

void VolumeSlider::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(std::ceil(geometry(width).height));
}

void VolumeSlider::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // 68 + 48 = 116, which still leaves a track of 48 for the handle to move on.
  minimum = static_cast<int>(VolumeSliderModel::kTrackInset + kHandle);
  natural = 320;
}

bool VolumeSlider::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double width = get_allocated_width();
  const Geometry g = geometry(width);
  cr->save();
  // render draws from the origin, so the origin is moved to each picture's corner and restored
  // afterwards.
  cr->translate(0, g.pictureTop);
  SvgImage::render(cr, "assets/images/volume_slider_bg.svg", width, g.picture, std::nullopt, SvgFit::fill);
  cr->restore();

  const double left = model_.handleOffset(track());
  cr->save();
  cr->translate(left, g.knobTop);
  SvgImage::render(cr, "assets/images/ic_slider_handle.svg", kHandle, kHandle);
  cr->restore();

  auto layout = badgeLayout();
  int textWidth = 0, textHeight = 0;
  layout->get_pixel_size(textWidth, textHeight);
  const double badgeWidth = std::max(textWidth + 16.0, 24.0);
  const double pill = textHeight + 8.0;
  // Centres the badge over the handle but keeps it inside the widget. The inner max keeps the
  // upper bound from falling below 0 when the badge is wider than the widget, since std::clamp
  // requires ordered bounds.
  const double badgeLeft = std::clamp(left + kHandle / 2 - badgeWidth / 2, 0.0, std::max(0.0, width - badgeWidth));
  cr->save();
  cr->translate(badgeLeft, g.knobTop - kBadgeGap - 8 - pill);
  // The handle's centre is passed relative to the badge's left edge. With the handle at the far
  // left and a badge 80 wide, the badge is held at 0 instead of -16 and the centre is passed as
  // 24.
  paintBadgeWithBeak(cr, layout, badgeWidth, pill, left + kHandle / 2 - badgeLeft, levelColour(model_.level()).rgba());
  cr->restore();

  if (has_focus()) get_style_context()->render_focus(cr, left - 2, g.knobTop - 2, kHandle + 4, kHandle + 4);
  return true;
}

bool VolumeSlider::on_button_press_event(GdkEventButton* event) {
  if (event->button != 1) return false;
  // The horizontal test uses the handle's width, not the badge's, and the vertical one only
  // rejects presses below the knob.
  const double left = model_.handleOffset(track());
  // Only the handle (knob and the badge above it) starts a drag.
  if (event->x < left || event->x > left + kHandle || event->y > geometry(get_allocated_width()).knobTop + kHandle)
    return false;
  grab_focus();
  pressX_ = event->x;
  model_.startDrag(track());
  return true;
}

bool VolumeSlider::on_motion_notify_event(GdkEventMotion* event) {
  if (!model_.dragging()) return false;
  model_.dragTo(event->x - pressX_, track());
  changed();
  return true;
}

bool VolumeSlider::on_button_release_event(GdkEventButton* event) {
  if (event->button != 1 || !model_.dragging()) return false;
  // The release point is applied before endDrag, because dragTo ignores moves once the drag is
  // over.
  model_.dragTo(event->x - pressX_, track());
  const int value = model_.endDrag();
  changed();
  if (onChanged_) onChanged_(value);
  return true;
}

bool VolumeSlider::on_key_press_event(GdkEventKey* event) {
  int delta = 0;
  switch (event->keyval) {
    case GDK_KEY_Left:
    case GDK_KEY_Down:
    case GDK_KEY_KP_Left:
    case GDK_KEY_KP_Down: delta = -1; break;
    case GDK_KEY_Right:
    case GDK_KEY_Up:
    case GDK_KEY_KP_Right:
    case GDK_KEY_KP_Up: delta = 1; break;
    case GDK_KEY_Page_Down: delta = -10; break;
    case GDK_KEY_Page_Up: delta = 10; break;
    // A step of 100 in either direction reaches the end from any value, because step clamps.
    case GDK_KEY_Home: delta = -100; break;
    case GDK_KEY_End: delta = 100; break;
    default: return Gtk::DrawingArea::on_key_press_event(event);
  }
  model_.step(delta);
  // Marks that the coming key release has a value to send.
  keyMoved_ = true;
  changed();
  return true;
}

bool VolumeSlider::on_key_release_event(GdkEventKey* event) {
  if (!keyMoved_) return Gtk::DrawingArea::on_key_release_event(event);
  keyMoved_ = false;  // a held key repeats presses; its release sends once
  if (onChanged_) onChanged_(model_.value());
  return true;
}

}  // namespace quilo
