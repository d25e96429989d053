/*
 * Runs the help-desk chat and feedback form against a mocked user repository, a recording feedback
 * repository and a scripted image picker. SetUp hands these to the view model and subscribes to
 * its error and success streams. load() opens the conversation, answerClicked and
 * confirmationClicked extend it, and the tests compare it as flattened Line values. The fakes read
 * the fixture's fields when they are called, so a test steers them by changing email, picked or
 * feedback->fail before the call. The table tests run SetUp and TearDown themselves for each row,
 * which gives every row an empty conversation.
 */
#include "screens/settings/helpdesk/helpdesk_view_model.h"

#include <gtest/gtest.h>

#include "localization/localizations.h"
#include "model/exceptions.h"
#include "quilo/build_config.h"
#include "repository/app_log_repository.h"
#include "screens/monitoring/monitoring_fakes.h"
#include "support/main_loop.h"
#include "usecase/subject_use_cases.h"

namespace quilo {
namespace {

using test::runTask;
using ::testing::_;
using ::testing::NiceMock;
using Type = ChatbotMessageType;

// The report is a fixed text so that the sending test can compare its encoded form literally.
class FakeLogs : public AppLogRepository {
 public:
  Task<Result<std::string>> generateAppLogs() override { co_return Result<std::string>::success("log report"); }
};

class FakeFeedback : public FeedbackRepository {
 public:
  Task<Result<Unit>> sendFeedback(FeedbackRequest request) override {
    // Recorded before the failure check, so a refused request counts too: one failed send and one
    // good one leave two entries.
    sent.push_back(request);
    if (fail) co_return Result<Unit>::failure(std::make_exception_ptr(Exception("offline")));
    co_return Result<Unit>::success();
  }
  std::vector<FeedbackRequest> sent;
  bool fail = false;
};

// A line as the tests write it: type, text, avatar, answered picture.
struct Line {
  Type type;
  std::string text;
  bool avatar = false;
  std::string picture;
  bool operator==(const Line&) const = default;
};
// Lets gtest print readable lines when two conversations differ; the type appears as its number.
std::ostream& operator<<(std::ostream& os, const Line& l) {
  return os << static_cast<int>(l.type) << " '" << l.text << "'" << (l.avatar ? " +avatar" : "") << " " << l.picture;
}

class HelpdeskViewModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The address is read at call time, not here, so a test may still change email between SetUp
    // and load().
    ON_CALL(*user, getUser(_)).WillByDefault([this](bool) {
      UserResponse u;
      u.email = email;
      return test::ready(u);
    });
    HelpdeskViewModel::Dependencies d;
    d.user = user;
    d.sendFeedback = std::make_shared<SendFeedbackUseCase>(std::make_shared<FakeLogs>(), feedback);
    // An empty picked plays the user closing the picker without choosing.
    d.pickImage = [this](ImageSource) -> Task<std::optional<PickedImage>> { co_return picked; };
    vm = HelpdeskViewModel::create(d);
    errors = vm->error().listen([this](const std::exception_ptr& e) { lastError = e; });
    successes = vm->success().listen([this](const Unit&) { ++succeeded; });
  }
  void TearDown() override { vm->dispose(); }

