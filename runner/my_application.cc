#include "runner/my_application.h"

#include <cstring>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "embedder/embedder.h"
#include "runner/generated_plugin_registrant.h"

struct _MyApplication {
  GtkApplication parent_instance;
  char** entrypoint_arguments;  // entry-point arguments: argv without the program name
};

G_DEFINE_TYPE(MyApplication, my_application, GTK_TYPE_APPLICATION)

namespace {
constexpr const char* kTitle = "Quilo Lite";
constexpr const char* kIconName = "com.quilo.quilo_lite";
constexpr const char* kUriScheme = "quilo-lite";

// The header bar is the default; a plain title only on X11 under a window manager other than
// GNOME Shell (tiling window managers draw their own decorations).
bool usePlainTitle(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GdkScreen* screen = gtk_window_get_screen(window);
  if (screen && GDK_IS_X11_SCREEN(screen)) {
    const gchar* wm_name = gdk_x11_screen_get_window_manager_name(screen);
    return wm_name == nullptr || std::strcmp(wm_name, "GNOME Shell") != 0;
  }
#endif
  return false;
}
}  // namespace

static void my_application_activate(GApplication* application) {
  MyApplication* self = MY_APPLICATION(application);
  // One window per user session: a later start, or a link to the program, brings it forward.
  if (GtkWindow* open = gtk_application_get_active_window(GTK_APPLICATION(application))) {
    gtk_window_present(open);
    return;
  }
  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(application)));
  gtk_window_set_icon_name(window, kIconName);

  if (usePlainTitle(window)) {
    gtk_window_set_title(window, kTitle);
  } else {
    GtkHeaderBar* header_bar = GTK_HEADER_BAR(gtk_header_bar_new());
    gtk_widget_show(GTK_WIDGET(header_bar));
    gtk_header_bar_set_title(header_bar, kTitle);
    gtk_header_bar_set_show_close_button(header_bar, TRUE);
    gtk_window_set_titlebar(window, GTK_WIDGET(header_bar));
  }

  gtk_window_set_default_size(window, 1280, 720);
  gtk_widget_show(GTK_WIDGET(window));

  auto project = embedder::Project::create(embedder::Project::defaultModulePath());
  project->setEntryPointArguments(self->entrypoint_arguments);

  embedder::View* view = embedder::View::create(project);
  gtk_widget_show(view->widget());
  gtk_container_add(GTK_CONTAINER(window), view->widget());

  register_plugins(&view->pluginRegistry());

  gtk_widget_grab_focus(view->widget());
  project.reset();
}

// The program's own addresses among the arguments, as files to open (owned by the array).
static GPtrArray* program_addresses(char** arguments) {
  GPtrArray* addresses = g_ptr_array_new_with_free_func(g_object_unref);
  for (char** argument = arguments; argument && *argument; ++argument) {
    g_autofree gchar* scheme = g_uri_parse_scheme(*argument);
    if (scheme && g_ascii_strcasecmp(scheme, kUriScheme) == 0)
      g_ptr_array_add(addresses, g_file_new_for_uri(*argument));
  }
  return addresses;
}

static gboolean my_application_local_command_line(GApplication* application, gchar*** arguments, int* exit_status) {
  MyApplication* self = MY_APPLICATION(application);
  // Strip out the first argument as it is the binary name.
  self->entrypoint_arguments = g_strdupv(*arguments + 1);

  g_autoptr(GError) error = nullptr;
  if (!g_application_register(application, nullptr, &error)) {
    g_warning("Failed to register: %s", error->message);
    *exit_status = 1;
    return TRUE;
  }

  // In a second start these reach the running program, and this process ends.
  g_autoptr(GPtrArray) addresses = program_addresses(self->entrypoint_arguments);
  if (addresses->len == 0) {
    g_application_activate(application);
  } else {
    g_application_open(application, reinterpret_cast<GFile**>(addresses->pdata), static_cast<gint>(addresses->len), "");
  }
  *exit_status = 0;
  return TRUE;
}

// A "quilo-lite://" address (the sign-in page's way back) only brings the program forward.
static void my_application_open(GApplication* application, GFile** files, gint n_files, const gchar*) {
  for (gint i = 0; i < n_files; ++i) {
    g_autofree gchar* uri = g_file_get_uri(files[i]);
    g_message("Opened %s", uri);
  }
  g_application_activate(application);
}

static void my_application_startup(GApplication* application) {
  G_APPLICATION_CLASS(my_application_parent_class)->startup(application);
  // The name and icon that task switchers and the window manager show.
  g_set_application_name(kTitle);
  gtk_window_set_default_icon_name(kIconName);
}

static void my_application_shutdown(GApplication* application) {
  G_APPLICATION_CLASS(my_application_parent_class)->shutdown(application);
}

static void my_application_dispose(GObject* object) {
  MyApplication* self = MY_APPLICATION(object);
  g_clear_pointer(&self->entrypoint_arguments, g_strfreev);
  G_OBJECT_CLASS(my_application_parent_class)->dispose(object);
}

static void my_application_class_init(MyApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->activate = my_application_activate;
  G_APPLICATION_CLASS(klass)->local_command_line = my_application_local_command_line;
  G_APPLICATION_CLASS(klass)->open = my_application_open;
  G_APPLICATION_CLASS(klass)->startup = my_application_startup;
  G_APPLICATION_CLASS(klass)->shutdown = my_application_shutdown;
  G_OBJECT_CLASS(klass)->dispose = my_application_dispose;
}

static void my_application_init(MyApplication*) {}

MyApplication* my_application_new() {
  return MY_APPLICATION(g_object_new(my_application_get_type(), "application-id", "com.quilo.quilo_lite", "flags",
                                     G_APPLICATION_HANDLES_OPEN, nullptr));
}
