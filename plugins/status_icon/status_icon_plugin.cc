/*
 * Puts an icon with a menu into the desktop's status area through the Ayatana indicator library.
 * The first show() creates the indicator, later ones rebuild the menu only when its items differ,
 * and hide() makes the icon passive but keeps both for the next show(). Choosing an entry
 * activates the application action stored on it. Built without the library, a class of the same
 * name reports no support and just remembers the shown state.
 */
#include "plugins/status_icon/status_icon_plugin.h"

#include <gtk/gtk.h>

#include <memory>

#include "app/base/gobject_ptr.h"
#include "plugin_api/status_icon.h"

#ifdef QUILO_HAVE_APPINDICATOR
#include <libayatana-appindicator/app-indicator.h>
#endif

namespace {

constexpr const char* kIconId = "com.quilo.quilo_lite";
constexpr const char* kIconName = "com.quilo.quilo_lite";

#ifdef QUILO_HAVE_APPINDICATOR
// The menu's entries activate application actions: the program decides what they do, and a
// test can reach the same actions without a status area.
class IndicatorStatusIcon : public plugin_api::StatusIcon {
 public:
  bool supported() const override { return true; }

  void show(const std::string& title, const std::vector<plugin_api::StatusIconItem>& menu) override {
    if (!indicator_) {
      indicator_.reset(app_indicator_new(kIconId, kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
    }
    app_indicator_set_title(indicator_.get(), title.c_str());
    // The second test matters on a first show() with an empty list: it equals the empty `items_`,
    // and without the test the indicator would get no menu.
    if (menu != items_ || !menu_) setMenu(menu);
    app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
    shown_ = true;
  }

  void hide() override {
    // Before the first show() there is no indicator, and only the flag is set.
    if (indicator_) app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_PASSIVE);
    shown_ = false;
  }

  bool shown() const override { return shown_; }

 private:
  void setMenu(const std::vector<plugin_api::StatusIconItem>& items) {
    items_ = items;
    // The indicator holds the menu it is given; ours is a sunk reference of our own.
    menu_.reset(GTK_MENU(g_object_ref_sink(gtk_menu_new())));
    for (const auto& item : items_) {
      GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
      // The entry owns a copy of the action name, freed with it, so it does not depend on `items_`
      // staying as it is.
      g_object_set_data_full(G_OBJECT(entry), "quilo-action", g_strdup(item.action.c_str()), g_free);
      g_signal_connect(entry, "activate", G_CALLBACK(&IndicatorStatusIcon::chosen), nullptr);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), entry);
    }
    // GTK 3 creates menu items hidden; without this the menu would open empty.
    gtk_widget_show_all(GTK_WIDGET(menu_.get()));
    app_indicator_set_menu(indicator_.get(), menu_.get());
  }

  // The name is looked up on the application itself, so it carries no prefix: "quit", not
  // "app.quit". An unknown action or a missing application makes the click do nothing.
  static void chosen(GtkMenuItem* entry, gpointer) {
    const auto* action = static_cast<const char*>(g_object_get_data(G_OBJECT(entry), "quilo-action"));
    GApplication* application = g_application_get_default();
    if (!action || !application || !g_action_group_has_action(G_ACTION_GROUP(application), action)) return;
    g_action_group_activate_action(G_ACTION_GROUP(application), action, nullptr);
  }

  quilo::GObjectPtr<AppIndicator> indicator_;
  quilo::GObjectPtr<GtkMenu> menu_;
  std::vector<plugin_api::StatusIconItem> items_;
  bool shown_ = false;
};
#else
// Built without a status icon library: the program works without an icon.
class IndicatorStatusIcon : public plugin_api::StatusIcon {
 public:
  bool supported() const override { return false; }
  void show(const std::string&, const std::vector<plugin_api::StatusIconItem>&) override { shown_ = true; }
  void hide() override { shown_ = false; }
  bool shown() const override { return shown_; }

 private:
  bool shown_ = false;
};
#endif

}  // namespace

void status_icon_plugin_register_with_registrar(embedder::PluginRegistrar* registrar) {
  registrar->channels().bind<plugin_api::StatusIcon>(plugin_api::kStatusIconChannel,
                                                     std::make_shared<IndicatorStatusIcon>());
}
