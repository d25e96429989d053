// A threshold slider from 0 to 100 over a quiet-to-loud picture: a handle with a badge naming
// the third it stands in (low, medium, high). The value goes to the owner once, when the user
// lets go of the handle (or of an arrow key), not on every move.
#pragma once

#include <gtkmm.h>

#include <array>
#include <functional>
#include <string>

namespace quilo {

// The slider's state without widgets: the handle's relative position 0..1.
class VolumeSliderModel {
 public:
  enum class Level { low, medium, high };

  static constexpr double kTrackInset = 68;  // the handle's room at the right end
  static double trackWidth(double width) { return std::max(0.0, width - kTrackInset); }
  // Thirds of the range, with the boundaries at 0.33 and 0.66.
  static Level levelAt(double position);

  explicit VolumeSliderModel(int value);

  double position() const { return position_; }
  Level level() const { return levelAt(position_); }
  // The handle's left edge in a track of that width.
  double handleOffset(double trackWidth) const { return position_ * trackWidth; }
  // The integer the owner receives for the current position.
  int value() const;

  // Dragging: the offset at the start is remembered; each move places the handle at that offset
  // plus how far the pointer has travelled since, so the handle stays under the pointer.
  void startDrag(double trackWidth);
  void dragTo(double travelled, double trackWidth);
  bool dragging() const { return dragging_; }
  // Ends the drag; the value to send.
  int endDrag();

  // Moves by whole values (keyboard).
  void step(int delta);

 private:
  double position_;
  double startOffset_ = 0;
  bool dragging_ = false;
};

class VolumeSlider : public Gtk::DrawingArea {
 public:
  // `levelTexts`: the badge's texts for low, medium and high.
  VolumeSlider(int value, std::function<void(int)> onChanged, std::array<std::string, 3> levelTexts,
               const std::string& accessibleName);

  const VolumeSliderModel& model() const { return model_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_motion_notify_event(GdkEventMotion* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_key_press_event(GdkEventKey* event) override;
  bool on_key_release_event(GdkEventKey* event) override;

 private:
  struct Geometry {
    double picture = 0;  // the background picture's height
    double pictureTop = 0;
    double knobTop = 0;
    double height = 0;
  };
  Geometry geometry(double width) const;
  Glib::RefPtr<Pango::Layout> badgeLayout() const;
  double badgeHeight() const;
  double track() const { return VolumeSliderModel::trackWidth(get_allocated_width()); }
  void changed();
  const std::string& levelText() const;

  VolumeSliderModel model_;
  std::function<void(int)> onChanged_;
  std::array<std::string, 3> levelTexts_;
  double pressX_ = 0;
  bool keyMoved_ = false;
};

}  // namespace quilo