  // Flattens each message to the four fields the tests compare. A message without a confirmation
  // icon gets an empty picture, which is also what a Line written without one holds.
  std::vector<Line> conversation() const {
    std::vector<Line> lines;
    for (const auto& m : vm->messages().value().value()) {
      lines.push_back({m.type, m.message, m.showQuiloIcon, m.confirmationIcon.value_or("")});
    }
    return lines;
  }
  std::vector<Line> tail(std::size_t n) const {
    auto all = conversation();
    // The count is capped at the conversation's length, so asking for 7 lines of a 6-line
    // conversation returns all 6 instead of reaching before its start.
    return {all.end() - static_cast<std::ptrdiff_t>(std::min(n, all.size())), all.end()};
  }
  // The option line currently offered for a topic (the last one in the conversation).
  ChatbotMessage option(ChatbotIssue issue) const {
    // Searched from the end because each reply offers the topics again, so one topic can have
    // several option lines. The result is a copy and can still be clicked after the conversation
    // has grown.
    const auto& all = vm->messages().value().value();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      if (it->type == Type::option && it->issue == issue) return *it;
    }
    throw std::runtime_error("no option");
  }
  void load() { runTask(vm->load(texts)); }
  template <typename E>
  bool lastErrorIs() const {
    // The stored exception has to be rethrown to learn its type, and a type derived from E matches
    // as well. The null check comes first because rethrowing a null pointer is undefined; no error
    // gives false.
    try {
      if (lastError) std::rethrow_exception(lastError);
    } catch (const E&) {
      return true;
    } catch (...) {
    }
    return false;
  }
  // The prompt and its three topics. Only the prompt's avatar varies: absent straight after the
  // greeting, present after a reply.
  std::vector<Line> offer(bool avatar) const {
    return {{Type::bot, s(texts.chatbot_intro_3()), avatar},
            {Type::option, s(texts.chatbot_question_2())},
            {Type::option, s(texts.chatbot_question_3())},
            {Type::option, s(texts.facebook_comunity())}};
  }
  static std::string s(std::string_view v) { return std::string(v); }

  // The sentences spelled out in the expectations are the English ones, so they hold only with
  // this language.
  const AppLocalizations& texts = lookupAppLocalizations("en");
  std::string email = "anna@example.com";
  std::shared_ptr<NiceMock<test::MockUserRepository>> user = std::make_shared<NiceMock<test::MockUserRepository>>();
  std::shared_ptr<FakeFeedback> feedback = std::make_shared<FakeFeedback>();
  std::optional<PickedImage> picked;
  std::shared_ptr<HelpdeskViewModel> vm;
  std::exception_ptr lastError;
  int succeeded = 0;
  Subscription errors, successes;
};

TEST_F(HelpdeskViewModelTest, OpeningGreetsThenOffersTheTopicsWithoutAvatarOnThePrompt) {
  EXPECT_TRUE(vm->messages().value()->empty()) << "the conversation starts empty";
  load();
  // Two greeting lines and the four of the offer make six, the length other tests count from.
  std::vector<Line> expected = {{Type::bot, "Hello there!", true},
                                {Type::bot, "My name is Quilo and I'd love to help you."}};
  for (auto& l : offer(false)) expected.push_back(l);
  EXPECT_EQ(conversation(), expected);
  EXPECT_EQ(vm->hasEmail().value(), std::optional(true));
  load();  // a second load of the same dialog does nothing
  EXPECT_EQ(conversation().size(), expected.size());
}

