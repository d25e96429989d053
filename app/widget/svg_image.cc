/*
 * Parses SVG assets once with librsvg and draws them, either straight onto a Cairo context through
 * render() or as a widget. The widget paints from a surface cached in rendered_, which on_draw()
 * rebuilds when the size or scale differs or after invalidate(). Both paths go through
 * drawDocument(), which applies the tint and passes the fit on to SvgDocument. A document that
 * failed to load is a null pointer, so callers test for that before drawing or measuring.
 */
#include "widget/svg_image.h"

#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "base/gobject_ptr.h"
#include "style/assets.h"

namespace quilo {

// A parsed SVG. Parsed once per asset and kept for the run: the bundle's images are few and
// small, and the same icons appear on many screens.
class SvgDocument {
 public:
  static std::shared_ptr<SvgDocument> get(std::string_view assetPath) {
    static std::map<std::string, std::shared_ptr<SvgDocument>, std::less<>> cache;
    if (auto it = cache.find(assetPath); it != cache.end()) return it->second;
    std::shared_ptr<SvgDocument> doc = load(assetPath);
    cache.emplace(std::string(assetPath), doc);  // a failure is remembered too: warned once
    return doc;
  }

  SvgSize size() const { return size_; }

  void draw(cairo_t* cr, double width, double height, SvgFit fit) const {
    if (width <= 0 || height <= 0) return;
    RsvgRectangle viewport{0, 0, width, height};
    cairo_save(cr);
    if (fit == SvgFit::fill) {
      // librsvg keeps the aspect ratio within a viewport, so stretching is done on the context: a
      // 100 x 20 image in 300 x 14 is scaled by 3 and 0.7.
      cairo_scale(cr, width / size_.width, height / size_.height);
      viewport = {0, 0, size_.width, size_.height};
    } else {
      // A 24 x 12 image in 48 x 48 gets scale 2, becomes 48 x 24 and starts 12 below the top.
      const double scale = std::min(width / size_.width, height / size_.height);
      viewport.width = size_.width * scale;
      viewport.height = size_.height * scale;
      viewport.x = (width - viewport.width) / 2;
      viewport.y = (height - viewport.height) / 2;
    }
    GError* raw = nullptr;
    const bool drawn = rsvg_handle_render_document(handle_.get(), cr, &viewport, &raw);
    GErrorPtr error(raw);
    if (!drawn) g_warning("SvgImage: cannot draw: %s", error ? error->message : "?");
    cairo_restore(cr);
  }

 private:
  SvgDocument(GObjectPtr<RsvgHandle> handle, SvgSize size) : handle_(std::move(handle)), size_(size) {}

  static std::shared_ptr<SvgDocument> load(std::string_view assetPath) {
    Glib::RefPtr<const Glib::Bytes> bytes = assetBytes(assetPath);
    if (!bytes) {
      g_warning("SvgImage: no asset %.*s", static_cast<int>(assetPath.size()), assetPath.data());
      return nullptr;
    }
    gsize length = 0;
    const auto* data = static_cast<const guint8*>(bytes->get_data(length));
    GError* raw = nullptr;
    GObjectPtr<RsvgHandle> owned(rsvg_handle_new_from_data(data, length, &raw));
    GErrorPtr error(raw);
    if (!owned) {
      g_warning("SvgImage: %.*s does not parse: %s", static_cast<int>(assetPath.size()), assetPath.data(),
                error ? error->message : "?");
      return nullptr;
    }
    RsvgHandle* handle = owned.get();
    SvgSize size;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &size.width, &size.height)) {
      // No absolute width and height: the viewBox gives the proportions.
      gboolean hasViewBox = FALSE;
      RsvgRectangle viewBox{};
      rsvg_handle_get_intrinsic_dimensions(handle, nullptr, nullptr, nullptr, nullptr, &hasViewBox, &viewBox);
      size = hasViewBox ? SvgSize{viewBox.width, viewBox.height} : SvgSize{};
    }
    // Written as a negated test so that NaN is refused too. Drawing and the height-for-width
    // request divide by these sizes and rely on both being above zero.
    if (!(size.width > 0 && size.height > 0)) {
      g_warning("SvgImage: %.*s has no size", static_cast<int>(assetPath.size()), assetPath.data());
      return nullptr;
    }
    return std::shared_ptr<SvgDocument>(new SvgDocument(std::move(owned), size));
  }

  GObjectPtr<RsvgHandle> handle_;
  SvgSize size_;
};

namespace {

// Arrows that point along the line of text (back, next): mirrored where text runs right to left.
bool pointsAlongTheLine(std::string_view asset) {
  return asset == "assets/images/ic_arrow_back.svg" || asset == "assets/images/ic_arrow_right.svg";
}

// With a tint only the drawing's opacity counts and its own colours are lost: a half-transparent
// pixel takes the tint at half strength.
void drawDocument(const Cairo::RefPtr<Cairo::Context>& cr, const SvgDocument& doc, double width, double height,
                  const std::optional<Gdk::RGBA>& tint, SvgFit fit) {
  if (!tint) {
    doc.draw(cr->cobj(), width, height, fit);
    return;
  }
  // Draw into a group and use it as the mask of a flat colour.
  cr->save();
  cr->push_group();
  doc.draw(cr->cobj(), width, height, fit);
  // Owned from cairo_pop_group itself: cairomm 1.14's pop_group() takes a second reference and
  // leaks the group with its pixels on every draw.
  const Cairo::RefPtr<Cairo::Pattern> shape(new Cairo::Pattern(cairo_pop_group(cr->cobj()), true));
  cr->set_source_rgba(tint->get_red(), tint->get_green(), tint->get_blue(), tint->get_alpha());
  cr->mask(shape);
  cr->restore();
}

// Aspect arithmetic can land a hair above a whole number: 20.0000003 stays 20, but 20.2 becomes
// 21.
int roundUp(double v) { return static_cast<int>(std::ceil(v - 1e-6)); }

}  // namespace

