/*
 * Shows a dialog with one text field and gives back the entered name. The dialog and the waiting
 * coroutine share a small state object: save fills it and closes the dialog, and the coroutine
 * reads it once the dialog host reports the end. Closing in another way leaves the state
 * untouched, which gives no name.
 */
#include "screens/settings/rename_device_dialog.h"

#include <gtkmm.h>

#include <memory>

#include "app_localizations.h"
#include "dialogs/dialog_host.h"
#include "extensions/int_extensions.h"
#include "localization/localizations.h"
#include "widget/dialog_close_button.h"
#include "widget/icon_button.h"
#include "widget/title_bar.h"

namespace quilo {

namespace {

constexpr double kReferenceHeight = 452;

// The edited name lives in the view-model, so the result does not depend on the widgets.
struct RenameDeviceViewmodel {
  std::string name;
  // Tells a saved empty name from a dialog that was closed without saving; the name alone could
  // not.
  bool saved = false;
};

class RenameDeviceDialog : public Gtk::Overlay {
 public:
  RenameDeviceDialog(const DeviceWithState& device, std::shared_ptr<RenameDeviceViewmodel> viewModel)
      : texts_(currentLocalizations()),
        viewModel_(std::move(viewModel)),
        close_([] { DialogHost::instance().closeTop(); }),
        save_(std::string(texts_.button_save()), [this] { save(); }) {
    get_style_context()->add_class("rename-device");
    column_.set_size_request(456, -1);
    title_.set_text(std::string(texts_.rename_device_title()));
    title_.get_style_context()->add_class("title-24");
    title_.set_margin_top(gap(30));
    subtitle_.set_text(std::string(texts_.rename_device_subtitle()));
    subtitle_.get_style_context()->add_class("medium");
    subtitle_.set_margin_top(gap(12));
    subtitle_.set_margin_start(40);
    subtitle_.set_margin_end(40);
    for (auto* label : {&title_, &subtitle_}) {
      label->set_line_wrap(true);
      // With wrapping on, the tiny natural width lets the labels follow the column's width, not
      // widen it to fit a long text.
      label->set_max_width_chars(1);
      label->set_justify(Gtk::JUSTIFY_CENTER);
      column_.pack_start(*label, Gtk::PACK_SHRINK);
    }
    name_.set_text(device.deviceName);
    name_.set_placeholder_text(std::string(texts_.placeholder_child_name()));
    name_.get_accessible()->set_name(std::string(texts_.placeholder_child_name()));
    name_.set_alignment(0.5f);
    name_.get_style_context()->add_class("rename-field");
    name_.set_margin_top(gap(40));
    name_.set_margin_start(24);
    name_.set_margin_end(24);
    // Enter in the field does the same as the save button.
    name_.signal_activate().connect([this] { save(); });
    column_.pack_start(name_, Gtk::PACK_SHRINK);
    save_.set_halign(Gtk::ALIGN_CENTER);
    save_.set_margin_top(gap(80));
    save_.set_margin_bottom(gap(60));
    column_.pack_start(save_, Gtk::PACK_SHRINK);
    add(column_);
    add_overlay(close_);
  }

  Gtk::Button& saveButton() { return save_; }

 private:
  // Scales a vertical distance against the reference height and drops the fraction, as GTK margins
  // are whole pixels.
  static int gap(double size) { return static_cast<int>(h(size, kReferenceHeight)); }

  // The state must be filled before closing, because closing is what lets the waiting coroutine go
  // on and read it. The text is taken as typed, without trimming or an empty check.
  void save() {
    viewModel_->name = name_.get_text();
    viewModel_->saved = true;
    DialogHost::instance().closeTop();
  }

  // Declared first because members are initialised in this order and the save button's title is
  // read from it.
  const AppLocalizations& texts_;
  std::shared_ptr<RenameDeviceViewmodel> viewModel_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Label title_;
  Gtk::Label subtitle_;
  Gtk::Entry name_;
  DialogCloseButton close_;
  FilledButton save_;
};

}  // namespace

Task<std::optional<std::string>> showRenameDeviceDialog(DeviceWithState device) {
  auto viewModel = std::make_shared<RenameDeviceViewmodel>();
  auto dialog = std::make_unique<RenameDeviceDialog>(device, viewModel);
  // Taken before the move, which leaves the unique_ptr empty; the button itself stays where it is.
  auto* save = &dialog->saveButton();
  auto showing = DialogHost::instance().show(std::move(dialog), true, save);
  co_await showing;
  if (!viewModel->saved) co_return std::nullopt;
  co_return viewModel->name;
}

}  // namespace quilo
