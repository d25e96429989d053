/*
 * Shows recorded videos in a dialog whose body follows the view model's state. Each new state goes
 * through show(), which sets the title, the meaning of the back button and the share and delete
 * buttons, then swaps in a placeholder, the list of subjects or one subject's videos. User actions
 * go to the view model and come back as the next state. Videos to open and text to share arrive on
 * streams of their own. Callbacks handed to the videos view and the delete confirmation hold the
 * view model weakly.
 */
#include "screens/records/records_dialog.h"

#include <gtkmm.h>

#include <algorithm>
#include <memory>

#include "base/auto_cancel_subscription_mixin.h"
#include "base/service_registry.h"
#include "dialogs/dialog_host.h"
#include "extensions/int_extensions.h"
#include "extensions/string_extensions.h"
#include "localization/localizations.h"
#include "mixin/listen_errors_mixin.h"
#include "network/image_loader.h"
#include "screens/records/records_empty_placeholder.h"
#include "screens/records/records_subject_videos.h"
#include "screens/records/records_subjects_list.h"
#include "screens/records/records_viewmodel.h"
#include "screens/records/video_player_dialog.h"
#include "widget/controls.h"
#include "widget/icon_button.h"
#include "widget/title_bar.h"

namespace quilo {

namespace {

constexpr std::string_view kShare = "assets/images/ic_records_share.svg";
constexpr std::string_view kShareDisabled = "assets/images/ic_records_share_disabled.svg";
constexpr std::string_view kDelete = "assets/images/ic_records_delete.svg";
constexpr std::string_view kDeleteDisabled = "assets/images/ic_records_delete_disabled.svg";
constexpr int kMaxWidth = 664;
constexpr int kMaxHeight = 500;

// Closes whichever dialog is on top: the records dialog when called from back() or the
// placeholder, but the confirmation when called from its own buttons, since that one lies above.
void closeDialog() { DialogHost::instance().closeTop(); }

class RecordsDialog : public Gtk::Box, AutoCancelSubscriptionStateMixin, ListenErrorsMixin {
 public:
  RecordsDialog(std::optional<std::string> subjectId, std::optional<std::string> videoId)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
        texts_(currentLocalizations()),
        viewModel_(RecordsViewmodel::create(subjectId)),
        titleBar_(
            std::string(texts_.general_back()), [this] { back(); }, std::string(texts_.records_title())),
        share_(kShareDisabled, 24, std::string(texts_.records_share()), [this] { viewModel_->shareSelectedVideos(); }),
        delete_(kDeleteDisabled, 24, std::string(texts_.records_delete()), [this] { confirmDelete(); }),
        scaffold_(body_, viewModel_->loading()) {
    get_style_context()->add_class("records-dialog");
    const auto window = windowSize();
    const int inset = isSmallWidth() ? 20 : 40;
    // The scaled size is capped by the window less its margins: with an inset of 20, a window of
    // 600 by 500 allows at most 560 by 452.
    set_size_request(std::min(static_cast<int>(w(kMaxWidth)), window.width - 2 * inset),
                     std::min(static_cast<int>(h(kMaxHeight)), window.height - 48));
    delete_.set_margin_end(16);
    titleBar_.addAction(delete_);
    titleBar_.addAction(share_);
    pack_start(titleBar_, Gtk::PACK_SHRINK);
    body_.set_margin_start(24);
    body_.set_margin_end(24);
    pack_start(scaffold_, Gtk::PACK_EXPAND_WIDGET);
    // Must come before setActionsShown(false), because show_all would make the share and delete
    // buttons visible again.
    show_all();
    // Fills the body until a state replaces it.
    showContent(std::make_unique<RecordsEmptyPlaceholder>(closeDialog));
    setActionsShown(false);
    std::weak_ptr<char> shown = alive_;
    listenErrors(*this, *viewModel_, [shown] { return !shown.expired(); });
    listen(viewModel_->screenState(), [this](const RecordsScreenState& state) { show(state); });
    listen(viewModel_->videoToOpen(), [shown](const std::string& url) {
      if (!shown.expired()) spawn(showVideoPlayerDialog(url));
    });
    listen(viewModel_->shareText(), [this](const std::string& text) { shareText(text); });
    // Comes after the subscriptions, so a video to open finds its listener. A subject without a
    // video needs no call here, as create() was already given the subject.
    if (subjectId && videoId) spawn(viewModel_->loadVideo(*subjectId, *videoId));
  }

  ~RecordsDialog() override {
    // Cancelled first, so nothing the view model emits while being disposed reaches a dialog that
    // is going away.
    cancelAllSubscriptions();
    viewModel_->dispose();
  }

