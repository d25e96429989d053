// One line of the helpdesk conversation: the assistant's lines on the left in white bubbles,
// offered topics as outlined buttons, the user's choice on the right, and the yes/no question.
#pragma once

#include <gtkmm.h>

#include <functional>

#include "app_localizations.h"
#include "screens/settings/helpdesk/chatbot_message.h"
#include "widget/svg_image.h"

namespace quilo {

class MessageItem : public Gtk::Box {
 public:
  MessageItem(const ChatbotMessage& message, const AppLocalizations& texts,
              std::function<void(const ChatbotMessage&)> onOptionTapped, std::function<void(bool)> onConfirmation);

  const ChatbotMessage& message() const { return message_; }

 private:
  void addAvatarSpace();
  Gtk::Widget& makeBubble();
  void addConfirmationButtons(const AppLocalizations& texts);

  ChatbotMessage message_;
  std::function<void(const ChatbotMessage&)> onOptionTapped_;
  std::function<void(bool)> onConfirmation_;
};

}  // namespace quilo
