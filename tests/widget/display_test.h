// Base of tests that need a real display: they run under xvfb-run through the ctest entry
// unit.display (which sets QUILO_TEST_DISPLAY) and skip in the plain unit run. Their suites must be
// named "...Display", the entry's filter: one named otherwise fails, since it would run nowhere.
#pragma once

#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/main.h>
#include <gtkmm/offscreenwindow.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "style/theme.h"
#include "support/main_loop.h"

namespace quilo::test {

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string_view suite = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    ASSERT_TRUE(suite.ends_with("Display")) << suite << ": a display test's suite name ends with \"Display\"";
    if (!std::getenv("QUILO_TEST_DISPLAY")) GTEST_SKIP() << "needs a display: runs as ctest unit.display";
    static const bool ready = [] {
      if (!gtk_init_check(nullptr, nullptr)) return false;
      Gtk::Main::init_gtkmm_internals();
      applyTheme(Gdk::Screen::get_default());
      return true;
    }();
    ASSERT_TRUE(ready) << "cannot open the display";
    setThemeScale(1.0);
  }

  // Shows the window and runs the loop until it has been drawn at least once.
  static bool showAndDraw(Gtk::OffscreenWindow& window) {
    return drawnAfter(window, [&] { window.show_all(); });
  }

  // Runs the loop until the window has been drawn again.
  static bool redraw(Gtk::OffscreenWindow& window) {
    return drawnAfter(window, [&] { window.queue_draw(); });
  }

 private:
  template <typename Trigger>
  static bool drawnAfter(Gtk::OffscreenWindow& window, Trigger trigger) {
    int draws = 0;
    auto connection = window.signal_draw().connect(
        [&](const Cairo::RefPtr<Cairo::Context>&) {
          ++draws;
          return false;
        },
        true);
    trigger();
    const bool drawn = runUntil([&] { return draws > 0; });
    connection.disconnect();
    return drawn;
  }
};

struct Rgb {
  int r, g, b;
};

// The colour of a pixel of a pixbuf (alpha ignored).
inline Rgb pixelAt(const Glib::RefPtr<Gdk::Pixbuf>& pixbuf, int x, int y) {
  const guint8* p = pixbuf->get_pixels() + y * pixbuf->get_rowstride() + x * pixbuf->get_n_channels();
  return {p[0], p[1], p[2]};
}

inline bool near(Rgb a, Rgb b, int tolerance = 6) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

}  // namespace quilo::test
