// The helpdesk and FAQ dialogs in a real window, the feedback sent to the sandbox backend.
#include <fstream>

#include <nlohmann/json.hpp>

#include "base/channels.h"
#include "database/database_helper.h"
#include "e2e/auth/sign_in_fixture.h"
#include "extensions/int_extensions.h"
#include "plugin_api/file_selector.h"
#include "quilo/build_config.h"
#include "repository/app_log_repository.h"
#include "screens/onboarding/faq_card.h"
#include "screens/onboarding/faq_dialog.h"
#include "screens/settings/helpdesk/helpdesk_dialog.h"
#include "screens/settings/helpdesk/message_item.h"
#include "support/temp_dir.h"
#include "usecase/subject_use_cases.h"

namespace quilo::test {
namespace {

namespace fs = std::filesystem;

// The desktop's file chooser as a user answers it: the next path, or a cancel.
class PickingFileSelector : public plugin_api::FileSelector {
 public:
  // Counts the request and returns at once; the answer follows from the main loop.
  void openFile(const plugin_api::OpenFileOptions&, std::function<void(std::optional<std::string>)> done) override {
    ++opened;
    // Answered from an idle callback, so the caller gets the path after openFile has returned, as
    // with a real chooser. The path is copied now: a later change of next does not alter an answer
    // still waiting.
    Glib::signal_idle().connect_once([done, path = next] { done(path); });
  }
  // Empty stands for a cancelled choice.
  std::optional<std::string> next;
  int opened = 0;
};

// Sets up the log and feedback repositories over a temporary database and the sandbox's client,
// and puts a scripted file chooser in place of the desktop's. Tests open a dialog, follow the
// conversation by counting its lines, and then compare what was sent with the records and files
// the sandbox keeps.
class HelpdeskDialogs : public SignInFixture {
 protected:
  void SetUp() override {
    // The base goes first: the client and the store used below belong to it.
    SignInFixture::SetUp();
    setWindowSize(1280, 720);
    dir_ = quilo::test::makeTempDir("quilo-helpdesk").string();
    database_ = std::make_shared<DatabaseHelper>((dir_ / "quilo_lite.db").string());
    auto logs = std::make_shared<AppLogReposiotryImpl>(database_, store_);
    auto feedback = std::make_shared<FeedbackRepositoryImpl>(client_, store_);
    // Registered under its interface, while the use case below is given the same object, so both
    // work on one log.
    registerSingletonSafe<AppLogRepository>(std::shared_ptr<AppLogRepository>(logs));
    registerSingletonSafe<SendFeedbackUseCase>(std::make_shared<SendFeedbackUseCase>(logs, feedback));
    channels_.bind<plugin_api::FileSelector>(plugin_api::kFileSelectorChannel, selector_);
    // Only a pointer to this fixture's member is handed over, so TearDown takes it back before the
    // fixture is destroyed.
    setChannels(&channels_);
  }
  void TearDown() override {
    setChannels(nullptr);
    SignInFixture::TearDown();
    setWindowSize(kDesignWidth, kDesignHeight);
    // The fixture lets go of its database before the directory holding the file is removed.
    database_.reset();
    fs::remove_all(dir_);
  }

