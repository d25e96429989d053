/*
 * Reads and drives another program's widgets through AT-SPI calls, each of which can fail on its
 * own. Searches start from `application` or any node, walk `children` recursively and return the
 * first match in depth-first order. The actions ask a node for the matching interface and return
 * false when it is missing or the call fails. Failed reads turn into empty strings, lists or
 * rectangles instead of errors, so callers can simply poll again while the interface changes.
 */
#include "journeys/accessible.h"

#include <algorithm>
#include <array>

namespace quilo::test {
namespace {

// Takes a string that AT-SPI handed over; empty when the call failed.
std::string takeText(gchar* text, GError* error) {
  // Both pointers are owned before the test, so text and error are freed on either path.
  GMallocPtr<gchar> owned(text);
  GErrorPtr failure(error);
  return owned && !failure ? std::string(owned.get()) : std::string();
}

// A node that isn't showing cuts off its whole subtree, so a showing child below a hidden parent
// is not collected.
void collectShowing(const Accessible& node, std::vector<Accessible>& out) {
  if (!node.showing()) return;
  out.push_back(node);
  for (auto& child : node.children()) collectShowing(child, out);
}

}  // namespace

// The desktop's children are the registered applications. A program that is still starting gives
// nullopt, so callers can retry.
std::optional<Accessible> Accessible::application(const std::string& name) {
  Accessible desktop(adopt(atspi_get_desktop(0)));
  for (auto& app : desktop.children())
    if (app.name() == name) return app;
  return std::nullopt;
}

std::string Accessible::name() const {
  GError* error = nullptr;
  gchar* text = atspi_accessible_get_name(object_.get(), &error);
  return takeText(text, error);
}

std::string Accessible::role() const {
  GError* error = nullptr;
  gchar* text = atspi_accessible_get_role_name(object_.get(), &error);
  return takeText(text, error);
}

// A missing state set counts as the state being off.
bool Accessible::hasState(AtspiStateType state) const {
  GObjectPtr<AtspiStateSet> states(atspi_accessible_get_state_set(object_.get()));
  return states && atspi_state_set_contains(states.get(), state);
}

std::vector<Accessible> Accessible::children() const {
  std::vector<Accessible> out;
  GError* error = nullptr;
  const gint count = atspi_accessible_get_child_count(object_.get(), &error);
  GErrorPtr failure(error);
  // A count of zero or less skips the loop. A child that can't be fetched, for instance because it
  // has just gone, is left out, so positions in the result may differ from AT-SPI indexes.
  for (gint i = 0; i < count; ++i) {
    GError* childError = nullptr;
    AtspiAccessible* child = atspi_accessible_get_child_at_index(object_.get(), i, &childError);
    GErrorPtr childFailure(childError);
    if (child) out.emplace_back(adopt(child));
  }
  return out;
}

std::vector<Accessible> Accessible::showingDescendants() const {
  std::vector<Accessible> out;
  // An application itself is never "showing"; its windows are.
  if (role() == "application") {
    for (auto& window : children()) collectShowing(window, out);
  } else {
    collectShowing(*this, out);
  }
  return out;
}

// Collects the whole showing tree before comparing, this node included. An empty name is not a
// wildcard: it matches unnamed nodes.
std::optional<Accessible> Accessible::find(const std::string& role, const std::string& name) const {
  for (auto& node : showingDescendants())
    if ((role.empty() || node.role() == role) && node.name() == name) return node;
  return std::nullopt;
}

// An empty text is contained in every name, so it matches the first showing node of the role.
std::optional<Accessible> Accessible::findContaining(const std::string& role, const std::string& text) const {
  for (auto& node : showingDescendants())
    if ((role.empty() || node.role() == role) && node.name().find(text) != std::string::npos) return node;
  return std::nullopt;
}

// Tests "visible" rather than "showing", which is how it reaches widgets scrolled out of view.
// This node itself is not tested, and invisible children are skipped with all below them.
std::optional<Accessible> Accessible::findVisible(const std::string& role, const std::string& name) const {
  for (auto& child : children()) {
    if (!child.visible()) continue;
    if ((role.empty() || child.role() == role) && child.name() == name) return child;
    if (auto found = child.findVisible(role, name)) return found;
  }
  return std::nullopt;
}

// Works out how far the target sticks out of the pane and moves the bar by that much plus a
// margin. With a pane from y 100 to 500, a target from 560 to 600 gives 600 - 500 + 16 = 116; one
// starting at 60 gives 60 - 100 - 16 = -56. A target already in view gives 0, but still needs a
// bar for a true result.
bool Accessible::scrollTo(const Accessible& target) const {
  const AtspiRect pane = extents();
  const AtspiRect wanted = target.extents();
  constexpr int kMargin = 16;
  int delta = 0;
  if (wanted.y + wanted.height > pane.y + pane.height)
    delta = wanted.y + wanted.height - (pane.y + pane.height) + kMargin;
  else if (wanted.y < pane.y)
    delta = wanted.y - pane.y - kMargin;
  for (auto& child : children()) {
    const AtspiRect bar = child.extents();
    // Only a bar taller than wide is vertical. One without a readable rectangle is 0 by 0 and is
    // skipped too.
    if (child.role() != "scroll bar" || bar.height <= bar.width) continue;
    GObjectPtr<AtspiValue> value(atspi_accessible_get_value_iface(child.object_.get()));
    if (!value) return false;
    GError* error = nullptr;
    const double now = atspi_value_get_current_value(value.get(), &error);
    const double top = atspi_value_get_maximum_value(value.get(), &error);
    const double bottom = atspi_value_get_minimum_value(value.get(), &error);
    GErrorPtr readFailure(error);
    if (readFailure) return false;
    error = nullptr;
    // The clamp keeps the value in the bar's range, so near either end the margin may be cut
    // short.
    const bool moved = atspi_value_set_current_value(value.get(), std::clamp(now + delta, bottom, top), &error);
    GErrorPtr failure(error);
    return moved && !failure;
  }
  return false;
}

bool Accessible::activate() const {
  GObjectPtr<AtspiAction> action(atspi_accessible_get_action_iface(object_.get()));
  if (!action) return false;
  GError* error = nullptr;
  // Index 0 is the object's first action.
  const bool done = atspi_action_do_action(action.get(), 0, &error);
  GErrorPtr failure(error);
  return done && !failure;
}

// Replaces the whole contents rather than inserting at the cursor.
bool Accessible::setText(const std::string& text) const {
  GObjectPtr<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(object_.get()));
  if (!editable) return false;
  GError* error = nullptr;
  const bool done = atspi_editable_text_set_text_contents(editable.get(), text.c_str(), &error);
  GErrorPtr failure(error);
  return done && !failure;
}

bool Accessible::focus() const {
  GObjectPtr<AtspiComponent> component(atspi_accessible_get_component_iface(object_.get()));
  if (!component) return false;
  GError* error = nullptr;
  const bool done = atspi_component_grab_focus(component.get(), &error);
  GErrorPtr failure(error);
  return done && !failure;
}

// An all-zero rectangle means that the object has no component interface or the call failed.
AtspiRect Accessible::extents() const {
  AtspiRect rect{};
  GObjectPtr<AtspiComponent> component(atspi_accessible_get_component_iface(object_.get()));
  if (!component) return rect;
  GError* error = nullptr;
  GMallocPtr<AtspiRect> got(atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, &error));
  GErrorPtr failure(error);
  if (got) rect = *got;
  return rect;
}

// Compares exact AT-SPI role names, so containers and labels such as "filler" or "label" are not
// controls.
bool isControlRole(const std::string& role) {
  static const std::array<const char*, 10> kControls = {"push button", "toggle button", "check box",     "radio button",
                                                        "menu item",   "text",          "password text", "combo box",
                                                        "slider",      "spin button"};
  return std::any_of(kControls.begin(), kControls.end(), [&](const char* r) { return role == r; });
}

}  // namespace quilo::test
