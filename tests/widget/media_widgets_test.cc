// SvgImage and LottieAnimation: drawing off-screen, then as widgets in a real window (Display
// suites, under Xvfb).
#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/offscreenwindow.h>
#include <gtkmm/switch.h>

#include <cstdint>
#include <cstring>

#include "style/app_colors.h"
#include "widget/display_test.h"
#include "widget/lottie_animation.h"
#include "widget/svg_image.h"

namespace quilo {
namespace {

using test::DisplayTest;
using test::near;
using test::pixelAt;
using test::Rgb;

// Bounds of the pixels that are not fully transparent; empty (x1 < x0) when there are none.
struct Bounds {
  // The start values lie outside every surface, so the first visible pixel replaces all four: a
  // lone pixel at (5, 7) gives x0 = x1 = 5 and y0 = y1 = 7. Both ends are inclusive.
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  // Looking at x is enough, since the four bounds are updated together.
  bool empty() const { return x1 < x0; }
};

Bounds visibleBounds(const Cairo::RefPtr<Cairo::ImageSurface>& surface) {
  // Cairo may still hold pending drawing; it must be flushed before the pixels are read directly.
  surface->flush();
  Bounds b;
  for (int y = 0; y < surface->get_height(); ++y) {
    // The stride is in bytes and may be more than 4 * width, so the row is found on the byte
    // pointer before the cast. In ARGB32 a pixel is one native-endian 32-bit word with alpha in
    // the top 8 bits.
    const auto* row = reinterpret_cast<const std::uint32_t*>(surface->get_data() + y * surface->get_stride());
    for (int x = 0; x < surface->get_width(); ++x) {
      if (!(row[x] >> 24)) continue;
      b.x0 = std::min(b.x0, x);
      b.y0 = std::min(b.y0, y);
      b.x1 = std::max(b.x1, x);
      b.y1 = std::max(b.y1, y);
    }
  }
  return b;
}

// Draws an asset on a new surface, which starts fully transparent, so what visibleBounds finds
// comes from the asset. A failed render is reported here, but the surface is still returned.
Cairo::RefPtr<Cairo::ImageSurface> renderSvg(const char* asset, int width, int height,
                                             const std::optional<Gdk::RGBA>& tint = std::nullopt,
                                             SvgFit fit = SvgFit::contain) {
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width, height);
  EXPECT_TRUE(SvgImage::render(Cairo::Context::create(surface), asset, width, height, tint, fit));
  return surface;
}

TEST(SvgImage, ContainKeepsAspectRatioAndCentresFillStretches) {
  // The store badge is 160x52: in a 160x160 square it is centred vertically.
  const Bounds contained = visibleBounds(renderSvg("assets/images/logo_appstore.svg", 160, 160));
  // ASSERT, because the start values of empty bounds would make the checks below meaningless. At
  // scale 1 the badge leaves (160 - 52) / 2 = 54 rows above and below and covers rows 54 to 105;
  // the limits leave a little room for soft edges.
  ASSERT_FALSE(contained.empty());
  EXPECT_GE(contained.y0, 52);
  EXPECT_LE(contained.y1, 108);
  EXPECT_LE(contained.x0, 2);
  EXPECT_GE(contained.x1, 157);

  const Bounds filled =
      visibleBounds(renderSvg("assets/images/logo_appstore.svg", 160, 160, std::nullopt, SvgFit::fill));
  // Stretched from 52 to 160 rows, the badge must now come close to the top and bottom edges.
  EXPECT_LE(filled.y0, 4);
  EXPECT_GE(filled.y1, 155);
}

TEST(SvgImage, TintRecoloursEveryVisiblePixelAndKeepsTheShape) {
  const auto plain = renderSvg("assets/images/close_button.svg", 48, 48);
  Gdk::RGBA white;
  white.set_rgba(1, 1, 1, 1);
  const auto tinted = renderSvg("assets/images/close_button.svg", 48, 48, white);
  plain->flush();
  tinted->flush();
  int visible = 0;
  for (int y = 0; y < 48; ++y) {
    const auto* a = reinterpret_cast<const std::uint32_t*>(plain->get_data() + y * plain->get_stride());
    const auto* b = reinterpret_cast<const std::uint32_t*>(tinted->get_data() + y * tinted->get_stride());
    for (int x = 0; x < 48; ++x) {
      const unsigned alpha = b[x] >> 24;
      // The alpha must match pixel by pixel, which is what keeps the shape; 1 is allowed for
      // rounding. ASSERT stops at the first mismatch instead of reporting up to 48 * 48 of them.
      ASSERT_NEAR(int(a[x] >> 24), int(alpha), 1) << x << "," << y;
      if (alpha == 0) continue;
      ++visible;
      // Premultiplied white: every channel equals alpha.
      EXPECT_NEAR(int((b[x] >> 16) & 0xFF), int(alpha), 1);
      EXPECT_NEAR(int(b[x] & 0xFF), int(alpha), 1);
    }
  }
  // Without a minimum of visible pixels, two empty surfaces would pass the loop.
  EXPECT_GT(visible, 50);
}

TEST(SvgImage, MissingAssetDrawsNothing) {
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 16, 16);
  EXPECT_FALSE(SvgImage::render(Cairo::Context::create(surface), "assets/images/no_such_icon.svg", 16, 16));
  EXPECT_TRUE(visibleBounds(surface).empty());
  // For a missing file the size is 0 wide, not an exception; the existing icon next to it shows
  // that a real width is read.
  EXPECT_EQ(SvgImage::intrinsicSize("assets/images/no_such_icon.svg").width, 0);
  EXPECT_EQ(SvgImage::intrinsicSize("assets/images/ic_add16.svg").width, 16);
}