  // Signs in through the repository and stays on the current page, since the dialogs are opened
  // directly.
  void signIn(const std::string& email) {
    makeAccount(email, "correct-horse");
    auto id = runTask(devices_->getDeviceId()).value();
    ASSERT_FALSE(runTask(users_->login(id, email, "correct-horse")).isFailure());
  }
  std::size_t lines() {
    std::size_t count = 0;
    // Each mapped message item adds 1 and any other widget 0, so items that exist but are not
    // shown are left out.
    ui_->walk([&](Gtk::Widget& w) { count += dynamic_cast<MessageItem*>(&w) && w.get_mapped(); });
    return count;
  }
  void writeMessage(const std::string& text) {
    auto* field = ui_->named<Gtk::TextView>(std::string(texts_.message()));
    ASSERT_NE(field, nullptr);
    field->grab_focus();
    // Replaces the whole text in one step; what the field held before is gone.
    field->get_buffer()->set_text(text);
  }
  // The feedback records the sandbox keeps, with their stored files.
  nlohmann::json feedbackRecords() {
    std::ifstream state(sandbox_.statePath());
    // A missing file counts as no records. So does one that cannot be parsed: with exceptions
    // turned off, the parser returns a discarded value instead of throwing.
    if (!state) return nlohmann::json::array();
    auto parsed = nlohmann::json::parse(state, nullptr, false);
    return parsed.is_discarded() ? nlohmann::json::array() : parsed.value("feedback", nlohmann::json::array());
  }
  std::string storedFile(const std::string& name) {
    // The files lie beside the state file, in a directory with its name and another extension:
    // state.json would give state.files/feedback/name. A file that is not there reads as an empty
    // string, so a check for non-empty content also proves that it exists.
    std::ifstream in(fs::path(sandbox_.statePath()).replace_extension(".files") / "feedback" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Sends from the open helpdesk and waits for the thanks; closing them closes the helpdesk.
  void sendAndConfirm(const std::string& screenshot) {
    press(std::string(texts_.send_button_title()));
    ASSERT_TRUE(dialogShows(std::string(texts_.feedback_success_title())));
    ui_->screenshot(screenshot);
    press(std::string(texts_.confirm_button_title()));
    ASSERT_TRUE(runUntil([] { return DialogHost::instance().openCount() == 0; }, 5s));
  }

  fs::path dir_;
  std::shared_ptr<DatabaseHelper> database_;
  plugin_api::Channels channels_;
  std::shared_ptr<PickingFileSelector> selector_ = std::make_shared<PickingFileSelector>();
};

TEST_F(HelpdeskDialogs, ConversationAnswersATopicAndOffersTheTopicsAgain) {
  signIn("anna@example.com");
  spawn(showHelpdeskDialog());
  // The conversation opens with 6 lines. Later counts build on this, as earlier lines stay: the
  // topic adds 7 to make 13, and the yes adds 4 to make 17.
  ASSERT_TRUE(runUntil([&] { return lines() == 6; }, 10s));
  EXPECT_TRUE(ui_->showsText(std::string(texts_.chatbot_intro_1())));
  EXPECT_EQ(ui_->named(std::string(texts_.validating_view_email_title())), nullptr) << "the account has an address";
  press(std::string(texts_.chatbot_question_2()));
  ASSERT_TRUE(runUntil([&] { return lines() == 6 + 7; }, 5s));
  ASSERT_NE(ui_->named(std::string(texts_.yes_button_title())), nullptr);
  ui_->screenshot("helpdesk_answered");
  press(std::string(texts_.yes_button_title()));
  ASSERT_TRUE(runUntil([&] { return lines() == 6 + 7 + 4; }, 5s));
  EXPECT_EQ(ui_->named(std::string(texts_.yes_button_title())), nullptr) << "the answered question has no buttons";
  ui_->screenshot("helpdesk_offered_again");
  // An empty message is refused with the error dialog; the form stays open.
  press(std::string(texts_.send_button_title()));
  EXPECT_TRUE(dialogShows(std::string(texts_.feedback_empty_message())));
}

TEST_F(HelpdeskDialogs, FeedbackWithoutImageReachesTheSandboxWithTheLogReport) {
  signIn("anna@example.com");
  spawn(showHelpdeskDialog());
  ASSERT_TRUE(runUntil([&] { return lines() == 6; }, 10s));
  writeMessage("The picture freezes at night");
  sendAndConfirm("helpdesk_thanks");
  auto records = feedbackRecords();
  // Asserted before the first record is read, and exactly 1, so a message sent twice fails too.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].value("message", ""), "The picture freezes at night");
  // The default makes this hold both for a record without the key and for one with an empty name.
  EXPECT_EQ(records[0].value("imageFile", ""), "") << records[0].dump();
  // The sandbox stores the report decoded: it arrived as standard Base64.
  const auto log = storedFile(records[0].value("id", "") + ".log");
  // Only its presence is checked, not its words.
  EXPECT_FALSE(log.empty());
}

TEST_F(HelpdeskDialogs, FeedbackWithAPickedImageAndAReplyAddress) {
  // An account made by pairing has no address: the form asks for one.
  signInWithoutEmail();
  const auto image = dir_ / "photo.png";
  // A plain picture of 64 by 48 pixels, 8 bits per channel, without alpha.
  auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 64, 48);
  pixbuf->fill(0xFE4D5FFF);
  pixbuf->save(image.string(), "png");
  std::ifstream in(image, std::ios::binary);
  // Read back from the file as the expected value: the sandbox must hold the same bytes, so an
  // image encoded again on the way would fail.
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};

