// The sign-in, onboarding, settings and babies screens in every language at 1280x720 and 800x600: no
// label is cut, ellipsized or wrapped past its box. One process per language.
#include "dialogs/router_dialogs.h"
#include "e2e/auth/sign_in_fixture.h"
#include "screens/monitoring/monitoring_fakes.h"
#include "screens/subjects/subject_list_item.h"
#include "usecase/state_use_cases.h"

namespace quilo::test {
namespace {

// First of the bases: the language is chosen before the fixture asks for its texts.
class LanguageParam : public ::testing::WithParamInterface<std::string> {
 protected:
  // Bases are built in the order they are listed, so this runs before SignInFixture's constructor.
  // The last argument overwrites a language already set in the environment.
  LanguageParam() { g_setenv("LANGUAGE", GetParam().c_str(), TRUE); }
};

// One test walks through the screens, from onboarding to the baby editor, and calls check on each
// once a text or card shows that it is up.
class ScreenLanguages : public LanguageParam, public SignInFixture {
 protected:
  // The current screen at both sizes.
  void check(const std::string& where) {
    for (auto [width, height] : {std::pair{800, 600}, std::pair{1280, 720}}) {
      const auto size = std::to_string(width) + "x" + std::to_string(height);
      ASSERT_TRUE(ui_->resize(width, height)) << where << " fits " << size;
      const auto clipped = ui_->clippedLabels();
      // A picture is taken only on failure. For the settings at the smaller size its name is
      // languages_, the language, then _settings_800x600.
      if (!clipped.empty()) ui_->screenshot("languages_" + GetParam() + "_" + where + "_" + size);
      // Compared with an empty list rather than tested for emptiness, so a failure prints the
      // labels that were cut.
      EXPECT_EQ(clipped, std::vector<std::string>{}) << GetParam() << ", " << where << " at " << size;
    }
  }
  static Task<void> discard(Task<std::any> task) { co_await task; }
  bool hasSubjectCard() {
    bool found = false;
    ui_->walk([&](Gtk::Widget& w) { found = found || (dynamic_cast<SubjectListItem*>(&w) && w.get_mapped()); });
    return found;
  }

  // One object serves both the registered discoverer and the repository made in the test.
  std::shared_ptr<FakeDiscoverer> discoverer_ = std::make_shared<FakeDiscoverer>();
};

TEST_P(ScreenLanguages, NoLabelIsClipped) {
  // Compares addresses: without this, a language that fell back to another one's texts would pass
  // unnoticed.
  ASSERT_EQ(&currentLocalizations(), &lookupAppLocalizations(GetParam()));
  go(routes::kOnboarding);
  for (int page = 1; page <= 3; ++page) {
    check("onboarding" + std::to_string(page));
    // Pressed after pages 1 and 2 only, as page 3 is the last to check.
    if (page < 3) press(std::string(texts_.general_button_next()));
  }
  for (const char* route : {routes::kAuth, routes::kLogin, routes::kRegister, routes::kResetPassword}) {
    go(route);
    // Skips the route's first character; the rest names the screen in messages and screenshot
    // files.
    check(route + 1);
  }
  makeAccount("anna@example.com", "correct-horse");
  auto id = runTask(devices_->getDeviceId());
  ASSERT_FALSE(runTask(users_->login(id.value(), "anna@example.com", "correct-horse")).isFailure());
  LoginState::instance().setLoggedIn(true);
  go(routes::kHome);
  spawn(showSettingsDialog());
  ASSERT_TRUE(runUntil([&] { return ui_->showsText(std::string(texts_.settings_info())); }, 10s));
  check("settings");
  spawn(discard(SettingsRouterConfiguration::getInstance().router()->push(routes::settings::kAccount)));
  ASSERT_TRUE(runUntil([&] { return ui_->showsText(std::string(texts_.verify_email_info())); }, 10s));
  check("account");

  // Both are registered before the page is pushed, so its subjects and their state come by way of
  // the fake discoverer.
  registerSingletonSafe<DeviceDiscoverer>(std::shared_ptr<DeviceDiscoverer>(discoverer_));
  registerSingletonSafe<GetSubjectsWithStateUseCase>(std::make_shared<GetSubjectsWithStateUseCase>(
      users_, get<SubjectsRepository>(), std::make_shared<DeviceDiscoveryRepositoryImpl>(discoverer_)));
  spawn(discard(SettingsRouterConfiguration::getInstance().router()->push(routes::settings::kSubjects)));
  ASSERT_TRUE(runUntil([&] { return hasSubjectCard(); }, 10s));
  check("babies");
  press(std::string(texts_.button_add_child()));
  ASSERT_TRUE(runUntil([&] { return ui_->showsText(std::string(texts_.new_subject())); }, 10s));
  check("baby_editor");
}

// Each language becomes a test of its own with the language as its name's ending, so a filter can
// run one per process.
INSTANTIATE_TEST_SUITE_P(All, ScreenLanguages, ::testing::ValuesIn(supportedLanguages()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace quilo::test
