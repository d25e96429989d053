/*
 * Shows the view-model's babies as a list and routes the user's actions back to it. Three
 * subscriptions drive the page: the babies rebuild the rows, the selected identifiers update ticks
 * and the start button, and a device request opens a chooser. Edit, delete and device choice run
 * as static coroutines that hold the view-model but not the page, so they can finish after the
 * page is gone. The start button hands the new choices to the options' callback.
 */
#include "screens/subjects/subjects_screen.h"

#include <algorithm>

#include "app_localizations.h"
#include "base/auto_cancel_subscription_mixin.h"
#include "dialogs/dialog_host.h"
#include "extensions/int_extensions.h"
#include "localization/localizations.h"
#include "mixin/listen_errors_mixin.h"
#include "network/image_loader.h"
#include "screens/monitoring/monitoring_dialogs.h"
#include "screens/subjects/subject_detail_dialog.h"
#include "screens/subjects/subject_list_item.h"
#include "screens/subjects/subjects_view_model.h"
#include "widget/controls.h"
#include "widget/dialog_close_button.h"
#include "widget/svg_image.h"
#include "widget/title_bar.h"

namespace quilo {

namespace {

constexpr std::string_view kAddIcon = "assets/images/ic_add16.svg";
constexpr double kReferenceWidth = 500;

bool contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

class SubjectsScreen : public Gtk::Box, AutoCancelSubscriptionStateMixin, ListenErrorsMixin {
 public:
  // Members are initialised in declaration order: options_ must precede the title bar and close
  // control that read its callbacks, and page_ and viewModel_ must precede the scaffold built on
  // them.
  SubjectsScreen(SubjectsScreenOptions options, std::shared_ptr<SubjectsViewModel> viewModel)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
        texts_(currentLocalizations()),
        options_(std::move(options)),
        viewModel_(std::move(viewModel)),
        titleBar_(std::string(texts_.general_back()), options_.onBack,
                  std::string(texts_.master_subject_picker_title())),
        addIcon_(kAddIcon, 16, 16),
        close_(options_.onClose),
        go_(std::string(texts_.go_monitor_button_title()), [this] { monitor(); }),
        scaffold_(page_, viewModel_->loading()) {
    get_style_context()->add_class("settings-page");
    buildTitleBar();
    page_.pack_start(titleBar_, Gtk::PACK_SHRINK);
    page_.pack_start(divider_, Gtk::PACK_SHRINK);
    const int side = static_cast<int>(w(24, kReferenceWidth));
    for (Gtk::Widget* widget : {static_cast<Gtk::Widget*>(&divider_), static_cast<Gtk::Widget*>(&list_)}) {
      widget->set_margin_start(side);
      widget->set_margin_end(side);
    }
    list_.set_margin_top(8);
    list_.set_margin_bottom(24);
    // With no horizontal scrolling the rows are held to the page's width, which is what makes long
    // names wrap.
    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller_.add(list_);
    page_.pack_start(scroller_, Gtk::PACK_EXPAND_WIDGET);
    go_.set_halign(Gtk::ALIGN_CENTER);
    go_.set_margin_top(30);
    go_.set_margin_bottom(30);
    // Keeps a show_all() on the page or its parents from revealing the button; showSelection()
    // decides when it appears.
    go_.set_no_show_all(true);
    page_.pack_start(go_, Gtk::PACK_SHRINK);
    pack_start(scaffold_, Gtk::PACK_EXPAND_WIDGET);
    subscribe();
    // Started after subscribe(), so the listeners are in place for whatever the load emits.
    spawn(viewModel_->load(options_.initialSelectedIds));
  }

  // Detaching the listeners first keeps disposal of the view-model from calling into a page being
  // destroyed.
  ~SubjectsScreen() override {
    cancelAllSubscriptions();
    viewModel_->dispose();
  }

 private:
  void buildTitleBar() {
    addBox_.pack_start(addLabel_, Gtk::PACK_SHRINK);
    addBox_.pack_start(addIcon_, Gtk::PACK_SHRINK);
    addLabel_.set_text(std::string(texts_.button_add_child()));
    add_.add(addBox_);
    add_.get_style_context()->add_class("filled");
    add_.get_style_context()->add_class("compact");
    add_.get_accessible()->set_name(std::string(texts_.button_add_child()));
    add_.signal_clicked().connect([this] { spawn(edit(viewModel_, std::nullopt)); });
    // The close control is added just for the picker; without a close callback it is left out of
    // the bar.
    if (options_.onClose) titleBar_.addAction(close_);
    add_.set_margin_end(16);
    titleBar_.addAction(add_);
  }

  void subscribe() {
    // The error listener gets a weak token, so it can tell when the page no longer exists without
    // keeping it alive.
    std::weak_ptr<char> shown = alive_;
    listenErrors(*this, *viewModel_, [shown] { return !shown.expired(); });
    listen(viewModel_->subjects(), [this](const std::vector<SubjectWithState>& subjects) { show(subjects); });
    listen(viewModel_->selectedIds(), [this](const std::vector<std::string>& ids) { showSelection(ids); });
    listen(viewModel_->selectDevice(), [this](const SelectDevice& event) { spawn(selectDevice(viewModel_, event)); });
  }