  spawn(showHelpdeskDialog());
  ASSERT_TRUE(runUntil([&] { return lines() == 6; }, 10s));
  const auto emailHint = std::string(texts_.validating_view_email_title());
  ASSERT_NE(ui_->named(emailHint), nullptr) << "an account without an address is asked for one";
  writeMessage("Please call me back");
  // Each press takes the answer set just before it. The remove button waited for below can only
  // come from the second press, and the count of 2 shows that the cancelled one did ask.
  selector_->next = std::nullopt;  // a cancelled choice attaches nothing
  press(std::string(texts_.upload_file_from_gallery()));
  selector_->next = image.string();
  press(std::string(texts_.upload_file_from_gallery()));
  ASSERT_TRUE(runUntil([&] { return ui_->named(std::string(texts_.remove_image())) != nullptr; }, 5s));
  EXPECT_EQ(selector_->opened, 2);
  // Sending without an address is refused. The form keeps its message and image meanwhile, since
  // neither is entered again before the second try.
  press(std::string(texts_.send_button_title()));
  ASSERT_TRUE(dialogShows(std::string(texts_.email_cannot_be_empty())));
  press(std::string(texts_.confirm_button_title()));
  type(emailHint, "nobody@example.com");
  ui_->screenshot("helpdesk_with_image");
  sendAndConfirm("helpdesk_thanks_image");

  auto records = feedbackRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].value("email", ""), "nobody@example.com");
  const auto id = records[0].value("id", "");
  EXPECT_EQ(storedFile(id + ".image"), bytes);
  EXPECT_FALSE(storedFile(id + ".log").empty());
}

TEST_F(HelpdeskDialogs, FaqOpensAndClosesItsAnswers) {
  // No account is signed in for this one.
  spawn(showFaqDialog());
  const auto first = std::string(texts_.faq_question_1_quilo());
  const auto third = std::string(texts_.faq_question_3_quilo());
  ASSERT_TRUE(runUntil([&] { return ui_->named<FaqCard>(first) != nullptr; }, 5s));
  // Finds the card afresh by its question on each call; the wait above makes sure that the cards
  // are there.
  auto expanded = [&](const std::string& q) { return ui_->named<FaqCard>(q)->isExpanded(); };
  // Opening the third card must leave the first one open. Pressing the first again then closes
  // that card alone.
  press(first);
  press(third);
  EXPECT_TRUE(expanded(first));
  EXPECT_TRUE(expanded(third));
  EXPECT_TRUE(ui_->showsText(std::string(texts_.faq_answer_3_quilo())));
  ui_->screenshot("faq_two_open");
  press(first);
  EXPECT_FALSE(expanded(first));
  EXPECT_TRUE(expanded(third));
  press(std::string(texts_.keyboard_toolbar_close()));
  EXPECT_TRUE(runUntil([] { return DialogHost::instance().openCount() == 0; }, 5s));
}

}  // namespace
}  // namespace quilo::test
