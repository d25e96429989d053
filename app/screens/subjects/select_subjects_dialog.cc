#include "screens/subjects/select_subjects_dialog.h"

#include <gtkmm.h>

#include <algorithm>
#include <memory>

#include "app_localizations.h"
#include "base/service_registry.h"
#include "dialogs/dialog_host.h"
#include "localization/localizations.h"
#include "repository/subjects_repository.h"
#include "repository/user_repository.h"
#include "screens/monitoring/monitoring_icons.h"
#include "widget/icon_button.h"
#include "widget/svg_image.h"

namespace quilo {

namespace {

constexpr std::string_view kCloseIcon = "assets/images/close_button.svg";

struct Picking {
  std::vector<std::string> initial;
  std::vector<std::string> ticked;  // newly ticked, in order
  std::optional<std::vector<std::string>> result;
};

Task<Result<std::vector<ApiSubject>>> loadSubjects() {
  auto user = getIfRegistered<UserRepository>();
  auto subjects = getIfRegistered<SubjectsRepository>();
  if (!user || !subjects) co_return Result<std::vector<ApiSubject>>::success({});
  auto groupLoading = user->getGroupId();
  auto group = co_await groupLoading;
  if (group.isFailure()) co_return Result<std::vector<ApiSubject>>::failure(group.exception());
  auto loading = subjects->getSubjects(group.value(), false);
  co_return co_await loading;
}

Gtk::Widget* subjectRow(const ApiSubject& subject, const std::shared_ptr<Picking>& picking, Gtk::Button& go) {
  auto* row = Gtk::manage(new Gtk::CheckButton());
  auto* content = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 16));
  auto* avatar = Gtk::manage(new SvgImage(monitoring_icons::avatar(subject.getAvatarType()), 48, 48));
  avatar->set_size_request(48, 48);
  content->pack_start(*avatar, Gtk::PACK_SHRINK);
  auto* name = Gtk::manage(new Gtk::Label(subject.name));
  name->get_style_context()->add_class("title-16");
  content->pack_start(*name, Gtk::PACK_SHRINK);
  row->add(*content);
  const bool locked = std::find(picking->initial.begin(), picking->initial.end(), subject.uuid) != picking->initial.end();
  row->set_active(locked);
  row->set_sensitive(!locked);
  row->signal_toggled().connect([row, picking, id = subject.uuid, &go] {
    auto& ticked = picking->ticked;
    std::erase(ticked, id);
    if (row->get_active()) ticked.push_back(id);
    go.set_sensitive(!ticked.empty());
  });
  return row;
}

}  // namespace

Task<std::optional<std::vector<std::string>>> showSelectSubjectsDialog(std::vector<std::string> initialSelectedIds) {
  auto loading = loadSubjects();
  auto subjects = co_await loading;
  if (subjects.isFailure()) {
    handleError(subjects.exception());
    co_return std::nullopt;
  }
  const auto& texts = currentLocalizations();
  auto picking = std::make_shared<Picking>();
  picking->initial = std::move(initialSelectedIds);

  auto box = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 16);
  box->set_size_request(520, -1);
  box->set_margin_start(32);
  box->set_margin_end(32);
  box->set_margin_top(32);
  box->set_margin_bottom(32);
  auto* header = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
  auto* title = Gtk::manage(new Gtk::Label(std::string(texts.master_subject_picker_title())));
  title->get_style_context()->add_class("title-24");
  header->set_center_widget(*title);
  // A click outside does not close the picker; this does (and Escape's stand-in for the keyboard).
  auto* close = Gtk::manage(new IconButton(kCloseIcon, 24, std::string(texts.general_back()),
                                           [] { DialogHost::instance().closeTop(); }));
  header->pack_end(*close, Gtk::PACK_SHRINK);
  box->pack_start(*header, Gtk::PACK_SHRINK);
  auto* list = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
  auto* go = Gtk::manage(new Gtk::Button(std::string(texts.go_monitor_button_title())));
  go->get_style_context()->add_class("filled");
  go->set_sensitive(false);
  for (const auto& subject : subjects.value()) list->pack_start(*subjectRow(subject, picking, *go), Gtk::PACK_SHRINK);
  auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller->set_propagate_natural_height(true);
  scroller->set_max_content_height(360);
  scroller->add(*list);
  box->pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
  go->signal_clicked().connect([picking] {
    picking->result = picking->ticked;
    DialogHost::instance().closeTop();
  });
  box->pack_start(*go, Gtk::PACK_SHRINK);
  auto showing = DialogHost::instance().show(std::move(box), false, go);
  co_await showing;
  co_return picking->result;
}

}  // namespace quilo
