// Five one-digit boxes for a pairing code. Typing moves on to the next box, Backspace in an empty
// box goes back and clears the previous one, and every complete code goes to the sink.
#pragma once

#include <gtkmm.h>

#include <array>
#include <functional>
#include <string>

namespace quilo {

class FiveDigitsField : public Gtk::Box {
 public:
  static constexpr int kLength = 5;
  using Sink = std::function<void(const std::string&)>;

  // `accessibleName` names the field; each box is named after it with its position.
  FiveDigitsField(Sink sink, const std::string& accessibleName);

  Gtk::Entry& box(int index) { return boxes_[static_cast<std::size_t>(index)].entry; }
  // The boxes' texts joined in order.
  std::string text() const;
  // Every box holds exactly one character.
  bool isComplete() const;

 private:
  struct DigitBox {
    Gtk::Overlay overlay;
    Gtk::Entry entry;
    Gtk::Label hint;
  };
  void buildBox(int index);
  void onInsert(int index, const Glib::ustring& inserted);
  bool onKeyPress(int index, GdkEventKey* event);
  void moveFocusAfter(int index);

  Sink sink_;
  std::array<DigitBox, kLength> boxes_;
  bool inserting_ = false;
  bool focusedOnce_ = false;
};

}  // namespace quilo