TEST(LottieAnimation, RendersDistinctFramesCentred) {
  auto frameSurface = [](std::size_t frame) {
    // A wide area: the square animation is centred in it.
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 340, 170);
    EXPECT_TRUE(LottieAnimation::renderFrame(Cairo::Context::create(surface), "assets/anim/anim_loading.json", frame,
                                             340, 170));
    return surface;
  };
  const auto first = frameSurface(0);
  const auto later = frameSurface(10);
  const Bounds b = visibleBounds(first);
  ASSERT_FALSE(b.empty());
  // The square's side is limited by the height, 170, so it spans x from (340 - 170) / 2 = 85 to 85
  // + 170 = 255.
  EXPECT_GE(b.x0, 85);
  EXPECT_LE(b.x1, 255);
  first->flush();
  later->flush();
  // Both surfaces have the same format and size, so their strides match and the whole buffers can
  // be compared byte by byte.
  EXPECT_NE(std::memcmp(first->get_data(), later->get_data(), first->get_stride() * 170), 0);

  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 16, 16);
  EXPECT_FALSE(LottieAnimation::renderFrame(Cairo::Context::create(surface), "assets/anim/none.json", 0, 16, 16));
}

// ---- In a window ----------------------------------------------------------------------------

class SvgImageDisplay : public DisplayTest {};

TEST_F(SvgImageDisplay, AsksForItsNaturalSizeAndKeepsTheAspectRatio) {
  SvgImage image("assets/images/logo_appstore.svg");  // 160x52
  image.show();
  int min = 0, nat = 0;
  image.get_preferred_width(min, nat);
  EXPECT_EQ(nat, 160);
  image.get_preferred_height(min, nat);
  EXPECT_EQ(nat, 52);

  // -1 leaves the height to the aspect ratio: 80 * 52 / 160 = 26.
  image.setNaturalSize(80, -1);
  image.get_preferred_width(min, nat);
  EXPECT_EQ(nat, 80);
  image.get_preferred_height(min, nat);
  EXPECT_EQ(nat, 26);
  // A wider allocation does not raise the height: at 320 the ratio would give 104, but the natural
  // 26 stays until setHeightFollowsWidth is on.
  image.get_preferred_height_for_width(320, min, nat);
  EXPECT_EQ(nat, 26);

  // The other way round, the width comes from the height: 104 * 160 / 52 = 320.
  image.setNaturalSize(-1, 104);
  image.get_preferred_width(min, nat);
  EXPECT_EQ(nat, 320);
  // With both sides given, they are taken as they are and the picture's ratio no longer sets the
  // size.
  image.setNaturalSize(30, 30);
  image.get_preferred_height_for_width(300, min, nat);
  EXPECT_EQ(nat, 30);

  // A picture stretched over the width grows in height with the same proportions.
  SvgImage stretched("assets/images/noise_timeline.svg");  // 600x14
  stretched.setHeightFollowsWidth(true);
  stretched.show();
  EXPECT_EQ(stretched.get_request_mode(), Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH);
  // 1200 * 14 / 600 = 28, and for 300 half of 14, so the height both grows and shrinks with the
  // width.
  stretched.get_preferred_height_for_width(1200, min, nat);
  EXPECT_EQ(nat, 28);
  stretched.get_preferred_height_for_width(300, min, nat);
  EXPECT_EQ(nat, 7);
}

