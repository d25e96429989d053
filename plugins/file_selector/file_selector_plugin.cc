#include "plugins/file_selector/file_selector_plugin.h"

#include "plugin_api/file_selector.h"

namespace {

class GtkFileSelector : public plugin_api::FileSelector {
 public:
  explicit GtkFileSelector(GtkWidget* view) : view_(view) {}

  void openFile(const plugin_api::OpenFileOptions& options,
                std::function<void(std::optional<std::string>)> done) override {
    GtkWidget* top = gtk_widget_get_toplevel(view_);
    GtkWindow* parent = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        options.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    if (options.imagesOnly) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, "Images");
      gtk_file_filter_add_pixbuf_formats(filter);
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    }
    auto* callback = new std::function<void(std::optional<std::string>)>(std::move(done));
    g_signal_connect(chooser, "response",
                     G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                       auto* cb = static_cast<std::function<void(std::optional<std::string>)>*>(data);
                       std::optional<std::string> path;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         g_autofree char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
                         if (file) path = file;
                       }
                       if (*cb) (*cb)(path);
                       delete cb;
                       g_object_unref(dialog);
                     }),
                     callback);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

 private:
  GtkWidget* view_;
};

}  // namespace

void file_selector_plugin_register_with_registrar(embedder::PluginRegistrar* registrar) {
  registrar->channels().bind<plugin_api::FileSelector>(plugin_api::kFileSelectorChannel,
                                                       std::make_shared<GtkFileSelector>(registrar->view()));
}
