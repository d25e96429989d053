// The helpdesk assistant's conversation: its topics with their prepared answers, and one line of
// the conversation as the dialog shows it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_localizations.h"

namespace quilo {

enum class ChatbotIssue { pairing, connection, facebookCommunity };

// The topics in the order they are offered.
inline constexpr std::array<ChatbotIssue, 3> kChatbotIssues = {ChatbotIssue::pairing, ChatbotIssue::connection,
                                                               ChatbotIssue::facebookCommunity};

// The text of the topic's option.
std::string chatbotIssueOption(ChatbotIssue issue, const AppLocalizations& texts);
// The topic's prepared answers, in order.
std::vector<std::string> chatbotIssueAnswers(ChatbotIssue issue, const AppLocalizations& texts);
// The picture beside the topic once chosen.
std::string_view chatbotIssueIcon(ChatbotIssue issue);

enum class ChatbotMessageType {
  bot,             // an assistant line
  option,          // an offered topic, tappable
  selectedOption,  // the topic the user chose, on the user's side
  answer,          // an answer line
  confirmation,    // whether the answer helped
};

inline constexpr std::string_view kChatbotYesIcon = "assets/images/ic_chatbot_yes.svg";
inline constexpr std::string_view kChatbotNoIcon = "assets/images/ic_chatbot_no.svg";
inline constexpr std::string_view kChatbotAvatar = "assets/images/ic_chatbot_avatar.svg";

struct ChatbotMessage {
  std::string message;
  ChatbotMessageType type = ChatbotMessageType::bot;
  std::optional<ChatbotIssue> issue;
  bool showQuiloIcon = false;
  // An answered confirmation: the picture of the answer given.
  std::optional<std::string> confirmationIcon;

  ChatbotMessage copyWith(bool withQuiloIcon) const {
    ChatbotMessage copy = *this;
    copy.showQuiloIcon = withQuiloIcon;
    return copy;
  }
  // An unanswered confirmation shows the yes and no buttons.
  bool asksConfirmation() const { return type == ChatbotMessageType::confirmation && !confirmationIcon; }
  bool operator==(const ChatbotMessage&) const = default;
};

}  // namespace quilo
