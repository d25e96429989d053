/*
 * Builds the editor's widgets over one view-model and reports through a shared flag how the dialog
 * was closed. Edits go straight into the view-model: the pager sets the avatar type, the entry
 * sets the name and the upload button runs the file chooser. The view-model does the saving, and
 * its saved event leads to finish(), the same exit the close control uses. The function at the end
 * shows the dialog, waits for it to close and returns the flag.
 */
#include "screens/subjects/subject_detail_dialog.h"

#include <gtkmm.h>

#include "app_localizations.h"
#include "base/auto_cancel_subscription_mixin.h"
#include "dialogs/dialog_host.h"
#include "extensions/int_extensions.h"
#include "localization/localizations.h"
#include "mixin/listen_errors_mixin.h"
#include "network/image_loader.h"
#include "screens/subjects/avatar_pager.h"
#include "screens/subjects/subject_detail_view_model.h"
#include "widget/controls.h"
#include "widget/dialog_close_button.h"
#include "widget/icon_button.h"
#include "widget/title_bar.h"

namespace quilo {

namespace {

constexpr double kReferenceHeight = 522;
constexpr int kWidth = 420;

class SubjectDetailDialog : public Gtk::Overlay, AutoCancelSubscriptionStateMixin, ListenErrorsMixin {
 public:
  // Members are initialised in declaration order, so texts_ and viewModel_ must stay declared
  // before the buttons and the loader that read them here.
  SubjectDetailDialog(std::shared_ptr<SubjectDetailViewModel> viewModel, std::shared_ptr<bool> result)
      : texts_(currentLocalizations()),
        viewModel_(std::move(viewModel)),
        result_(std::move(result)),
        close_([this] { finish(); }),
        pager_(gap(232), [this](AvatarType type) { viewModel_->setAvatarType(type); }),
        upload_(std::string(texts_.upload_file_from_gallery()), [this] { spawn(pick()); }),
        ok_(std::string(texts_.confirm_button_title()), [this] { spawn(viewModel_->save()); }),
        loader_(viewModel_->loading()) {
    get_style_context()->add_class("subject-detail");
    column_.set_size_request(kWidth, -1);
    buildTitle();
    pager_.setPage(viewModel_->avatarType());
    showCurrentPhoto();
    column_.pack_start(pager_, Gtk::PACK_SHRINK);
    buildNameField();
    upload_.get_style_context()->add_class("on-primary-text");
    upload_.set_halign(Gtk::ALIGN_CENTER);
    upload_.set_margin_top(gap(30 + 24));
    upload_.set_margin_bottom(gap(24));
    column_.pack_start(upload_, Gtk::PACK_SHRINK);
    ok_.set_halign(Gtk::ALIGN_CENTER);
    ok_.set_margin_top(gap(54));
    ok_.set_margin_start(16);
    ok_.set_margin_end(16);
    ok_.set_margin_bottom(gap(60));
    column_.pack_start(ok_, Gtk::PACK_SHRINK);
    add(column_);
    add_overlay(close_);
    add_overlay(loader_);
    set_overlay_pass_through(loader_, true);
    subscribe();
  }

  // Listeners are detached before dispose() closes the saved channel, so that closing it cannot
  // call back into a dialog being destroyed.
  ~SubjectDetailDialog() override {
    cancelAllSubscriptions();
    viewModel_->dispose();
  }

  Gtk::Button& okButton() { return ok_; }

 private:
  // Vertical sizes are scaled against the reference height and cut to whole pixels: a scaled 23.9
  // becomes 23.
  static int gap(double size) { return static_cast<int>(h(size, kReferenceHeight)); }

  void buildTitle() {
    title_.set_text(std::string(viewModel_->subject() ? texts_.edit_slave_button_title() : texts_.new_subject()));
    title_.get_style_context()->add_class("title-24");
    title_.set_margin_top(gap(30));
    title_.set_margin_start(40);
    title_.set_margin_end(40);
    title_.set_line_wrap(true);
    // A natural width of one character keeps a long title from widening the dialog; it wraps
    // within the width the column gives it.
    title_.set_max_width_chars(1);
    title_.set_justify(Gtk::JUSTIFY_CENTER);
    column_.pack_start(title_, Gtk::PACK_SHRINK);
  }

  void buildNameField() {
    name_.set_text(viewModel_->name());
    name_.set_placeholder_text(std::string(texts_.placeholder_child_name()));
    name_.get_accessible()->set_name(std::string(texts_.placeholder_child_name()));
    name_.set_alignment(0.5f);
    name_.get_style_context()->add_class("rename-field");
    name_.set_margin_top(20);
    name_.set_margin_start(24);
    name_.set_margin_end(24);
    // Connected after set_text(), so filling in the initial name does not write it back to the
    // view-model.
    name_.signal_changed().connect([this] { viewModel_->setName(name_.get_text()); });
    column_.pack_start(name_, Gtk::PACK_SHRINK);
  }

  // An existing photo comes from the backend; a picked one from its file.
  void showCurrentPhoto() {
    const auto& photo = viewModel_->customPhoto();
    auto& picture = pager_.customPicture();
    if (!photo) return picture.clear();
    // After a pick the string is a file path rather than an address; the flag is what tells the
    // two apart.
    if (viewModel_->imageWasPicked()) return void(picture.setFile(*photo));
    if (auto images = viewModel_->images()) {
      // The closure copies the address and headers, so the load does not depend on the view-model
      // staying alive.
      picture.load([images, url = *photo, headers = viewModel_->imageHeaders()] { return images->load(url, headers); });
    }
  }

  void subscribe() {
    std::weak_ptr<char> shown = alive_;
    listenErrors(*this, *viewModel_, [shown] { return !shown.expired(); });
    listen(viewModel_->saved(), [this](const Unit&) { finish(); });
  }

  Task<void> pick() {
    // The chooser can outlast the dialog. The local view-model pointer keeps the pick valid, and
    // the weak token must be checked after the wait, before any member is touched.
    std::weak_ptr<char> shown = alive_;
    auto viewModel = viewModel_;
    auto picking = viewModel->pickImage();
    const bool picked = co_await picking;
    if (!picked || shown.expired()) co_return;
    showCurrentPhoto();
    pager_.setPage(AvatarType::customizable);
    viewModel_->setAvatarType(AvatarType::customizable);
  }

  // The flag is written before closing because the waiting coroutine reads it once the dialog is
  // gone. Closing by other means skips this and leaves it false.
  void finish() {
    *result_ = true;
    DialogHost::instance().closeTop();
  }

  const AppLocalizations& texts_;
  // Expires with the dialog; pending work holds it weakly to learn whether the dialog still
  // exists.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  std::shared_ptr<SubjectDetailViewModel> viewModel_;
  std::shared_ptr<bool> result_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Label title_;
  DialogCloseButton close_;
  AvatarPager pager_;
  Gtk::Entry name_;
  TextButton upload_;
  FilledButton ok_;
  LoaderWithStream loader_;
};

}  // namespace

Task<bool> showSubjectDetailDialog(std::optional<SubjectWithState> subject,
                                   std::shared_ptr<SubjectDetailViewModel> viewModel) {
  if (!viewModel) viewModel = SubjectDetailViewModel::create(std::move(subject));
  auto result = std::make_shared<bool>(false);
  auto dialog = std::make_unique<SubjectDetailDialog>(std::move(viewModel), result);
  // The address is taken before the move below empties the pointer; the button itself stays where
  // it is.
  auto* ok = &dialog->okButton();
  auto showing = DialogHost::instance().show(std::move(dialog), true, ok);
  co_await showing;
  co_return *result;
}

}  // namespace quilo
