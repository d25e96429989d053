// An SVG asset drawn as vectors at whatever size the layout gives it (crisp at any scale and on
// HiDPI screens), keeping its aspect ratio, optionally tinted with one colour.
#pragma once

#include <cairomm/context.h>
#include <gdkmm/rgba.h>
#include <gtkmm/drawingarea.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quilo {

class SvgDocument;

enum class SvgFit {
  contain,  // as large as fits, aspect ratio kept, centred
  fill,     // stretched to the whole area
};

struct SvgSize {
  double width = 0;
  double height = 0;
};

class SvgImage : public Gtk::DrawingArea {
 public:
  SvgImage();
  // `naturalWidth`/`naturalHeight`: see setNaturalSize.
  explicit SvgImage(std::string_view assetPath, int naturalWidth = -1, int naturalHeight = -1);
  ~SvgImage() override;

  // An asset path such as "assets/images/ic_edit.svg"; a missing or broken asset draws nothing.
  void setAsset(std::string_view assetPath);
  const std::string& asset() const { return asset_; }
  bool isLoaded() const { return document_ != nullptr; }

  // Paints every visible pixel of the image in this colour (for single-colour icons); the image's
  // own alpha is kept.
  void setTint(const std::optional<Gdk::RGBA>& tint);
  const std::optional<Gdk::RGBA>& tint() const { return tint_; }

  void setFit(SvgFit fit);

  // The size the widget asks for. -1 on one side derives that side from the other through the
  // image's aspect ratio; -1 on both asks for the image's own size.
  void setNaturalSize(int width, int height);

  // When set, the image takes any width it is given and asks for the height that keeps its
  // aspect ratio (a picture stretched over the full width); a fixed natural height still wins.
  void setHeightFollowsWidth(bool follows);

  // The asset's own size in pixels; 0x0 when it does not load.
  static SvgSize intrinsicSize(std::string_view assetPath);

  // Draws the asset into the rectangle (0, 0, width, height) of `cr`, as the widget does. For
  // off-screen use (tests, pictures); main thread only. False when the asset does not load.
  static bool render(const Cairo::RefPtr<Cairo::Context>& cr, std::string_view assetPath, double width, double height,
                     const std::optional<Gdk::RGBA>& tint = std::nullopt, SvgFit fit = SvgFit::contain);

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_direction_changed(Gtk::TextDirection previous) override;

 private:
  SvgSize naturalSize() const;
  // Drops the rendered picture: the next draw renders the document again.
  void invalidate();

  // What the last draw rendered, reused while nothing it depends on changes: a video underneath
  // redraws the icons over it on every frame.
  struct Rendered {
    Cairo::RefPtr<Cairo::ImageSurface> surface;
    int width = 0, height = 0, scale = 0;
  };

  std::string asset_;
  std::shared_ptr<SvgDocument> document_;
  std::optional<Gdk::RGBA> tint_;
  SvgFit fit_ = SvgFit::contain;
  int naturalWidth_ = -1;
  int naturalHeight_ = -1;
  bool heightFollowsWidth_ = false;
  Rendered rendered_;
};

}  // namespace quilo