 private:
  void show(const RecordsScreenState& state) {
    // The lambda is compiled for each alternative of the state, so a newly added one needs a
    // canGoBack member as well.
    canGoBack_ = std::visit([](const auto& s) { return s.canGoBack; }, state);
    const auto* videos = std::get_if<records::SubjectVideosState>(&state);
    setActionsShown(videos != nullptr);
    titleBar_.setTitle(videos ? videos->subject.name : std::string(texts_.records_title()));
    if (videos) return showVideos(*videos);
    if (const auto* list = std::get_if<records::SubjectsListState>(&state)) {
      return showContent(std::make_unique<RecordsSubjectsList>(
          list->counts, viewModel_->headers(), getIfRegistered<ImageLoader>(),
          [this](const SubjectVideoCount& count) { viewModel_->selectSubject(count); }));
    }
    // Any state that is neither videos nor a list of subjects ends up at the placeholder.
    showContent(std::make_unique<RecordsEmptyPlaceholder>(closeDialog));
  }

  void showVideos(const records::SubjectVideosState& state) {
    const bool anySelected = !state.selectedVideos.empty();
    share_.setIcon(anySelected ? kShare : kShareDisabled);
    share_.setActive(anySelected);
    delete_.setIcon(anySelected ? kDelete : kDeleteDisabled);
    delete_.setActive(anySelected);
    // Kept for the text of the delete confirmation: with three videos selected it is given "3".
    selectedCount_ = state.selectedVideos.size();
    // While the same subject stays open its view is updated in place, so ticking a video does not
    // rebuild the body. The cast gives null when a placeholder or the list is showing, and a new
    // view is built then.
    if (auto* shown = dynamic_cast<RecordsSubjectVideos*>(content_.get());
        shown && shown->subject().uuid == state.subject.uuid) {
      return shown->update(state);
    }
    std::weak_ptr<RecordsViewmodel> weak = viewModel_;
    RecordsSubjectVideos::Actions actions;
    actions.play = [](const Content& video) { spawn(showVideoPlayerDialog(video.url)); };
    actions.toggle = [weak](const Content& video) {
      if (auto viewModel = weak.lock()) viewModel->changeSelected(video);
    };
    actions.loadMore = [weak] {
      if (auto viewModel = weak.lock()) viewModel->loadMore();
    };
    showContent(std::make_unique<RecordsSubjectVideos>(state, std::move(actions)));
  }

  void showContent(std::unique_ptr<Gtk::Widget> content) {
    // content_ owns the widget and body_ only displays it, so the old one is taken out before the
    // next line destroys it. On the first call there is nothing to remove.
    if (content_) body_.remove(*content_);
    content_ = std::move(content);
    body_.pack_start(*content_, Gtk::PACK_EXPAND_WIDGET);
    // Needed for each new widget, since the constructor's show_all ran before it was added.
    content_->show_all();
  }

  void setActionsShown(bool shown) {
    share_.set_visible(shown);
    delete_.set_visible(shown);
  }

  void back() {
    // Clearing the subject keeps the dialog open and leaves the next view to the view model.
    // Before the first state canGoBack_ is false, so back closes the dialog.
    if (canGoBack_) return viewModel_->selectSubject(std::nullopt);
    closeDialog();
  }

  void confirmDelete() {
    auto message =
        formatStringWithOneArgument(std::string(texts_.records_delete_message()), std::to_string(selectedCount_));
    std::weak_ptr<RecordsViewmodel> weak = viewModel_;
    spawn(showDeleteDialog(
        std::string(texts_.warning_title()), message,
        [weak] {
          // Deletion is only started here, and the confirmation closes without waiting for it. If
          // the view model is already gone, the confirmation just closes.
          if (auto viewModel = weak.lock()) spawn(viewModel->deleteSelectedVideos());
          closeDialog();
        },
        closeDialog));
  }

  // The desktop's share: the addresses go to the clipboard, and a message says so.
  void shareText(const std::string& text) {
    Gtk::Clipboard::get()->set_text(text);
    DialogHost::instance().showMessage(std::string(texts_.records_share_copied()));
  }

  const AppLocalizations& texts_;
  // Declared before scaffold_, whose initializer needs the loading state from it.
  std::shared_ptr<RecordsViewmodel> viewModel_;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  TitleBar titleBar_;
  IconButton share_;
  IconButton delete_;
  Gtk::Box body_{Gtk::ORIENTATION_VERTICAL, 0};
  ScaffoldWithLoader scaffold_;
  std::unique_ptr<Gtk::Widget> content_;
  bool canGoBack_ = false;
  std::size_t selectedCount_ = 0;
};

}  // namespace

Task<void> showRecordsDialog(std::optional<std::string> subjectId, std::optional<std::string> videoId) {
  auto dialog = std::make_unique<RecordsDialog>(std::move(subjectId), std::move(videoId));
  // Ownership moves into show() on the next line, so a plain pointer is kept to reach the widget
  // that the host places around the dialog.
  auto* raw = dialog.get();
  auto showing = DialogHost::instance().show(std::move(dialog), true);
  // The style class goes on the parent and not on the dialog itself; if there is no parent at this
  // point, it is left out.
  if (raw->get_parent()) raw->get_parent()->get_style_context()->add_class("primary");
  co_await showing;
}

}  // namespace quilo
