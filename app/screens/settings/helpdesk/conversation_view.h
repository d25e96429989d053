// The helpdesk conversation: one row per line (two offered topics share a row on a wide window),
// scrolled to the end, animated, after every change. Rows that did not change are kept, so
// the focus stays where the user left it.
#pragma once

#include <gtkmm.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app_localizations.h"
#include "base/glib_source.h"
#include "screens/settings/helpdesk/chatbot_message.h"
#include "widget/app_scroll_behavior.h"

namespace quilo {

class ConversationView : public Gtk::ScrolledWindow {
 public:
  ConversationView(const AppLocalizations& texts, std::function<void(const ChatbotMessage&)> onOptionTapped,
                   std::function<void(bool)> onConfirmation);

  void show(const std::vector<ChatbotMessage>& messages);

 private:
  using Row = std::vector<ChatbotMessage>;
  std::vector<Row> layOut(const std::vector<ChatbotMessage>& messages) const;
  Gtk::Widget* makeRow(const Row& row);
  void scrollToEnd();
  void stepScroll();

  const AppLocalizations& texts_;
  std::function<void(const ChatbotMessage&)> onOptionTapped_;
  std::function<void(bool)> onConfirmation_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 12};
  std::optional<AppScrollBehavior> dragToScroll_;
  std::vector<Row> rows_;
  std::vector<Gtk::Widget*> rowWidgets_;  // managed by column_
  std::vector<ChatbotMessage> shown_;
  SourceId scrollTimer_;
  std::chrono::steady_clock::time_point scrollStart_;
  double scrollFrom_ = 0;
};

}  // namespace quilo
