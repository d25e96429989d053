// What a screen reader sees of a running program: its accessible objects on the AT-SPI bus,
// found by role and name, clicked through their actions and filled through their editable text.
#pragma once

#include <atspi/atspi.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/gobject_ptr.h"

namespace quilo::test {

class Accessible {
 public:
  // Copies share the one reference.
  explicit Accessible(GObjectPtr<AtspiAccessible> object) : object_(object.release(), GObjectUnref{}) {}

  // The running application of that name on the desktop, when it has registered.
  static std::optional<Accessible> application(const std::string& name);

  std::string name() const;
  std::string role() const;
  bool showing() const { return hasState(ATSPI_STATE_SHOWING); }
  bool sensitive() const { return hasState(ATSPI_STATE_SENSITIVE); }
  bool visible() const { return hasState(ATSPI_STATE_VISIBLE); }
  bool hasState(AtspiStateType state) const;
  std::vector<Accessible> children() const;

  // Every showing object below this one (this one included), depth first.
  std::vector<Accessible> showingDescendants() const;
  // The first showing descendant with that role and name (an empty role matches any).
  std::optional<Accessible> find(const std::string& role, const std::string& name) const;
  // The first showing descendant whose name contains the text.
  std::optional<Accessible> findContaining(const std::string& role, const std::string& text) const;

  // The first visible descendant with that role and name, also one scrolled out of view.
  std::optional<Accessible> findVisible(const std::string& role, const std::string& name) const;
  // On a scroll pane: moves its vertical scroll bar, as a person drags it, until `target`
  // (inside the pane) is in view. False when the pane has no such bar.
  bool scrollTo(const Accessible& target) const;

  // The object's first action ("click", "activate", "press"); false when it has none or fails.
  bool activate() const;
  bool setText(const std::string& text) const;
  bool focus() const;

  // The pixel rectangle on the screen.
  AtspiRect extents() const;

  // "role 'name'" for messages.
  std::string describe() const { return role() + " '" + name() + "'"; }

 private:
  std::shared_ptr<AtspiAccessible> object_;
};

// Controls a person operates: a screen reader announces them by their name.
bool isControlRole(const std::string& role);

}  // namespace quilo::test