  void show(const std::vector<SubjectWithState>& subjects) {
    // get_children() returns its own list, so removing while looping is fine. Rows leave the box
    // before items_, which owns them, destroys them.
    for (auto* child : list_.get_children()) list_.remove(*child);
    items_.clear();
    for (const auto& subject : subjects) {
      // Each new row reads its tick from the view-model through itemOptions(), so a selection
      // survives a rebuild.
      auto item = std::make_unique<SubjectListItem>(subject, itemOptions(subject));
      list_.pack_start(*item, Gtk::PACK_SHRINK);
      items_.push_back(std::move(item));
    }
    list_.show_all();
  }

  SubjectListItem::Options itemOptions(const SubjectWithState& subject) {
    // The callbacks capture this pointer and copies of the baby's data instead of the page,
    // because the coroutines they start may outlast it.
    auto viewModel = viewModel_;
    SubjectListItem::Options item;
    // Deleting needs both the baby's own permission and that it was not selected from the start: a
    // deletable baby that is already monitored gets no delete button.
    item.canDelete = subject.canBeDeleted && !contains(options_.initialSelectedIds, subject.id);
    item.selectionMode = options_.selectionMode;
    item.selected = viewModel_->isSelected(subject.id);
    if (subject.customAvatarUrl && viewModel_->images()) {
      item.photo = [images = viewModel_->images(), url = *subject.customAvatarUrl,
                    headers = viewModel_->imageHeaders()] { return images->load(url, headers); };
    }
    item.onEdit = [viewModel, subject] { spawn(edit(viewModel, subject)); };
    item.onDelete = [viewModel, id = subject.id] { spawn(confirmDelete(viewModel, id)); };
    // Babies already monitored stay selected.
    const bool locked = contains(options_.initialSelectedIds, subject.id);
    item.onToggle = [viewModel, id = subject.id, locked] {
      // For a locked baby the click ends here. The row has already put its box back, so the tick
      // stays.
      if (!locked) spawn(viewModel->changeSelection(id, false));
    };
    return item;
  }

  void showSelection(const std::vector<std::string>& ids) {
    for (auto& item : items_) item->setSelected(contains(ids, item->subjectId()));
    // An empty selection hides the button again, as does the settings page, where selectionMode is
    // false.
    go_.set_visible(options_.selectionMode && !ids.empty());
  }

  // Removes the babies that were selected from the start and keeps the order of the rest: with
  // initial a and selected a, c, b the callback gets c, b. The selection must already have a value
  // when this runs; the button that calls it is hidden until a non-empty one arrives.
  void monitor() {
    std::vector<std::string> chosen;
    for (const auto& id : *viewModel_->selectedIds().value())
      if (!contains(options_.initialSelectedIds, id)) chosen.push_back(id);
    if (options_.onMonitor) options_.onMonitor(std::move(chosen));
  }

  static Task<void> edit(std::shared_ptr<SubjectsViewModel> viewModel, std::optional<SubjectWithState> subject) {
    auto editing = showSubjectDetailDialog(std::move(subject));
    const bool changed = co_await editing;
    // False means the editor was dismissed without a save or its close control, so the list is not
    // reloaded.
    if (!changed) co_return;
    auto reloading = viewModel->loadSubjects(true, true);
    co_await reloading;
  }

  static Task<void> confirmDelete(std::shared_ptr<SubjectsViewModel> viewModel, std::string subjectId) {
    const auto& texts = currentLocalizations();
    auto asking = showDeleteDialog(
        std::string(texts.warning_title()), std::string(texts.subject_delete_message()),
        [viewModel, subjectId] {
          // The delete starts before the dialog closes, so the captures are no longer needed if
          // closing destroys this callback.
          spawn(viewModel->deleteSubject(subjectId));
          DialogHost::instance().closeTop();
        },
        [] { DialogHost::instance().closeTop(); });
    co_await asking;
  }

  // The event is taken by value because the coroutine still needs the baby's identifier after the
  // wait, when the emitted object may be gone. Closing the chooser without a device starts no
  // call.
  static Task<void> selectDevice(std::shared_ptr<SubjectsViewModel> viewModel, SelectDevice event) {
    auto asking = showSelectDeviceDialog(event.subject.toSubject(), event.devices);
    const auto chosen = co_await asking;
    if (chosen) viewModel->callToMonitor(event.subject.id, *chosen);
  }

  const AppLocalizations& texts_;
  // Expires with the page; the error subscription checks it.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  SubjectsScreenOptions options_;
  std::shared_ptr<SubjectsViewModel> viewModel_;
  Gtk::Box page_{Gtk::ORIENTATION_VERTICAL, 0};
  TitleBar titleBar_;
  Gtk::Button add_;
  Gtk::Box addBox_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Label addLabel_;
  SvgImage addIcon_;
  DialogCloseButton close_;
  Gtk::Separator divider_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box list_{Gtk::ORIENTATION_VERTICAL, 10};
  // Owns the rows that list_ displays. Declared after list_, so at destruction the rows go first,
  // while their container still exists.
  std::vector<std::unique_ptr<SubjectListItem>> items_;
  FilledButton go_;
  ScaffoldWithLoader scaffold_;
};

}  // namespace

std::unique_ptr<Gtk::Widget> makeSubjectsScreen(SubjectsScreenOptions options,
                                                std::shared_ptr<SubjectsViewModel> viewModel) {
  // A view-model passed in is used as it is, and the page disposes it on destruction just like one
  // created here.
  if (!viewModel) viewModel = SubjectsViewModel::create();
  return std::make_unique<SubjectsScreen>(std::move(options), std::move(viewModel));
}

}  // namespace quilo