TEST_F(SvgImageDisplay, DrawsTintedInAWindow) {
  Gtk::OffscreenWindow window;
  window.override_background_color(AppColors::white.rgba());
  SvgImage image("assets/images/ic_add16.svg", 64, 64);
  image.setTint(AppColors::error.rgba());
  window.add(image);
  ASSERT_TRUE(showAndDraw(window));
  EXPECT_EQ(image.get_allocated_width(), 64);
  auto pixbuf = window.get_pixbuf();
  ASSERT_TRUE(pixbuf);
  // The plus sign's centre is in the tint colour, the corner is the window's white.
  EXPECT_TRUE(near(pixelAt(pixbuf, 32, 32), Rgb{0xFE, 0x4D, 0x5F}));
  EXPECT_TRUE(near(pixelAt(pixbuf, 1, 1), Rgb{255, 255, 255}));

  // Changing to a missing asset must clear the old picture: after the redraw the centre shows the
  // window's white, not the last plus sign.
  image.setAsset("assets/images/no_such_icon.svg");
  ASSERT_TRUE(redraw(window));
  EXPECT_TRUE(near(pixelAt(window.get_pixbuf(), 32, 32), Rgb{255, 255, 255}));
}

class LottieAnimationDisplay : public DisplayTest {};

TEST_F(LottieAnimationDisplay, LoopsWhileMappedAndStopsWhenUnmapped) {
  // Declared before the animation, so the animation is destroyed first, while its window still
  // exists.
  Gtk::OffscreenWindow window;
  LottieAnimation animation("assets/anim/anim_loading.json");
  animation.setNaturalSize(64, 64);
  window.add(animation);
  // Being in a window is not enough: the ticks start only once the widget is mapped.
  EXPECT_FALSE(animation.isTicking());
  ASSERT_TRUE(showAndDraw(window));
  EXPECT_TRUE(animation.isTicking());

  // It advances with the frame clock and starts over after the last frame.
  std::size_t highest = 0;
  ASSERT_TRUE(test::runUntil([&] {
    // The loop has restarted when a frame past the middle was seen and the current one is lower.
    // With 60 frames, for example, highest must reach 31 and a later frame, say 2, then ends the
    // wait.
    highest = std::max(highest, animation.frame());
    return highest > animation.totalFrames() / 2 && animation.frame() < highest;
  }));

  window.hide();
  EXPECT_FALSE(animation.isTicking());
  // Hiding stops the ticks but not the playing state, so show() resumes the animation without a
  // call to play(). pause() below stops the ticks while the widget stays mapped.
  EXPECT_TRUE(animation.isPlaying());
  window.show();
  EXPECT_TRUE(animation.isTicking());
  animation.pause();
  EXPECT_FALSE(animation.isTicking());
}

TEST_F(LottieAnimationDisplay, SingleRunHoldsTheLastFrame) {
  Gtk::OffscreenWindow window;
  window.override_background_color(AppColors::white.rgba());
  // The false turns looping off: the animation runs once and then emits signalFinished.
  LottieAnimation animation("assets/anim/anim_success.json", false);
  animation.setNaturalSize(120, 120);
  int finished = 0;
  animation.signalFinished().connect([&] { ++finished; });
  window.add(animation);
  ASSERT_TRUE(showAndDraw(window));
  ASSERT_TRUE(test::runUntil([&] { return finished > 0; }));
  EXPECT_EQ(finished, 1);
  // Frames count from 0, so the last one is totalFrames() - 1; it is held, not reset to 0.
  EXPECT_EQ(animation.frame(), animation.totalFrames() - 1);
  EXPECT_FALSE(animation.isPlaying());
  EXPECT_FALSE(animation.isTicking());

  // The final pose is on screen: something other than the white background at the centre area.
  ASSERT_TRUE(redraw(window));
  auto pixbuf = window.get_pixbuf();
  // Samples every fourth pixel from 20 to 96 in both directions, 20 * 20 = 400 points. More than
  // 20 of them must differ from white, which allows for gaps in the drawing.
  int drawn = 0;
  for (int y = 20; y < 100; y += 4)
    for (int x = 20; x < 100; x += 4)
      if (!near(pixelAt(pixbuf, x, y), Rgb{255, 255, 255})) ++drawn;
  EXPECT_GT(drawn, 20);

  // Playing again starts from the first frame.
  animation.play();
  EXPECT_TRUE(animation.isTicking());
  // Leaving the last frame proves the restart; if play() went on from the held frame, this wait
  // would time out.
  ASSERT_TRUE(test::runUntil([&] { return animation.frame() < animation.totalFrames() - 1; }));
}