// Each topic through its answers to the question, then each reply back to the topics.
TEST_F(HelpdeskViewModelTest, EachTopicIsAnsweredAndEachReplyOffersTheTopicsAgain) {
  struct Case {
    ChatbotIssue issue;
    bool helpful;
    std::vector<std::string> answers;
    std::string chosenText;
    std::string reply;
  } cases[] = {
      {ChatbotIssue::pairing,
       true,
       {"First, make sure both devices are online.", "Second, make sure both devices use the latest app version.",
        s(texts.chatbot_answer_2_part3()), s(texts.chatbot_answer_2_part4()),
        "OR log in to all devices with the same login and password."},
       "I have a pairing issue.",
       "assets/images/ic_chatbot_yes.svg"},
      {ChatbotIssue::connection,
       false,
       {"First, check your router and internet connection.",
        "Second, make sure you use an up-to-date version on all devices.", s(texts.chatbot_answer_3_part3()),
        s(texts.chatbot_answer_3_part4()), s(texts.chatbot_answer_3_part5()),
        "If it does not help, just delete and reinstall the app again."},
       "I have connection issues.",
       "assets/images/ic_chatbot_no.svg"},
      {ChatbotIssue::facebookCommunity,
       true,
       {"YOU ARE INVITED!", "Find answers to your questions quickly and become part of the Facebook community!"},
       s(texts.facebook_comunity()),
       "assets/images/ic_chatbot_yes.svg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosenText);
    // A fresh view model for each row; otherwise the lines of the previous topic would still be in
    // the conversation and shift the counts.
    SetUp();
    load();
    // Also the index of the next line to be added, so the chosen topic is looked up at this
    // position below.
    const auto before = conversation().size();
    vm->answerClicked(option(c.issue));
    std::vector<Line> expected = {{Type::selectedOption, c.chosenText}};
    // Only the first answer carries the avatar. For pairing this builds 1 chosen line, 5 answers
    // and 1 question, 7 in all; connection gives 8 and the community topic 4.
    for (std::size_t i = 0; i < c.answers.size(); ++i) expected.push_back({Type::answer, c.answers[i], i == 0});
    expected.push_back({Type::confirmation, "Was this message helpful?"});
    EXPECT_EQ(tail(expected.size()), expected);
    EXPECT_EQ(conversation().size(), before + expected.size());
    EXPECT_EQ(vm->messages().value()->at(before).issue, c.issue) << "the chosen line keeps its topic";
    EXPECT_TRUE(vm->messages().value()->back().asksConfirmation());

    vm->confirmationClicked(c.helpful);
    // The answered question keeps its place and text and gains the picture of the reply, so it
    // heads the expected tail before the new offer.
    std::vector<Line> replied = {{Type::confirmation, "Was this message helpful?", false, c.reply}};
    for (auto& l : offer(true)) replied.push_back(l);
    EXPECT_EQ(tail(replied.size()), replied);
    // The question is in both lists, hence the minus one. For pairing: 6 + 7 + 5 - 1 = 17.
    EXPECT_EQ(conversation().size(), before + expected.size() + replied.size() - 1) << "the question is replaced";
    // gtest runs TearDown once more after the loop, so dispose() is called twice on the last row's
    // view model and has to tolerate that.
    TearDown();
  }
}

TEST_F(HelpdeskViewModelTest, OldOptionsStillAnswerAndOtherLinesDoNot) {
  load();
  // Taken before the second offer exists, so this is the option from the opening and not the
  // latest one.
  const auto firstPairing = option(ChatbotIssue::pairing);
  vm->answerClicked(option(ChatbotIssue::connection));
  vm->confirmationClicked(true);
  // 6 opening lines, 8 for the connection topic and 4 for the new offer make 18.
  const auto size = conversation().size();
  vm->answerClicked(vm->messages().value()->front());       // a bot line
  // The last four lines are the new offer, so five from the end, index 13, is the question already
  // answered.
  vm->answerClicked(vm->messages().value()->at(size - 5));  // the answered question
  EXPECT_EQ(conversation().size(), size);
  vm->answerClicked(firstPairing);
  EXPECT_EQ(conversation().at(size), (Line{Type::selectedOption, "I have a pairing issue."}));
  // The old option brings the full pairing block: the chosen line, five answers and the question.
  EXPECT_EQ(conversation().size(), size + 7);
}

TEST_F(HelpdeskViewModelTest, AFailedLoadShowsTheErrorAndLoadsAgainNextTime) {
  // Takes precedence over the default set in SetUp. The first call fails and later ones succeed,
  // so the second load can only fill the conversation if it asks the repository again.
  EXPECT_CALL(*user, getUser(false))
      .WillOnce([](bool) { return test::failed<UserResponse>("offline"); })
      .WillRepeatedly([](bool) { return test::ready(UserResponse{}); });
  load();
  EXPECT_TRUE(lastError);
  EXPECT_TRUE(vm->messages().value()->empty());
  // No value at all, which differs from false: after a failed load it is unknown whether the
  // account has an address.
  EXPECT_FALSE(vm->hasEmail().hasValue());
  load();
  EXPECT_EQ(conversation().size(), 6u);
}

TEST_F(HelpdeskViewModelTest, ValidationAsksForAnAddressOnlyWithoutOne) {
  // No row combines a missing or invalid address that is needed with an empty message, so the
  // table does not fix which of the two errors would win.
  struct Case {
    std::optional<bool> accountHasEmail;  // none: not loaded
    std::string email, message;
    int expected;  // 0 passes, 1 empty e-mail, 2 invalid e-mail, 3 empty message
  } cases[] = {
      {true, "", "Hello", 0}, {true, "", "", 3},          {false, "", "Hello", 1},        {false, "anna", "Hello", 2},
      {false, "a@b", "", 3},  {false, "a@b", "Hello", 0}, {std::nullopt, "", "Hello", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.email + "/" + c.message);
    // Also undoes the placeholder account of an earlier row: the mock is shared by the rows, and
    // gmock uses the newest matching default.
    SetUp();
    if (c.accountHasEmail) {
      email = *c.accountHasEmail ? "anna@example.com" : "";
      // Anonymous accounts carry a placeholder address the backend made up.
      if (!*c.accountHasEmail)
        ON_CALL(*user, getUser(_)).WillByDefault([](bool) {
          UserResponse u;
          u.email = std::string("x") + build::kAnonymousEmailSuffix;
          return test::ready(u);
        });
      load();
      // Stops here if the account was misread, since the form results below depend on it.
      ASSERT_EQ(vm->hasEmail().value(), c.accountHasEmail);
    }
    vm->emailChanged(c.email);
    vm->messageChanged(c.message);
    // A refusal shows twice, as a false result and as an exception on the error stream. A passing
    // row must match none of the three types.
    EXPECT_EQ(vm->validate(), c.expected == 0);
    EXPECT_EQ(lastErrorIs<HelpdeskEmptyEmailException>(), c.expected == 1);
    EXPECT_EQ(lastErrorIs<HelpdeskInvalidEmailException>(), c.expected == 2);
    EXPECT_EQ(lastErrorIs<HelpdeskEmptyMessageException>(), c.expected == 3);
    TearDown();
    // Without this a row that passes would still see the error of the row before it.
    lastError = nullptr;
  }
}

TEST_F(HelpdeskViewModelTest, SendingCarriesMessageImageAndLogAndKeepsTheFormOnFailure) {
  load();
  picked = PickedImage{"/tmp/photo.png", "PNGBYTES"};
  runTask(vm->pickImage(ImageSource::gallery));
  // The outer optional says whether the stream holds a value, the inner one whether a picture is
  // chosen.
  EXPECT_EQ(vm->imagePath().value(), std::optional<std::optional<std::string>>("/tmp/photo.png"));
  picked.reset();
  runTask(vm->pickImage(ImageSource::gallery));  // cancelled: nothing changes
  EXPECT_EQ(vm->imagePath().value(), std::optional<std::optional<std::string>>("/tmp/photo.png"));
  vm->messageChanged("It froze");

  feedback->fail = true;
  std::vector<bool> loading;
  // Subscribed before the send so that the whole sequence is caught: idle, busy, idle again.
  auto watching = vm->loading().listen([&](const bool& b) { loading.push_back(b); });
  runTask(vm->sendFeedback());
  EXPECT_TRUE(lastError);
  EXPECT_EQ(succeeded, 0);
  EXPECT_EQ(loading, (std::vector<bool>{false, true, false}));
  // The form survives a failure, so the second send below needs no new input.
  EXPECT_EQ(vm->message().value(), "It froze");
  EXPECT_TRUE(vm->imagePath().value()->has_value());

  feedback->fail = false;
  runTask(vm->sendFeedback());
  EXPECT_EQ(succeeded, 1);
  ASSERT_EQ(feedback->sent.size(), 2u);
  const auto& sent = feedback->sent.back();
  EXPECT_EQ(sent.message, "It froze");
  EXPECT_EQ(sent.category, "feedback");
  // An absent address and an empty one both count as none.
  EXPECT_EQ(sent.email.value_or(""), "") << "an account with an address sends none";
  // Base64 of the picked bytes: PNG gives UE5H, BYT gives QllU and the remaining ES gives RVM=
  // with one padding sign.
  EXPECT_EQ(sent.image, std::optional<std::string>("UE5HQllURVM="));
  EXPECT_EQ(sent.log, std::optional<std::string>("bG9nIHJlcG9ydA=="));

  vm->deleteImage();
  EXPECT_FALSE(vm->imagePath().value()->has_value());
  runTask(vm->sendFeedback());
  // Also shows that a third request went out: otherwise back() would still be the second one,
  // which has an image.
  EXPECT_FALSE(feedback->sent.back().image.has_value());
}

}  // namespace
}  // namespace quilo
