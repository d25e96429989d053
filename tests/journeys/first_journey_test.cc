// A parent's first day, in English, German and Arabic: the first-run guide, a new account, pairing
// a child unit by a code, watching and talking to the baby, changing a setting, stopping, leaving.
#include <algorithm>

#include "journeys/journey.h"

namespace quilo::test {
namespace {

constexpr const char* kChildName = "Nursery phone";
constexpr const char* kChildApiKey = "sandboxquilo2android-0b7e2c55-4a8e-4f0d-9a61-7c2e9d4b3a10";
constexpr const char* kEmail = "anna@example.com";
constexpr const char* kPassword = "Quilo-journey-2024";

class FirstJourney : public Journey, public ::testing::WithParamInterface<std::string> {
 protected:
  void onboardAndRegister();
  std::unique_ptr<ChildProcess> pairChild();
  void watchTalkAndSet(ChildProcess& child);
  std::string producedCode();
};

void FirstJourney::onboardAndRegister() {
  await("push button", text(texts().skip_tutorial()), 60s);
  shot("onboarding");
  expectControlsNamed("onboarding");
  tap("push button", text(texts().general_button_next()));
  tap("push button", text(texts().general_button_next()));
  tap("push button", text(texts().onboarding_get_started()));

  await("push button", text(texts().sign_in()));
  shot("sign_in_choices");
  expectControlsNamed("sign-in choices");
  tap("push button", text(texts().sign_in()));
  tap("push button", text(texts().register_button_title()));
  type("text", text(texts().validating_view_email_placeholder()), kEmail);
  type("password text", text(texts().validating_view_password_placeholder()), kPassword);
  type("password text", text(texts().password_repeat()), kPassword);
  shot("register");
  expectControlsNamed("register");
  tap("push button", text(texts().register_button_title()));
  await("label", text(texts().dialog_title_2()));
  shot("registered");
  tap("push button", text(texts().confirm_button_title()));
  await("push button", text(texts().parent_unit()));
  shot("home");
  expectControlsNamed("home");
  // Right to left in Arabic: the title bar's leading menu button sits at the right.
  const AtspiRect window = app().children().front().extents();
  const AtspiRect menu = await("toggle button", text(texts().monitoring_menu_button())).extents();
  const bool atRight = menu.x > window.x + window.width / 2;
  EXPECT_EQ(atRight, GetParam() == "ar") << "the menu button's side";
}

// The code the station shows, one digit per label.
std::string FirstJourney::producedCode() {
  std::string code;
  const bool shown = runUntil(
      [&] {
        code.clear();
        const auto digits = app().find("filler", text(texts().create_code_info_label()));
        if (digits)
          for (auto& label : digits->children()) code += label.name();
        // The boxes are there (blank) before the backend's code arrives.
        return code.size() == 5 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
      },
      20s);
  if (!shown) fail("pairing", "no code on the screen");
  return code;
}

// Pairs a child unit through the code of the home screen's add-device dialog; the child then
// moves into the account's group.
std::unique_ptr<ChildProcess> FirstJourney::pairChild() {
  tap("push button", text(texts().add_new_device()));
  const std::string code = producedCode();
  shot("pairing_code");
  expectControlsNamed("pairing code");

  auto child = stack().startChild({"--group", "child-own-group", "--device-id", "child-pairing", "--name", kChildName,
                                   "--backend", stack().sandbox().baseUrl(), "--backend-ca", stack().sandbox().caFile(),
                                   "--api-key", kChildApiKey, "--consume-code", code});
  const std::string question = text(texts().pairing_message());
  const std::string asked = question.substr(0, question.find("%@")) + kChildName;
  awaitThat(
      "the station asks to pair",
      [&] {
        for (const auto& line : child->lines())
          if (line.rfind("pairing-error", 0) == 0) fail("pairing", "the child says: " + line + " (code " + code + ")");
        return app().findContaining("label", asked).has_value();
      },
      30s);
  shot("pairing_request");
  tap("push button", text(texts().pairing_action_confirm()));
  awaitThat("the child is paired", [&] { return child->saw("paired "); });

  // Paired, it reconnects in the account's group as the device the backend lists.
  const std::string group = stack().groupOf(kEmail);
  const std::string deviceId = stack().deviceId(group, kChildName);
  EXPECT_FALSE(deviceId.empty()) << "the backend lists the child in the account's group";
  awaitThat("the child joins the account's group", [&] { return child->saw("joined " + group + " " + deviceId); });
  awaitThat("the child runs in the group", [&] { return child->count("ready") == 2; });
  return child;
}

void FirstJourney::watchTalkAndSet(ChildProcess& child) {
  // The account's one baby is filmed by nobody yet: the station offers the child it sees online.
  tap("push button", text(texts().parent_unit()));
  await("label", text(texts().select_device()));
  await("push button", kChildName);
  shot("select_device");
  expectControlsNamed("select device");
  tap("push button", kChildName);
  awaitThat("the child is asked to monitor", [&] { return child.saw("command callToMonitor"); });
  const auto stop = text(texts().monitoring_stop_button());
  await("push button", stop);
  shot("monitoring");
  awaitGone("label", text(texts().subject_status_connecting()), 60s);
  awaitThat(
      "the media link is up", [&] { return child.saw("connected "); }, 60s);
  // Sound only until the parent asks for the picture.
  const auto videoOn = child.count("command video");
  tap("toggle button", text(texts().monitoring_video_button()));
  awaitThat("the child is asked for its video", [&] { return child.count("command video") > videoOn; });
  await("label", text(texts().subject_status_active()));
  awaitLiveVideo("the baby's video");
  shot("live_video");
  // A screen reader hears which of the baby's media are on.
  EXPECT_TRUE(await("toggle button", text(texts().monitoring_video_button())).hasState(ATSPI_STATE_CHECKED));
  EXPECT_TRUE(await("toggle button", text(texts().monitoring_sound_button())).hasState(ATSPI_STATE_CHECKED));
  EXPECT_FALSE(await("toggle button", text(texts().monitoring_talk_button())).hasState(ATSPI_STATE_CHECKED));
  expectControlsNamed("monitoring");
  // A screen reader names the picture after its baby ("%@" stands for the name in every language).
  const std::string videoName(texts().monitoring_baby_video());
  const auto at = videoName.find("%@");
  const std::string head = videoName.substr(0, at);
  const std::string tail = at == std::string::npos ? std::string() : videoName.substr(at + 2);
  EXPECT_TRUE(app().findContaining("", head.size() >= tail.size() ? head : tail))
      << "the video area is not named after its baby";

  tap("toggle button", text(texts().monitoring_talk_button()));
  awaitThat(
      "the child hears the talk-back", [&] { return child.saw("talkback-audio"); }, 30s);
  EXPECT_TRUE(await("toggle button", text(texts().monitoring_talk_button())).hasState(ATSPI_STATE_CHECKED));
  shot("talking");

  const auto before = child.count("command motionDetectionSettings");
  tap("push button", text(texts().motion_detection_title()));
  awaitThat("the child gets the motion setting",
            [&] { return child.count("command motionDetectionSettings") > before; });
  shot("setting_changed");
}

TEST_P(FirstJourney, FreshProfile) {
  begin("first_" + GetParam(), GetParam());
  onboardAndRegister();
  auto child = pairChild();
  awaitGone("filler", text(texts().create_code_info_label()));
  // The home screen names the device it is paired with; the device list shows it online.
  awaitContaining("label", kChildName);
  tap("toggle button", text(texts().monitoring_menu_button()));
  tap("menu item", text(texts().settings_title()));
  tap("push button", text(texts().settings_added_devices()));
  await("label", kChildName);
  await("", text(texts().device_online()));
  shot("child_online");
  expectControlsNamed("devices");
  tap("push button", text(texts().general_back()));
  tap("push button", text(texts().keyboard_toolbar_close()));

  watchTalkAndSet(*child);

  tap("push button", text(texts().monitoring_stop_button()));
  await("label", text(texts().monitoring_end_prevent_message()));
  shot("stop_question");
  tap("push button", text(texts().yes_button_title()));
  await("push button", text(texts().parent_unit()));
  // The station tells the child nothing when it stops; the child notices the silent link only
  // when its connection checks fail, long after this journey.
  shot("stopped");
  tap("toggle button", text(texts().monitoring_menu_button()));
  tap("menu item", text(texts().logout_button()));
  await("push button", text(texts().sign_in()));
  shot("logged_out");
}

INSTANTIATE_TEST_SUITE_P(Languages, FirstJourney, ::testing::Values("en", "de", "ar"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace quilo::test
