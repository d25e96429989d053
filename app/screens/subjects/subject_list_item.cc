/*
 * Lays out one baby as a row of picture, texts, state icon and buttons, adding the delete button
 * and check box only when the options ask for them. The constructor builds everything once from
 * the given data; afterwards setSelected() is what changes the row. A click on the check box is
 * undone at once and passed on through the toggle callback, and the owner answers with
 * setSelected() if the selection really changes.
 */
#include "screens/subjects/subject_list_item.h"

#include "app_localizations.h"
#include "extensions/int_extensions.h"
#include "extensions/string_extensions.h"
#include "localization/localizations.h"
#include "screens/monitoring/monitoring_icons.h"

namespace quilo {

namespace {
constexpr std::string_view kActive = "assets/images/ic_device_active.svg";
constexpr std::string_view kInactive = "assets/images/ic_device_inactive.svg";
constexpr std::string_view kEdit = "assets/images/ic_edit.svg";
constexpr std::string_view kTrash = "assets/images/ic_trash.svg";
constexpr std::string_view kTicked = "assets/images/ic_green_check.svg";
constexpr std::string_view kUnticked = "assets/images/ic_checkbox.svg";
constexpr int kPicture = 30;
}  // namespace

// The callbacks and the photo source are moved out of `options` one at a time, some here and some
// in the body, so each must be read no more than once. The flags are plain values and stay usable
// throughout.
SubjectListItem::SubjectListItem(const SubjectWithState& subject, Options options)
    : subjectId_(subject.id),
      selected_(options.selected),
      onToggle_(std::move(options.onToggle)),
      picture_(monitoring_icons::avatar(avatar_type::fromRawValue(subject.avatarType)), kPicture, true),
      state_(subject.active ? kActive : kInactive, 24, 24),
      edit_(kEdit, 24, formatStringWithOneArgument(std::string(currentLocalizations().subject_edit()), subject.name),
            std::move(options.onEdit)) {
  const auto& texts = currentLocalizations();
  const bool narrow = isSmallWidth();
  // On a small width the spacing is halved, 8 and 16 instead of 16 and 32, which leaves more room
  // for the texts.
  const int gap = narrow ? 8 : 16;
  const int wide = narrow ? 16 : 32;
  get_style_context()->add_class("subject-item");
  row_.set_margin_start(12);
  row_.set_margin_end(12);
  row_.set_margin_top(10);
  row_.set_margin_bottom(10);
  picture_.set_margin_start(8);
  picture_.set_margin_end(8);
  picture_.set_margin_top(8);
  picture_.set_margin_bottom(8);
  picture_.set_valign(Gtk::ALIGN_CENTER);
  picture_.get_accessible()->set_name(subject.name);
  // The picture starts as the drawn avatar, so a baby without a photo, or a row without a source,
  // simply keeps it.
  if (subject.customAvatarUrl && options.photo) picture_.load(std::move(options.photo));
  row_.pack_start(picture_, Gtk::PACK_SHRINK);
  buildTexts(subject);
  texts_.set_margin_start(gap);
  texts_.set_margin_end(gap);
  row_.pack_start(texts_, Gtk::PACK_EXPAND_WIDGET);
  const auto state = std::string(subject.active ? texts.device_online() : texts.device_offline());
  state_.set_tooltip_text(state);
  state_.get_accessible()->set_name(state);
  state_.get_accessible()->set_role(Atk::ROLE_IMAGE);
  state_.set_valign(Gtk::ALIGN_CENTER);
  row_.pack_start(state_, Gtk::PACK_SHRINK);
  edit_.setTint(Gdk::RGBA("#FFFFFF"));
  edit_.set_margin_start(wide);
  edit_.set_valign(Gtk::ALIGN_CENTER);
  row_.pack_start(edit_, Gtk::PACK_SHRINK);
  // delete_ stays null when deleting is not allowed, and the row then has no gap for it.
  if (options.canDelete) {
    delete_ = std::make_unique<IconButton>(
        kTrash, 24, formatStringWithOneArgument(std::string(texts.device_remove()), subject.name),
        std::move(options.onDelete));
    delete_->setTint(Gdk::RGBA("#FFFFFF"));
    delete_->set_margin_start(wide);
    delete_->set_valign(Gtk::ALIGN_CENTER);
    row_.pack_start(*delete_, Gtk::PACK_SHRINK);
  }
  if (options.selectionMode) buildSelection(subject.name, wide);
  add(row_);
}

void SubjectListItem::buildTexts(const SubjectWithState& subject) {
  texts_.set_valign(Gtk::ALIGN_CENTER);
  // Names are the user's own: long ones wrap rather than being cut.
  for (auto* label : {&name_, &device_}) {
    label->set_xalign(0.0f);
    label->set_line_wrap(true);
    label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    // A natural width of one character stops a long name from demanding its full length; the label
    // then wraps in whatever width the row gives it.
    label->set_max_width_chars(1);
  }
  name_.set_text(subject.name);
  name_.get_style_context()->add_class("bold");
  name_.get_style_context()->add_class("text-14");
  texts_.pack_start(name_, Gtk::PACK_SHRINK);
  // Without a child unit device_ is not packed, so the name alone is centred vertically.
  if (subject.slaveDeviceName) {
    device_.set_text(*subject.slaveDeviceName);
    device_.get_style_context()->add_class("text-12");
    texts_.pack_start(device_, Gtk::PACK_SHRINK);
  }
}

// A check box drawn with the theme's own pictures; the selection itself lives in the view-model,
// so a click only asks for the change and the box shows what the view-model says.
void SubjectListItem::buildSelection(const std::string& name, int gap) {
  check_ = std::make_unique<Gtk::CheckButton>();
  checkImage_ = std::make_unique<SvgImage>(selected_ ? kTicked : kUnticked, 18, 18);
  checkImage_->set_size_request(18, 18);
  // Turns off the theme's own indicator, so that the added picture is what shows the state.
  check_->set_mode(false);
  check_->set_relief(Gtk::RELIEF_NONE);
  check_->get_style_context()->add_class("image");
  check_->add(*checkImage_);
  // Set before the handler is connected, so the initial state does not count as a click.
  check_->set_active(selected_);
  check_->get_accessible()->set_name(name);
  check_->set_tooltip_text(name);
  check_->set_margin_start(gap);
  check_->set_valign(Gtk::ALIGN_CENTER);
  // GTK has already flipped the box when this runs. For an unticked row, the click makes it
  // active, setSelected(false) puts it back, and then the owner is asked; the tick appears when
  // the owner calls setSelected(true).
  check_->signal_toggled().connect([this] {
    if (updating_) return;
    setSelected(selected_);
    if (onToggle_) onToggle_();
  });
  row_.pack_start(*check_, Gtk::PACK_SHRINK);
}

void SubjectListItem::setSelected(bool selected) {
  selected_ = selected;
  if (!check_) return;
  // set_active() emits the toggled signal again when the state differs. The flag makes the handler
  // ignore that, which would otherwise recurse and report a click nobody made.
  updating_ = true;
  check_->set_active(selected);
  updating_ = false;
  checkImage_->setAsset(selected ? kTicked : kUnticked);
}

}  // namespace quilo