class ThemeDisplay : public DisplayTest {};

TEST_F(ThemeDisplay, FilledButtonAndSwitchFollowTheThemeAndItsScale) {
  Gtk::OffscreenWindow window;
  Gtk::Box box(Gtk::ORIENTATION_VERTICAL, 8);
  Gtk::Button button("OK");
  button.get_style_context()->add_class("filled");
  Gtk::Switch on;
  on.set_active(true);
  // Keeps the switch at its own width instead of the box's, so that the samples 8 pixels from its
  // edges are measured from the switch itself.
  on.set_halign(Gtk::ALIGN_START);
  Gtk::Switch off;
  off.set_halign(Gtk::ALIGN_START);
  box.pack_start(button, Gtk::PACK_SHRINK);
  box.pack_start(on, Gtk::PACK_SHRINK);
  box.pack_start(off, Gtk::PACK_SHRINK);
  window.add(box);
  ASSERT_TRUE(showAndDraw(window));

  EXPECT_GE(button.get_allocated_width(), 240);
  EXPECT_GE(button.get_allocated_height(), 50);
  auto pixbuf = window.get_pixbuf();
  // The box has no window of its own, so the allocations serve directly as pixel positions in the
  // pixbuf. 30 pixels in from the left at half height is clear of the centred label on a button at
  // least 240 wide.
  const Gtk::Allocation b = button.get_allocation();
  EXPECT_TRUE(near(pixelAt(pixbuf, b.get_x() + 30, b.get_y() + b.get_height() / 2), Rgb{0xFE, 0x4D, 0x5F}));
  // The track shows at the side away from the thumb.
  const Gtk::Allocation s1 = on.get_allocation();
  // Switched on, the thumb sits at the right, so the track is sampled near the left edge; for the
  // switch that is off it is the right edge.
  EXPECT_TRUE(near(pixelAt(pixbuf, s1.get_x() + 8, s1.get_y() + s1.get_height() / 2), Rgb{0x5C, 0xB1, 0x60}));
  const Gtk::Allocation s0 = off.get_allocation();
  EXPECT_TRUE(
      near(pixelAt(pixbuf, s0.get_x() + s0.get_width() - 8, s0.get_y() + s0.get_height() / 2), Rgb{0x18, 0x99, 0x8F}));
  off.set_sensitive(false);
  ASSERT_TRUE(redraw(window));
  // After the 200 ms transition the disabled track colour holds.
  ASSERT_TRUE(test::runUntil([&] {
    // Takes a new pixbuf on every try, since an earlier one would keep showing the old colour. s0
    // is still valid, as turning the switch insensitive does not move it.
    return near(pixelAt(window.get_pixbuf(), s0.get_x() + s0.get_width() - 8, s0.get_y() + s0.get_height() / 2),
                Rgb{0x1C, 0xB7, 0xAB});
  }));

  int min = 0, nat = 0;
  button.get_preferred_width(min, nat);
  EXPECT_EQ(min, 240);
  // A small window shrinks the theme's sizes (restyled on the next frame).
  setThemeScale(0.5);
  // The new scale reaches the button only when the loop runs, so the width is polled until it is
  // 240 * 0.5 = 120. min lives outside the lambda so that a failure can print the last value.
  EXPECT_TRUE(test::runUntil([&] {
    button.get_preferred_width(min, nat);
    return min == 120;
  })) << min;
  // The scale belongs to the theme, not to this window, so it would outlive the test.
  setThemeScale(1.0);
}

}  // namespace
}  // namespace quilo
