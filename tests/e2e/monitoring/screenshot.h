// Screenshots of the test display, taken once the window has painted what the test just did.
#pragma once

#include <gtkmm.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/main_loop.h"

namespace quilo::test {

inline void screenshot(Gtk::Window& window, const std::string& name) {
  int draws = 0;
  auto counting = window.signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        ++draws;
        return false;
      },
      false);
  window.queue_draw();
  runUntil([&] { return draws > 0; }, std::chrono::seconds(5));
  counting.disconnect();
  // The drawn frame reaches the X server with the next flush.
  gdk_display_sync(gdk_display_get_default());
  std::filesystem::create_directories("screenshots");
  const std::string command = "import -window root screenshots/" + name + ".png";
  g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, nullptr, nullptr);
}

}  // namespace quilo::test
