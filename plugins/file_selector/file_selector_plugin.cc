/*
 * Offers GTK's native file chooser on the file selector channel. openFile shows the dialog and
 * returns at once; the answer arrives later through the response signal in responded, which passes
 * on the path and then drops the chooser. The view is only borrowed and has to outlive the
 * selector.
 */
#include "plugins/file_selector/file_selector_plugin.h"

#include "app/base/gobject_ptr.h"
#include "plugin_api/file_selector.h"

namespace {

class GtkFileSelector : public plugin_api::FileSelector {
 public:
  explicit GtkFileSelector(GtkWidget* view) : view_(view) {}

  void openFile(const plugin_api::OpenFileOptions& options,
                std::function<void(std::optional<std::string>)> done) override {
    GtkWidget* top = gtk_widget_get_toplevel(view_);
    // A view outside any window is its own toplevel, so the check leaves the parent null then.
    GtkWindow* parent = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(options.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    if (options.imagesOnly) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, "Images");
      gtk_file_filter_add_pixbuf_formats(filter);
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    }
    // The chooser keeps the callback until it goes, which is once it answered.
    g_signal_connect_data(
        chooser, "response", G_CALLBACK(&GtkFileSelector::responded), new Done(std::move(done)),
        [](gpointer data, GClosure*) { delete static_cast<Done*>(data); }, GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

 private:
  using Done = std::function<void(std::optional<std::string>)>;

  static void responded(GtkNativeDialog* dialog, gint response, gpointer data) {
    // The reference the chooser was made with, let go once it answered.
    quilo::GObjectPtr<GtkNativeDialog> answered(dialog);
    std::optional<std::string> path;
    if (response == GTK_RESPONSE_ACCEPT) {
      // The path stays empty on cancelling, and also when the chosen file has no local name.
      if (quilo::GMallocPtr<char> file{gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))}) path = file.get();
    }
    const auto& done = *static_cast<Done*>(data);
    if (done) done(path);
  }

  GtkWidget* view_;
};

}  // namespace

void file_selector_plugin_register_with_registrar(embedder::PluginRegistrar* registrar) {
  // The explicit interface type matters: the channel erases it to void, and get casts back to
  // FileSelector unchecked.
  registrar->channels().bind<plugin_api::FileSelector>(plugin_api::kFileSelectorChannel,
                                                       std::make_shared<GtkFileSelector>(registrar->view()));
}
