/*
 * Joins single-character entries into one code and hands it to the sink once each of them is
 * filled. Inserted text is caught before GTK stores it: the insert-text handler stops the signal
 * and passes the text to onInsert, which writes one digit, moves the focus on and then checks for
 * a complete code. Backspace is caught the same way by onKeyPress. The entries are the only place
 * the code is kept, so text() and isComplete() read them afresh on each call.
 */
#include "screens/pairing/five_digits_field.h"

#include <glib-object.h>

namespace quilo {

namespace {
constexpr const char* kHint = "_";
constexpr const char* kFocusedClass = "focused";

// The first decimal digit of a text, or an empty text.
Glib::ustring firstDigit(const Glib::ustring& text) {
  for (const gunichar c : text) {
    // Only ASCII digits count: "a7b3" gives "7", and digits of other scripts are passed over.
    if (c >= '0' && c <= '9') return Glib::ustring(1, c);
  }
  return {};
}
}  // namespace

FiveDigitsField::FiveDigitsField(Sink sink, const std::string& accessibleName)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 16), sink_(std::move(sink)) {
  get_style_context()->add_class("five-digits-field");
  set_halign(Gtk::ALIGN_CENTER);
  set_direction(Gtk::TEXT_DIR_LTR);  // a code reads left to right in every language
  if (auto accessible = get_accessible()) {
    accessible->set_name(accessibleName);
    accessible->set_role(Atk::ROLE_PANEL);
  }
  for (int i = 0; i < kLength; ++i) buildBox(i);
  for (int i = 0; i < kLength; ++i) {
    box(i).get_accessible()->set_name(accessibleName + " " + std::to_string(i + 1) + "/" + std::to_string(kLength));
  }
  // The first box takes the focus when the field first appears in its window.
  signal_map().connect([this] {
    // A widget can be mapped again after being hidden; the flag keeps that from pulling the focus
    // back to the first box.
    if (focusedOnce_) return;
    focusedOnce_ = true;
    box(0).grab_focus();
  });
}

void FiveDigitsField::buildBox(int index) {
  // The handlers below keep this reference, which stays valid because boxes_ is a fixed array
  // inside the field.
  auto& digit = boxes_[static_cast<std::size_t>(index)];
  auto& entry = digit.entry;
  entry.get_style_context()->add_class("digit-box");
  entry.set_width_chars(1);
  entry.set_max_width_chars(1);
  entry.set_alignment(Gtk::ALIGN_CENTER);
  entry.set_has_frame(false);
  entry.set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
  entry.set_size_request(56, 56);
  digit.hint.set_text(kHint);
  digit.hint.get_style_context()->add_class("digit-hint");
  digit.overlay.add(entry);
  digit.overlay.add_overlay(digit.hint);
  // The hint lies on top of the entry, so clicks on it have to fall through for the entry to get
  // the focus.
  digit.overlay.set_overlay_pass_through(digit.hint, true);
  pack_start(digit.overlay, Gtk::PACK_SHRINK);

  // Every insertion (typing, paste, input method) goes through onInsert, which keeps one digit.
  entry.signal_insert_text().connect(
      [this, index](const Glib::ustring& text, int*) {
        // onInsert's own set_text emits insert-text again; inserting_ lets that one pass,
        // otherwise it would be stopped here and the box would stay empty.
        if (inserting_) return;
        g_signal_stop_emission_by_name(box(index).gobj(), "insert-text");
        onInsert(index, text);
      },
      false);
  entry.signal_changed().connect([&digit] { digit.hint.set_visible(digit.entry.get_text().empty()); });
  entry.signal_key_press_event().connect([this, index](GdkEventKey* event) { return onKeyPress(index, event); }, false);
  entry.signal_focus_in_event().connect([&digit](GdkEventFocus*) {
    digit.hint.get_style_context()->add_class(kFocusedClass);
    return false;
  });
  entry.signal_focus_out_event().connect([&digit](GdkEventFocus*) {
    digit.hint.get_style_context()->remove_class(kFocusedClass);
    return false;
  });
}

void FiveDigitsField::onInsert(int index, const Glib::ustring& inserted) {
  auto& entry = box(index);
  const Glib::ustring digit = firstDigit(inserted);
  if (digit.empty()) return;
  int start = 0, end = 0;
  // A selected digit may be overtyped: with "4" selected the bounds are 0 and 1, so a typed 7
  // replaces it.
  const bool replacing = entry.get_selection_bounds(start, end) && end > start;
  if (!entry.get_text().empty() && !replacing) return;  // a full box keeps its digit
  inserting_ = true;
  entry.set_text(digit);
  inserting_ = false;
  moveFocusAfter(index);
  // Replacing a digit in a full field reports again: 12345 with its second box changed to 9 sends
  // 19345.
  if (isComplete()) sink_(text());
}

void FiveDigitsField::moveFocusAfter(int index) {
  // For index 4 the sum is 5, so there is no next box and the window drops the focus instead.
  if (index + 1 < kLength) {
    box(index + 1).grab_focus();
  } else if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) {
    window->unset_focus();
  }
}

bool FiveDigitsField::onKeyPress(int index, GdkEventKey* event) {
  // Returning false leaves the key to the entry, which then deletes its own digit; the first box
  // has no previous one to clear.
  if (event->keyval != GDK_KEY_BackSpace || index == 0 || !box(index).get_text().empty()) return false;
  auto& previous = box(index - 1);
  previous.grab_focus();
  previous.set_text("");
  return true;
}

std::string FiveDigitsField::text() const {
  std::string code;
  // An empty box adds nothing and leaves no gap: 1, empty, 3 gives "13", so positions can be
  // relied on only when isComplete() holds.
  for (const auto& digit : boxes_) code += digit.entry.get_text().raw();
  return code;
}

bool FiveDigitsField::isComplete() const {
  for (const auto& digit : boxes_) {
    if (digit.entry.get_text().size() != 1) return false;
  }
  return true;
}

}  // namespace quilo
