// A real window for screen tests: the theme, a dialog layer, finding what a user sees by its
// text or accessible name, and screenshots once the window has painted.
#pragma once

#include <gtkmm.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/dialog_host.h"
#include "extensions/int_extensions.h"
#include "localization/localizations.h"
#include "mixin/listen_errors_mixin.h"
#include "style/theme.h"
#include "support/main_loop.h"
#include "widget/icon_button.h"
#include "widget/icon_toggle_button.h"

namespace quilo::test {

class ScreenWindow {
 public:
  ScreenWindow() {
    window_.set_default_size(1280, 720);
    window_.get_style_context()->add_class("quilo");
    root_.add(content_);
    window_.add(root_);
    DialogHost::instance().attach(root_);
  }
  ~ScreenWindow() {
    while (DialogHost::instance().openCount() > 0) DialogHost::instance().closeTop();
    runUntil([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(2));
    if (screen_) content_.remove(*screen_);
  }

  // gtkmm and the theme, once per process; before any widget is made.
  static void prepare() {
    static const bool ready = [] {
      Gtk::Main::init_gtkmm_internals();
      applyTheme(Gdk::Screen::get_default());
      ListenErrorsMixin::setErrorHandler(handleError);  // as the application does at start
      return true;
    }();
    (void)ready;
  }

  void show(std::unique_ptr<Gtk::Widget> screen) {
    applyTextDirection(preferredDesktopLocale());  // as the application does at start
    screen_ = std::move(screen);
    content_.pack_start(*screen_, Gtk::PACK_EXPAND_WIDGET);
    window_.show_all();
  }

  // Resizes the window as a user would, and tells the size rules about it as the application does.
  // False when the window cannot get that small (its content asks for more).
  bool resize(int width, int height) {
    setWindowSize(width, height);
    window_.resize(width, height);
    runUntil([&] { return window_.get_allocated_width() == width && window_.get_allocated_height() == height; },
             std::chrono::seconds(3));
    runUntil([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(2));
    return window_.get_allocated_width() == width && window_.get_allocated_height() == height;
  }

  // Shown labels that get less room than they ask for: cut, ellipsized, or wrapped past their box.
  std::vector<std::string> clippedLabels() {
    std::vector<std::string> clipped;
    walk([&](Gtk::Widget& w) {
      auto* label = dynamic_cast<Gtk::Label*>(&w);
      if (!label || !label->get_mapped() || label->get_text().empty()) return;
      const auto allocation = label->get_allocation();
      int minimum = 0;
      int natural = 0;
      // Preferred sizes count the margins; allocations do not.
      const int marginsX = label->get_margin_start() + label->get_margin_end();
      const int marginsY = label->get_margin_top() + label->get_margin_bottom();
      if (label->get_line_wrap()) {
        label->get_preferred_height_for_width(allocation.get_width() + marginsX, minimum, natural);
        if (allocation.get_height() < minimum - marginsY) clipped.push_back(label->get_text());
      } else {
        label->get_preferred_width(minimum, natural);
        if (allocation.get_width() < natural - marginsX) clipped.push_back(label->get_text());
      }
    });
    return clipped;
  }

  Gtk::Window& window() { return window_; }

  // Every widget of the window and its dialogs, depth first.
  void walk(const std::function<void(Gtk::Widget&)>& visit) { walk(root_, visit); }

  bool showsText(const std::string& text) {
    bool found = false;
    walk([&](Gtk::Widget& w) {
      auto* label = dynamic_cast<Gtk::Label*>(&w);
      if (label && label->get_mapped() && label->get_text() == text) found = true;
    });
    return found;
  }

  IconButton* button(const std::string& accessibleName) { return named<IconButton>(accessibleName); }
  IconToggleButton* toggle(const std::string& accessibleName) { return named<IconToggleButton>(accessibleName); }

  // Any shown widget with that accessible name, optionally of a given type.
  template <typename W = Gtk::Widget>
  W* named(const std::string& accessibleName) {
    W* found = nullptr;
    walk([&](Gtk::Widget& w) {
      auto* typed = dynamic_cast<W*>(&w);
      if (!found && typed && w.get_mapped() && w.get_accessible() && w.get_accessible()->get_name() == accessibleName)
        found = typed;
    });
    return found;
  }

  Gtk::Button* textButton(const std::string& label) {
    Gtk::Button* found = nullptr;
    walk([&](Gtk::Widget& w) {
      auto* b = dynamic_cast<Gtk::Button*>(&w);
      if (!found && b && b->get_mapped() && b->get_label() == label) found = b;
    });
    return found;
  }

  // Saved as screenshots/<name>.png in the test's directory.
  void screenshot(const std::string& name) {
    int draws = 0;
    auto counting = window_.signal_draw().connect(
        [&](const Cairo::RefPtr<Cairo::Context>&) {
          ++draws;
          return false;
        },
        false);
    window_.queue_draw();
    runUntil([&] { return draws > 0; }, std::chrono::seconds(5));
    counting.disconnect();
    gdk_display_sync(gdk_display_get_default());  // the painted frame reaches the X server
    std::filesystem::create_directories("screenshots");
    const std::string command = "import -window root screenshots/" + name + ".png";
    g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, nullptr, nullptr);
  }

 private:
  static void walk(Gtk::Widget& root, const std::function<void(Gtk::Widget&)>& visit) {
    visit(root);
    if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
      for (auto* child : container->get_children()) walk(*child, visit);
    }
  }

  Gtk::Window window_;
  Gtk::Overlay root_;
  Gtk::Box content_{Gtk::ORIENTATION_VERTICAL, 0};
  std::unique_ptr<Gtk::Widget> screen_;
};

}  // namespace quilo::test
