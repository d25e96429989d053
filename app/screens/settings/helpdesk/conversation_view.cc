/*
 * Shows the helpdesk messages as rows and scrolls to the newest. show() groups the messages, keeps
 * the leading rows that equal those on screen, rebuilds the rest and starts the scroll. rows_ and
 * rowWidgets_ run in parallel, one widget for each row, and have to change together. A timer
 * drives the scroll, and layout changes during it add extra steps.
 */
#include "screens/settings/helpdesk/conversation_view.h"

#include <algorithm>
#include <cmath>

#include "extensions/int_extensions.h"
#include "screens/settings/helpdesk/message_item.h"

namespace quilo {

namespace {
constexpr auto kScrollDuration = std::chrono::milliseconds(300);
constexpr auto kScrollFrame = std::chrono::milliseconds(16);
// Above this window width two offered topics in a row share one line.
constexpr int kPairedOptionsMinWidth = 400;

bool isOption(const ChatbotMessage& m) { return m.type == ChatbotMessageType::option; }

// Searches depth first, the widget itself before its children. Unmapped widgets are passed over
// because they are not on screen; the result is null if nothing fits.
Gtk::Widget* firstFocusable(Gtk::Widget& widget) {
  if (widget.get_can_focus() && widget.get_mapped()) return &widget;
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
    for (auto* child : container->get_children()) {
      if (auto* found = firstFocusable(*child)) return found;
    }
  }
  return nullptr;
}
}  // namespace

ConversationView::ConversationView(const AppLocalizations& texts,
                                   std::function<void(const ChatbotMessage&)> onOptionTapped,
                                   std::function<void(bool)> onConfirmation)
    : texts_(texts), onOptionTapped_(std::move(onOptionTapped)), onConfirmation_(std::move(onConfirmation)) {
  get_style_context()->add_class("helpdesk-conversation");
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  column_.set_margin_start(24);
  column_.set_margin_end(24);
  column_.set_margin_top(16);
  column_.set_margin_bottom(16);
  add(column_);
  dragToScroll_.emplace(*this);
  // Rows laid out after a change make the page longer: follow them to the end.
  get_vadjustment()->signal_changed().connect([this] {
    // This signal reports changed bounds, not a changed value, so the set_value() in stepScroll()
    // does not lead back here. When no scroll is running, the user's position is left alone.
    if (scrollTimer_.active()) stepScroll();
  });
}

std::vector<ConversationView::Row> ConversationView::layOut(const std::vector<ChatbotMessage>& messages) const {
  // The width is read only when a changed list is laid out, so resizing the window does not
  // regroup the rows by itself.
  const bool pairOptions = windowSize().width > kPairedOptionsMinWidth;
  std::vector<Row> rows;
  for (const auto& message : messages) {
    // An option joins the row above only if that row is a single option. Three topics in a window
    // 500 wide give a row of two and a row of one; at 400 each gets its own row.
    const bool joins =
        pairOptions && isOption(message) && !rows.empty() && rows.back().size() == 1 && isOption(rows.back().front());
    if (joins) {
      rows.back().push_back(message);
    } else {
      rows.push_back({message});
    }
  }
  return rows;
}

Gtk::Widget* ConversationView::makeRow(const Row& row) {
  if (row.size() == 1) return Gtk::manage(new MessageItem(row.front(), texts_, onOptionTapped_, onConfirmation_));
  auto* line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
  for (const auto& message : row) {
    line->pack_start(*Gtk::manage(new MessageItem(message, texts_, onOptionTapped_, onConfirmation_)),
                     Gtk::PACK_SHRINK);
  }
  return line;
}

void ConversationView::show(const std::vector<ChatbotMessage>& messages) {
  // An unchanged list neither rebuilds rows nor restarts the scroll.
  if (messages == shown_) return;
  shown_ = messages;
  auto rows = layOut(messages);
  // Counts the equal rows at the start. With old rows A, B, C and new rows A, D, C it stays at 1:
  // C is rebuilt too, since only a common beginning is kept.
  std::size_t kept = 0;
  while (kept < rows.size() && kept < rows_.size() && rows[kept] == rows_[kept]) ++kept;
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  // Read before any row is removed, because a removed widget loses the focus.
  auto* focus = window ? window->get_focus() : nullptr;
  bool focusLost = false;
  for (std::size_t i = kept; i < rowWidgets_.size(); ++i) {
    focusLost = focusLost || (focus && (focus == rowWidgets_[i] || focus->is_ancestor(*rowWidgets_[i])));
    column_.remove(*rowWidgets_[i]);  // managed: removal destroys it
  }
  rowWidgets_.resize(kept);
  for (std::size_t i = kept; i < rows.size(); ++i) {
    auto* widget = makeRow(rows[i]);
    column_.pack_start(*widget, Gtk::PACK_SHRINK);
    widget->show_all();
    rowWidgets_.push_back(widget);
  }
  rows_ = std::move(rows);
  // The answered question's buttons went with their row: the keyboard goes on with the new topics.
  if (focusLost) {
    for (std::size_t i = kept; i < rowWidgets_.size(); ++i) {
      if (auto* target = firstFocusable(*rowWidgets_[i])) {
        target->grab_focus();
        break;
      }
    }
  }
  scrollToEnd();
}

void ConversationView::scrollToEnd() {
  // Starts from the current position, so a change in the middle of a scroll goes on from there
  // with a fresh 300 ms.
  scrollFrom_ = get_vadjustment()->get_value();
  scrollStart_ = std::chrono::steady_clock::now();
  scrollTimer_ = startPeriodicTimer(kScrollFrame, [this] { stepScroll(); });
}

void ConversationView::stepScroll() {
  auto adjustment = get_vadjustment();
  // Worked out again at each step, since the page can grow while it scrolls.
  const double target = adjustment->get_upper() - adjustment->get_page_size();
  const double t = std::min(1.0, std::chrono::duration<double>(std::chrono::steady_clock::now() - scrollStart_) /
                                     std::chrono::duration<double>(kScrollDuration));
  // Fast at first, then slower: after 150 of 300 ms t is 0.5 and the result 1 - 0.125 = 0.875, so
  // seven eighths of the way is done.
  const double eased = 1.0 - std::pow(1.0 - t, 3.0);  // ease out
  adjustment->set_value(scrollFrom_ + (target - scrollFrom_) * eased);
  // With t capped at 1 the last step has landed exactly on the target, and the timer can go.
  if (t >= 1.0) scrollTimer_.remove();
}

}  // namespace quilo
