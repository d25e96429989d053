/*
 * Maps each helpdesk topic to its option text, its answer lines and its picture. The texts come
 * from the localizations passed in, while the picture paths are the same for every language.
 */
#include "screens/settings/helpdesk/chatbot_message.h"

namespace quilo {

std::string chatbotIssueOption(ChatbotIssue issue, const AppLocalizations& texts) {
  switch (issue) {
    case ChatbotIssue::pairing: return std::string(texts.chatbot_question_2());
    case ChatbotIssue::connection: return std::string(texts.chatbot_question_3());
    case ChatbotIssue::facebookCommunity: return std::string(texts.facebook_comunity());
  }
  // Reached only with a value outside the enum. The switch has no default, so a compiler that
  // warns about unhandled enumerators can point here when a topic is added.
  return {};
}

std::vector<std::string> chatbotIssueAnswers(ChatbotIssue issue, const AppLocalizations& texts) {
  // Collected as views and copied into strings by the return, so the result owns its text. The
  // number of lines depends on the topic: five for pairing, six for connection, two for the
  // community.
  std::vector<std::string_view> answers;
  switch (issue) {
    case ChatbotIssue::pairing:
      answers = {texts.chatbot_answer_2_part1(), texts.chatbot_answer_2_part2(), texts.chatbot_answer_2_part3(),
                 texts.chatbot_answer_2_part4(), texts.chatbot_answer_2_part5()};
      break;
    case ChatbotIssue::connection:
      answers = {texts.chatbot_answer_3_part1(), texts.chatbot_answer_3_part2(), texts.chatbot_answer_3_part3(),
                 texts.chatbot_answer_3_part4(), texts.chatbot_answer_3_part5(), texts.chatbot_answer_3_part6()};
      break;
    case ChatbotIssue::facebookCommunity:
      answers = {texts.facebook_comunity_answer_1(), texts.facebook_comunity_answer_2()};
      break;
  }
  return {answers.begin(), answers.end()};
}

std::string_view chatbotIssueIcon(ChatbotIssue issue) {
  switch (issue) {
    case ChatbotIssue::pairing: return "assets/images/ic_chatbot_pairing.svg";
    case ChatbotIssue::connection: return "assets/images/ic_chatbot_connection.svg";
    case ChatbotIssue::facebookCommunity: return "assets/images/ic_chatbot_facebook.svg";
  }
  return {};
}

}  // namespace quilo
