// The account page of the settings dialog, the password change and the e-mail verification,
// against the sandbox backend.
#include <fstream>

#include <nlohmann/json.hpp>

#include "dialogs/router_dialogs.h"
#include "e2e/auth/sign_in_fixture.h"
#include "extensions/string_extensions.h"
#include "support/https_get.h"

namespace quilo::test {
namespace {

// Tests sign in, open the settings dialog on its account page and drive it by the localized texts
// on its widgets. Results are read from the window, from the stored user and from the sandbox
// backend, so a change that only looks right on the page still fails.
class AccountScreens : public SignInFixture {
 protected:
  // Logs in through the repository, not the login form, so the login flag is set by hand before
  // going home.
  void signIn(const std::string& email) {
    makeAccount(email, "correct-horse");
    auto id = runTask(devices_->getDeviceId());
    ASSERT_FALSE(runTask(users_->login(id.value(), email, "correct-horse")).isFailure());
    LoginState::instance().setLoggedIn(true);
    go(routes::kHome);
  }
  // An account made by pairing, signed in; home is up.
  void signInWithoutEmail() {
    // The qualifier picks the base fixture's version; without it this method would call itself
    // without end.
    SignInFixture::signInWithoutEmail();
    LoginState::instance().setLoggedIn(true);
    go(routes::kHome);
  }
  void openAccount() {
    // Spawned rather than run to its end, so the test can go on while the dialog is open. The wait
    // is for a count of exactly 1: no other dialog may be open when this is called.
    spawn(showSettingsDialog());
    ASSERT_TRUE(runUntil([] { return DialogHost::instance().openCount() == 1; }, 5s));
    // The settings dialog has a router of its own, and the page is pushed there once the dialog is
    // up. The delete text is the sign that the account page is shown.
    spawn(discard(SettingsRouterConfiguration::getInstance().router()->push(routes::settings::kAccount)));
    ASSERT_TRUE(runUntil([&] { return ui_->showsText(std::string(texts_.account_delete())); }, 10s));
  }
  // Wraps the router's push, which yields a std::any, in a task without a result for spawn. The
  // task is taken by value, so the coroutine's frame keeps it alive while it is awaited.
  static Task<void> discard(Task<std::any> task) { co_await task; }
  std::string text(std::string_view t) { return std::string(t); }
  // Waits for the settings dialog's own router to reach the route; the page behind the dialog
  // plays no part.
  bool settingsAt(const char* route) {
    return runUntil([&] { return SettingsRouterConfiguration::getInstance().router()->currentLocation() == route; },
                    10s);
  }
  // Follows the newest mail of that kind in the sandbox's outbox, as the user would.
  void followMail(const std::string& kind) {
    // The state file is read anew on each call, so mails sent since the last call are seen.
    std::ifstream in(sandbox_.statePath());
    auto state = nlohmann::json::parse(in);
    std::string link;
    for (const auto& mail : state["outbox"]) {
      // Each match overwrites the link, so the last one in the outbox wins: of two mails of the
      // same kind, the second is followed. An empty link after the loop means there was none.
      if (mail["kind"] == kind) link = mail["link"];
    }
    ASSERT_FALSE(link.empty()) << "no " << kind << " mail";
    EXPECT_EQ(httpsGet(link, sandbox_.caFile(), nullptr).status, 200u);
  }
};

TEST_F(AccountScreens, AFreeUserIsOfferedToRegisterAndTheAccountIsUpgraded) {
  signInWithoutEmail();
  openAccount();
  ui_->screenshot("account_free_user");
  EXPECT_TRUE(ui_->showsText(text(texts_.logged_in_free_user())));
  // A user without an address has no password to change, no consent to give and nothing to verify.
  EXPECT_FALSE(ui_->showsText(text(texts_.change_password_button())));
  EXPECT_FALSE(ui_->showsText(text(texts_.marketing_consent_info())));
  EXPECT_FALSE(ui_->showsText(text(texts_.verify_email_info())));
  EXPECT_TRUE(ui_->showsText(text(texts_.log_in())));

  press(text(texts_.create_new_account()));
  ASSERT_TRUE(waitFor(routes::kAccountRegister));
  EXPECT_EQ(DialogHost::instance().openCount(), 0u) << "the settings dialog gives way to the form";
  type(text(texts_.validating_view_email_placeholder()), "ben@example.com");
  type(text(texts_.validating_view_password_placeholder()), "correct-horse");
  type(text(texts_.password_repeat()), "correct-horse");
  press(text(texts_.register_button_title()));
  ASSERT_TRUE(dialogShows(text(texts_.dialog_title_2())));
  press(text(texts_.confirm_button_title()));
  ASSERT_TRUE(waitFor(routes::kHome));
  // The result holds an optional user, so both layers are checked before the address is read. It
  // comes from storage, which shows that the upgrade was saved on this device.
  auto user = runTask(storage_->getUser()).value();
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(user->email, "ben@example.com");
}

TEST_F(AccountScreens, VerifyingTheAddressThenSwitchingTheConsent) {
  signIn("anna@example.com");
  openAccount();
  EXPECT_TRUE(ui_->showsText("anna@example.com"));
  // The consent is missing while the address is unverified. Further down, its text is the sign
  // that the page knows of the verification.
  EXPECT_FALSE(ui_->showsText(text(texts_.marketing_consent_info())));
  press(text(texts_.verify()));
  ASSERT_TRUE(runUntil([&] { return ui_->showsText(text(texts_.verify_email_title())); }, 5s));
  ui_->screenshot("account_verify_email");
  // Only a starting value. The walk replaces it with each mapped button of that name, so the last
  // one visited is pressed; this relies on the dialog being walked after the page.
  auto* send = ui_->named<Gtk::Button>(text(texts_.verify()));
  // The dialog's button is the second one named so; the page's is under the dialog.
  ui_->walk([&](Gtk::Widget& w) {
    auto* b = dynamic_cast<Gtk::Button*>(&w);
    if (b && b->get_mapped() && b->get_accessible()->get_name() == text(texts_.verify())) send = b;
  });
  ASSERT_NE(send, nullptr);
  send->clicked();
  // Two dialogs were open, the settings and the one on top; a count of 1 means that only the
  // settings remain.
  ASSERT_TRUE(runUntil([] { return DialogHost::instance().openCount() == 1; }, 10s)) << "the dialog closes when sent";
  followMail("verification");

  // The page shows the user as stored: a fresh copy shows the address verified.
  ASSERT_FALSE(runTask(users_->getUser(true)).isFailure());
  // The old settings dialog has to go first, as openAccount waits for a count of exactly 1.
  DialogHost::instance().closeTop();
  openAccount();
  ASSERT_TRUE(runUntil([&] { return ui_->showsText(text(texts_.marketing_consent_info())); }, 10s));
  EXPECT_FALSE(ui_->showsText(text(texts_.verify_email_info())));
  auto* consent = ui_->named<Gtk::Switch>(text(texts_.marketing_consent_info()));
  ASSERT_NE(consent, nullptr);
  EXPECT_FALSE(consent->get_active());
  ui_->screenshot("account_verified");
  consent->set_active(true);
  // The change reaches the stored user some time after the switch is turned, so storage is polled
  // until the flag is set.
  ASSERT_TRUE(runUntil([&] { return runTask(storage_->getUser()).value()->newsletterAllowed; }, 10s));
}

TEST_F(AccountScreens, ChangingThePassword) {
  signIn("anna@example.com");
  openAccount();
  press(text(texts_.change_password_button()));
  ASSERT_TRUE(settingsAt(routes::settings::kChangePassword));
  const auto current = text(texts_.validating_view_current_password_title());
  const auto fresh = text(texts_.validating_view_new_password_title());
  const auto again = text(texts_.validating_view_confirm_new_password_title());
  // Pressed with all three fields still empty. The expected text has a place for one number,
  // filled here with the minimum length of 8.
  press(text(texts_.change_password_button_title()));
  EXPECT_EQ(errorUnder(fresh), formatStringWithOneNumberArgument(text(texts_.incorrect_entry_too_short()), 8));
  EXPECT_EQ(errorUnder(again), "") << "the first invalid field stops the check";

  // The new password is long enough and repeated correctly, so only the current one is wrong. That
  // error comes as a dialog, not as a text under a field.
  type(current, "wrong-horse");
  type(fresh, "battery-staple");
  type(again, "battery-staple");
  press(text(texts_.change_password_button_title()));
  ASSERT_TRUE(dialogShows(text(texts_.apiErrorCode_49())));
  DialogHost::instance().closeTop();

  // Only the current password is typed again: the two other fields keep their text after the error
  // dialog is closed.
  type(current, "correct-horse");
  press(text(texts_.change_password_button_title()));
  ASSERT_TRUE(dialogShows(text(texts_.result_change_password_message())));
  press(text(texts_.confirm_button_title()));
  ASSERT_TRUE(settingsAt(routes::settings::kAccount));
  auto id = runTask(devices_->getDeviceId()).value();
  // A login with the new password shows that the backend took the change, whatever the dialog
  // said.
  EXPECT_FALSE(runTask(users_->login(id, "anna@example.com", "battery-staple")).isFailure());
}

TEST_F(AccountScreens, DeletingTheAccountEndsAtTheSignInChoices) {
  signIn("anna@example.com");
  openAccount();
  press(text(texts_.account_delete()));
  ASSERT_TRUE(runUntil([&] { return ui_->showsText(text(texts_.account_delete_popup_info())); }, 5s));
  ui_->screenshot("account_delete");
  // Answering no first: the count falls from 2 to 1, so the settings stay open and the user stays
  // signed in.
  press(text(texts_.no_button_title()));
  ASSERT_TRUE(runUntil([] { return DialogHost::instance().openCount() == 1; }, 5s));
  EXPECT_TRUE(signedIn());

  press(text(texts_.account_delete()));
  ASSERT_TRUE(runUntil([&] { return ui_->showsText(text(texts_.account_delete_popup_info())); }, 5s));
  press(text(texts_.yes_button_title()));
  ASSERT_TRUE(waitFor(routes::kAuth));
  EXPECT_EQ(DialogHost::instance().openCount(), 0u);
  EXPECT_FALSE(signedIn());
  auto id = runTask(devices_->getDeviceId()).value();
  // The old credentials must now be refused, which tells a deleted account from one that was
  // merely signed out.
  EXPECT_TRUE(runTask(users_->login(id, "anna@example.com", "correct-horse")).isFailure());
}

}  // namespace
}  // namespace quilo::test
