// A parent with a question: the helpdesk conversation, then the feedback form sent with the log.
#include <fstream>
#include <nlohmann/json.hpp>

#include "journeys/journey.h"

namespace quilo::test {
namespace {

constexpr const char* kSeed = R"({"users": [{"email": "ben@example.com", "password": "Quilo-journey-2024",
  "appUserUUID": "7c1d2e3f-0000-4000-8000-000000000001", "groupUUID": "7c1d2e3f-0000-4000-8000-000000000002",
  "verifiedEmail": true, "devices": [], "subjects": []}]})";

class HelpdeskJourney : public Journey {};

TEST_F(HelpdeskJourney, ConversationToFeedbackWithTheLog) {
  begin("helpdesk", "en", kSeed);
  tap("push button", text(texts().skip_tutorial()));
  signIn("ben@example.com", "Quilo-journey-2024");

  tap("toggle button", text(texts().monitoring_menu_button()));
  tap("menu item", text(texts().settings_help_desk()));
  // This label doubles as the sign that the conversation is open: the last step waits for the same
  // text to disappear.
  await("label", text(texts().chatbot_intro_1()));
  shot("helpdesk");
  expectControlsNamed("helpdesk");
  tap("push button", text(texts().chatbot_question_2()));
  tap("push button", text(texts().yes_button_title()));
  shot("helpdesk_answered");

  type("text", text(texts().message()), "The picture freezes at night");
  shot("feedback_written");
  tap("push button", text(texts().send_button_title()));
  await("label", text(texts().feedback_success_title()), 30s);
  shot("feedback_sent");
  tap("push button", text(texts().confirm_button_title()));
  awaitGone("label", text(texts().chatbot_intro_1()));

  std::ifstream in(stack().sandbox().statePath());
  // With exceptions turned off, a missing or half-written state file parses to a discarded value,
  // so the next assertion fails the test instead of an exception ending it.
  const auto state = nlohmann::json::parse(in, nullptr, false);
  ASSERT_TRUE(state.is_object());
  // A state without a feedback key reads as an empty array, which the size check below reports as
  // 0 records rather than 1.
  const auto records = state.value("feedback", nlohmann::json::array());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].value("message", ""), "The picture freezes at night");
  // The attachment's path comes from the state file's: a state file x.json and a record id 7 give
  // x.files/feedback/7.log.
  std::ifstream log(std::filesystem::path(stack().sandbox().statePath()).replace_extension(".files") / "feedback" /
                    (records[0].value("id", "") + ".log"));
  // Opening succeeds on an empty file too, so peek() must also find a first byte.
  EXPECT_TRUE(log && log.peek() != EOF) << "the log report arrived";
}

}  // namespace
}  // namespace quilo::test
