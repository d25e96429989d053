// Shared controls of the screens. Sizes are design sizes; the theme scales them with the window.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/observable.h"
#include "widget/svg_image.h"

namespace quilo {

// A white card 50 high with radius 16: icon, title, optional value, optional arrow.
class SettingsMenuItem : public Gtk::Button {
 public:
  SettingsMenuItem(const std::string& iconAsset, const std::string& title, std::optional<std::string> value,
                   bool showArrow, std::function<void()> action);
  void setValue(const std::string& value);

 private:
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 0};
  SvgImage icon_;
  Gtk::Label title_;
  Gtk::Label value_;
  std::optional<SvgImage> arrow_;
};

// A row of equal-width segments; the selected one is white.
class SegmentedButton : public Gtk::Box {
 public:
  SegmentedButton(std::vector<std::pair<std::string, std::string>> segments, const std::string& selected,
                  std::function<void(const std::string&)> onSelect);
  void select(const std::string& value);
  const std::string& selected() const { return selected_; }

 private:
  std::vector<std::pair<std::string, Gtk::ToggleButton*>> buttons_;
  std::string selected_;
  std::function<void(const std::string&)> onSelect_;
  bool updating_ = false;
};

// Paints a badge at the origin: a pill `width` by `pillHeight` in the colour with the laid-out
// text centred in white, and under it a beak 16 wide and 8 high whose tip is at `beakX`.
void paintBadgeWithBeak(const Cairo::RefPtr<Cairo::Context>& cr, const Glib::RefPtr<Pango::Layout>& text, double width,
                        double pillHeight, double beakX, const Gdk::RGBA& colour);

// A pill with the text and a downward beak under it, in one colour.
class BadgeWithBeak : public Gtk::DrawingArea {
 public:
  BadgeWithBeak(std::string text, Gdk::RGBA colour);
  void setText(std::string text);
  void setColour(Gdk::RGBA colour);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;

 private:
  std::string text_;
  Gdk::RGBA colour_;
};

// A box of one colour with rounded corners and an optional one-pixel border.
Gtk::EventBox* makeRoundedCornersContainer(Gtk::Widget& content, int radius, const std::string& colour,
                                           std::optional<std::string> borderColour = std::nullopt, int width = -1,
                                           int height = -1);

// Stretches the content to the full available width.
void expandWidth(Gtk::Widget& content);

// The content, covered by a translucent layer with a progress indicator while `loading` holds true.
class ScaffoldWithLoader : public Gtk::Overlay {
 public:
  ScaffoldWithLoader(Gtk::Widget& content, const Observable<bool>& loading);

 private:
  Gtk::EventBox layer_;
  Gtk::Spinner spinner_;
  Subscription subscription_;
};

// A centred progress indicator while `loading` holds true.
class LoaderWithStream : public Gtk::Box {
 public:
  explicit LoaderWithStream(const Observable<bool>& loading);

 private:
  Gtk::Spinner spinner_;
  Subscription subscription_;
};

// Rebuilds `builder` with the latest value of `source`, or `initialValue` until it has one; with
// neither it shows nothing and does not call the builder.
template <typename T>
class NonNullStreamBuilder : public Gtk::Box {
 public:
  NonNullStreamBuilder(const Observable<T>& source, std::function<Gtk::Widget*(const T&)> builder,
                       std::optional<T> initialValue = std::nullopt)
      : builder_(std::move(builder)) {
    if (!source.hasValue() && initialValue) rebuild(*initialValue);
    subscription_ = source.listen([this](const T& value) { rebuild(value); });
  }

 private:
  void rebuild(const T& value) {
    for (auto* child : get_children()) remove(*child);
    if (auto* widget = builder_(value)) {
      pack_start(*Gtk::manage(widget), Gtk::PACK_EXPAND_WIDGET);
      widget->show_all();
    }
  }
  std::function<Gtk::Widget*(const T&)> builder_;
  Subscription subscription_;
};

// A filled white text field with round ends, a prefix icon, a hint, an error text under it and,
// for passwords, an eye that shows or hides the text.
class RichTextField : public Gtk::Box {
 public:
  // What the eye says it does, for assistive technology.
  struct EyeNames {
    std::string show;
    std::string hide;
  };
  RichTextField(const std::string& hint, const std::string& prefixIconAsset, bool obscured,
                std::function<void(bool)> obscureToggle = {}, EyeNames eyeNames = {});
  Gtk::Entry& entry() { return entry_; }
  void setError(const std::optional<std::string>& error);
  // The error shown under the field, empty when there is none.
  std::string errorText() const { return error_.get_visible() ? std::string(error_.get_text()) : std::string(); }
  void setObscured(bool obscured);

 private:
  Gtk::Box field_{Gtk::ORIENTATION_HORIZONTAL, 0};
  SvgImage icon_;
  Gtk::Entry entry_;
  Gtk::Button eye_;
  Gtk::Label error_;
  bool obscured_;
  std::function<void(bool)> obscureToggle_;
  EyeNames eyeNames_;
};

}  // namespace quilo