SvgImage::SvgImage() { set_has_window(false); }

SvgImage::SvgImage(std::string_view assetPath, int naturalWidth, int naturalHeight) : SvgImage() {
  naturalWidth_ = naturalWidth;
  naturalHeight_ = naturalHeight;
  setAsset(assetPath);
}

SvgImage::~SvgImage() = default;

void SvgImage::setAsset(std::string_view assetPath) {
  if (assetPath == asset_ && (document_ || assetPath.empty())) return;
  asset_ = std::string(assetPath);
  document_ = asset_.empty() ? nullptr : SvgDocument::get(asset_);
  invalidate();
  queue_resize();
}

void SvgImage::setTint(const std::optional<Gdk::RGBA>& tint) {
  tint_ = tint;
  invalidate();
  queue_draw();
}

void SvgImage::setFit(SvgFit fit) {
  fit_ = fit;
  invalidate();
  queue_draw();
}

void SvgImage::setNaturalSize(int width, int height) {
  naturalWidth_ = width;
  naturalHeight_ = height;
  queue_resize();
}

void SvgImage::setHeightFollowsWidth(bool follows) {
  heightFollowsWidth_ = follows;
  queue_resize();
}

SvgSize SvgImage::intrinsicSize(std::string_view assetPath) {
  auto doc = SvgDocument::get(assetPath);
  return doc ? doc->size() : SvgSize{};
}

// Draws the vectors anew on each call and keeps no pixels; only the parsed document is shared with
// the widgets.
bool SvgImage::render(const Cairo::RefPtr<Cairo::Context>& cr, std::string_view assetPath, double width, double height,
                      const std::optional<Gdk::RGBA>& tint, SvgFit fit) {
  auto doc = SvgDocument::get(assetPath);
  if (!doc) return false;
  drawDocument(cr, *doc, width, height, tint, fit);
  return true;
}

// For an image of 40 x 20 the aspect is 0.5: a width of 100 alone gives 100 x 50, a height of 10
// alone gives 20 x 10. When nothing is loaded the aspect is 1, so one given side yields a square.
SvgSize SvgImage::naturalSize() const {
  const SvgSize own = document_ ? document_->size() : SvgSize{};
  const double aspect = own.width > 0 ? own.height / own.width : 1.0;
  if (naturalWidth_ >= 0 && naturalHeight_ >= 0) return {double(naturalWidth_), double(naturalHeight_)};
  if (naturalWidth_ >= 0) return {double(naturalWidth_), naturalWidth_ * aspect};
  if (naturalHeight_ >= 0) return {aspect > 0 ? naturalHeight_ / aspect : 0, double(naturalHeight_)};
  return own;
}

// A fixed height wins over following the width; the same condition is repeated in the width and
// height requests and must stay in step.
Gtk::SizeRequestMode SvgImage::get_request_mode_vfunc() const {
  return heightFollowsWidth_ && naturalHeight_ < 0 ? Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH
                                                   : Gtk::SIZE_REQUEST_CONSTANT_SIZE;
}

void SvgImage::get_preferred_width_vfunc(int& minimum, int& natural) const {
  natural = roundUp(naturalSize().width);
  // A picture whose height follows its width takes any width it is given.
  minimum = heightFollowsWidth_ && naturalHeight_ < 0 ? 0 : natural;
}

void SvgImage::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = roundUp(naturalSize().height);
}

void SvgImage::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  if (!heightFollowsWidth_ || naturalHeight_ >= 0 || !document_) {
    get_preferred_height_vfunc(minimum, natural);
    return;
  }
  const SvgSize own = document_->size();
  // The width offered decides, not naturalWidth_: 300 for a 40 x 20 image asks for a height of
  // 150.
  minimum = natural = roundUp(width * own.height / own.width);
}

void SvgImage::get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const {
  // The width never depends on the height, so the argument is ignored.
  get_preferred_width_vfunc(minimum, natural);
}

// on_draw() compares only size and scale, so a change of asset, tint or fit has to drop the
// surface here.
void SvgImage::invalidate() { rendered_ = {}; }

bool SvgImage::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (!document_) return false;
  const int width = get_allocated_width(), height = get_allocated_height(), scale = get_scale_factor();
  if (width <= 0 || height <= 0) return false;
  if (!rendered_.surface || rendered_.width != width || rendered_.height != height || rendered_.scale != scale) {
    // Rendered at the screen's pixel density, so it stays as crisp as drawing the vectors directly.
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width * scale, height * scale);
    cairo_surface_set_device_scale(surface->cobj(), scale, scale);
    drawDocument(Cairo::Context::create(surface), *document_, width, height, tint_, fit_);
    rendered_ = {surface, width, height, scale};
  }
  // Mirroring happens while painting, so the cached surface stays valid for both directions. x
  // becomes width - x, and without the translation the image would land left of the widget.
  if (get_direction() == Gtk::TEXT_DIR_RTL && pointsAlongTheLine(asset_)) {
    cr->translate(width, 0);
    cr->scale(-1, 1);
  }
  cr->set_source(rendered_.surface, 0, 0);
  cr->paint();
  return false;
}

void SvgImage::on_direction_changed(Gtk::TextDirection previous) {
  Gtk::DrawingArea::on_direction_changed(previous);
  queue_draw();
}

}  // namespace quilo
