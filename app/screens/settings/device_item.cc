/*
 * Lays out one device as a row: icon, name, then either a label for the current device or its
 * state with rename and remove buttons. The constructor decides all of it once, so a new name or
 * state needs a new item. platformIcon() works apart from the row and turns a platform's name into
 * the path of an icon.
 */
#include "screens/settings/device_item.h"

#include <algorithm>
#include <cctype>

#include "app_localizations.h"
#include "extensions/int_extensions.h"
#include "extensions/string_extensions.h"
#include "localization/localizations.h"
#include "model/device/device_platform.h"

namespace quilo {

namespace {
constexpr std::string_view kActive = "assets/images/ic_device_active.svg";
constexpr std::string_view kInactive = "assets/images/ic_device_inactive.svg";
constexpr std::string_view kEdit = "assets/images/ic_edit.svg";
constexpr std::string_view kTrash = "assets/images/ic_trash.svg";
}  // namespace

std::string_view platformIcon(std::string_view platformName) {
  // A lower-case copy, so "Windows" is looked up as "windows". The lambda takes unsigned char
  // because std::tolower is undefined for negative values other than EOF.
  std::string lower(platformName);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // The returned views point to string literals, so they stay valid after the local copy is gone.
  switch (device_platform::fromName(lower)) {
    case DevicePlatform::ios: return "assets/images/ic_device_apple.svg";
    case DevicePlatform::macos: return "assets/images/ic_device_mac.svg";
    case DevicePlatform::windows: return "assets/images/ic_device_windows.svg";
    case DevicePlatform::web: return "assets/images/ic_device_web.svg";
    case DevicePlatform::linux: return "assets/images/ic_device_linux.svg";
    // Whatever has no case above gets the Android icon.
    default: return "assets/images/ic_device_android.svg";
  }
}

DeviceItem::DeviceItem(std::string_view icon, const std::string& name, bool isCurrent, bool active,
                       std::function<void()> onDelete, std::function<void()> onEdit)
    : icon_(icon, 32, 32),
      state_(active ? kActive : kInactive, 24, 24),
      edit_(kEdit, 24, formatStringWithOneArgument(std::string(currentLocalizations().device_rename()), name),
            std::move(onEdit)),
      delete_(kTrash, 24, formatStringWithOneArgument(std::string(currentLocalizations().device_remove()), name),
              std::move(onDelete)) {
  const auto& texts = currentLocalizations();
  const int gap = isSmallWidth() ? 8 : 16;
  get_style_context()->add_class("device-item");
  for (auto* button : {&edit_, &delete_}) button->setTint(Gdk::RGBA("#FFFFFF"));
  row_.set_margin_start(16);
  row_.set_margin_end(16);
  row_.set_margin_top(16);
  row_.set_margin_bottom(16);
  row_.pack_start(icon_, Gtk::PACK_SHRINK);
  name_.set_text(name);
  name_.get_style_context()->add_class("bold");
  name_.set_ellipsize(Pango::ELLIPSIZE_END);
  name_.set_xalign(0.0f);
  name_.set_margin_start(gap);
  name_.set_margin_end(gap);
  row_.pack_start(name_, Gtk::PACK_EXPAND_WIDGET);
  // The current device can't be renamed or removed from its row: both buttons are built but not
  // packed, so they can't be clicked, and active has no visible effect.
  if (isCurrent) {
    current_.set_text(std::string(texts.current()));
    row_.pack_start(current_, Gtk::PACK_SHRINK);
  } else {
    // Put into words for the tooltip and for screen readers, as otherwise the icon alone carries
    // the state.
    const auto state = std::string(active ? texts.device_online() : texts.device_offline());
    state_.set_tooltip_text(state);
    state_.get_accessible()->set_name(state);
    row_.pack_start(state_, Gtk::PACK_SHRINK);
    edit_.set_margin_start(isSmallWidth() ? 16 : 32);
    row_.pack_start(edit_, Gtk::PACK_SHRINK);
    delete_.set_margin_start(gap);
    row_.pack_start(delete_, Gtk::PACK_SHRINK);
  }
  add(row_);
}

}  // namespace quilo
