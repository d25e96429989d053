// Sign-in, registration and password reset through the screens, against the sandbox backend.
#include <fstream>

#include "e2e/auth/sign_in_fixture.h"
#include "extensions/string_extensions.h"
#include "plugin_api/url_launcher.h"

namespace quilo::test {
namespace {

// Fills in the sign-in forms as a user would and checks the page, the error text or dialog, and
// the stored user that follow. Fields are found by their localized labels, which email, password
// and repeated return. A refused request is followed by closeDialog, and the same form is then
// corrected and sent again. For the Google test a launcher that starts a consent browser stands in
// for the system one. The last two tests walk the focus order and the accessible names.
class SignInScreens : public SignInFixture {
 protected:
  std::string email() { return std::string(texts_.validating_view_email_placeholder()); }
  std::string password() { return std::string(texts_.validating_view_password_placeholder()); }
  std::string repeated() { return std::string(texts_.password_repeat()); }
  void closeDialog() {
    DialogHost::instance().closeTop();
    // Closing may take a few turns of the main loop; without the wait, the next dialogShows could
    // still see the old dialog.
    runUntil([] { return DialogHost::instance().openCount() == 0; }, 5s);
  }
  void openLogin() {
    go(routes::kAuth);
    auto* ready = ui_->named<Gtk::Button>(std::string(texts_.got_second_device_ready()));
    // Waits for the focus before pressing on, so the check sees the page as it settles and not
    // after it has been left.
    ASSERT_TRUE(runUntil([&] { return ready->is_focus(); }, 5s)) << "the main action takes the keyboard";
    press(std::string(texts_.sign_in()));
    ASSERT_TRUE(waitFor(routes::kLogin));
  }
  std::string tooShort() {
    // Puts the minimum length of 8 into the localized text, so the tests compare the whole message
    // as shown.
    return formatStringWithOneNumberArgument(std::string(texts_.incorrect_entry_too_short()), 8);
  }
};

TEST_F(SignInScreens, WrongPasswordThenRightOneEndsAtHome) {
  makeAccount("anna@example.com", "correct-horse");
  openLogin();
  ui_->screenshot("sign_in_login");
  ASSERT_TRUE(runUntil([&] { return ui_->named<Gtk::Entry>(email())->is_focus(); }, 5s)) << "typing starts at once";
  type(email(), "anna@example.com");
  type(password(), "wrong-horse");
  press(std::string(texts_.login_button_title()));
  ASSERT_TRUE(dialogShows(std::string(texts_.apiErrorCode_6())));
  EXPECT_FALSE(signedIn());
  closeDialog();

  // The address is not typed again, so this also shows that the form keeps it after a refusal.
  type(password(), "correct-horse");
  ui_->named<Gtk::Entry>(password())->activate();  // Enter in the last field sends the form
  ASSERT_TRUE(waitFor(routes::kHome));
  EXPECT_TRUE(signedIn());
  EXPECT_EQ(LoginState::instance().loggedIn().value(), std::optional(true));
}

TEST_F(SignInScreens, AnUnknownAddressIsALoginError) {
  openLogin();
  type(email(), "nobody@example.com");
  type(password(), "correct-horse");
  press(std::string(texts_.login_button_title()));
  // The same text as for a wrong password, so the message does not tell which of the two was
  // wrong.
  ASSERT_TRUE(dialogShows(std::string(texts_.apiErrorCode_6())));
  EXPECT_TRUE(isAt(routes::kLogin));
}

TEST_F(SignInScreens, ValidationShowsUnderTheFieldsAndSendsNothing) {
  go(routes::kRegister);
  // The first change never reports an empty field; the second does.
  type(email(), "a");
  type(email(), "");
  EXPECT_EQ(errorUnder(email()), std::string(texts_.email_cannot_be_empty()));
  // Everything checked at once on submit.
  go(routes::kRegister);
  press(std::string(texts_.register_button_title()));
  EXPECT_EQ(errorUnder(email()), std::string(texts_.email_cannot_be_empty()));
  // Nothing was typed here: a length of 0 is below 8, so both password fields report too short,
  // and no mismatch.
  EXPECT_EQ(errorUnder(password()), tooShort());
  EXPECT_EQ(errorUnder(repeated()), tooShort());
  // A short repetition that matches is short, not a mismatch; a long one that differs is a mismatch.
  type(password(), "seven77");
  // "seven77" has 7 characters, one below the minimum of 8, so the length error wins although both
  // fields agree.
  type(repeated(), "seven77");
  EXPECT_EQ(errorUnder(repeated()), tooShort());
  type(password(), "correct-horse");
  // 13 characters, so long enough, and different from the password in the last letter alone: what
  // remains is the mismatch.
  type(repeated(), "correct-horsf");
  EXPECT_EQ(errorUnder(repeated()), std::string(texts_.error_message_passwords()));
  ui_->screenshot("sign_in_register_errors");
  EXPECT_TRUE(runTask(users_->getUser()).isFailure()) << "nothing was signed in";
}

TEST_F(SignInScreens, RegisteringWelcomesAndGoesHomeATakenAddressCanBeCorrected) {
  makeAccount("taken@example.com", "correct-horse");
  go(routes::kAuth);
  press(std::string(texts_.sign_in()));
  ASSERT_TRUE(waitFor(routes::kLogin));
  press(std::string(texts_.register_title()));
  ASSERT_TRUE(waitFor(routes::kRegister));
  type(email(), "taken@example.com");
  type(password(), "correct-horse");
  type(repeated(), "correct-horse");
  press(std::string(texts_.register_button_title()));
  ASSERT_TRUE(dialogShows(std::string(texts_.apiErrorCode_5())));
  closeDialog();
  // The loading cover is gone: the form can be corrected and sent again.
  auto* submit = ui_->named<Gtk::Button>(std::string(texts_.register_button_title()));
  ASSERT_NE(submit, nullptr);
  // Reads the button itself, because press would emit the click without checking that the button
  // can be used.
  EXPECT_TRUE(submit->is_sensitive());
  // The address alone is replaced; both password fields must have kept their text for this second
  // try to pass.
  type(email(), "ben@example.com");
  press(std::string(texts_.register_button_title()));
  ASSERT_TRUE(dialogShows(std::string(texts_.dialog_title_2())));
  ui_->screenshot("sign_in_registered");
  EXPECT_TRUE(isAt(routes::kRegister)) << "home only after the welcome is closed";
  press(std::string(texts_.confirm_button_title()));
  ASSERT_TRUE(waitFor(routes::kHome));
  EXPECT_TRUE(signedIn());
}

TEST_F(SignInScreens, ResetSaysSoAndGoesBackAnUnknownAddressIsRefused) {
  makeAccount("anna@example.com", "correct-horse");
  openLogin();
  press(std::string(texts_.forgot_password_button_title()));
  ASSERT_TRUE(waitFor(routes::kResetPassword));
  type(email(), "nobody@example.com");
  press(std::string(texts_.reset_button_title()));
  // Here an unknown address has an error text of its own, unlike at login.
  ASSERT_TRUE(dialogShows(std::string(texts_.apiErrorCode_39())));
  closeDialog();
  type(email(), "anna@example.com");
  press(std::string(texts_.reset_button_title()));
  // Success opens no dialog to close: the screen returns to login by itself and the message is
  // looked for there.
  ASSERT_TRUE(waitFor(routes::kLogin));
  EXPECT_TRUE(ui_->showsText(std::string(texts_.reset_passsword_message())));
}

// The system browser of these tests: headless Chromium answering the sandbox's consent page.
class ConsentBrowser : public plugin_api::UrlLauncher {
 public:
  explicit ConsentBrowser(std::string caFile) : caFile_(std::move(caFile)) {}
  bool canLaunch(const std::string&) const override { return true; }
  void launch(const std::string& url, std::function<void(bool)> done) override {
    // The child process is kept in the member so that it outlives this call, and so that the test
    // can tell whether a browser was ever started. A second launch would replace it.
    process = openConsentPage(url, caFile_, {"--action", "allow"});
    // Reports that the browser was started, not that consent was given; the sign-in learns the
    // outcome later.
    done(true);
  }
  std::unique_ptr<ChildProcess> process;

 private:
  std::string caFile_;
};

TEST_F(SignInScreens, GoogleButtonSignsInThroughTheBrowserAndEndsHome) {
  GoogleSignInSettings settings;
  // The paths have no leading slash because they are joined directly to baseUrl(), which has to
  // end in one.
  settings.authorizationEndpoint = sandbox_.baseUrl() + "o/oauth2/v2/auth";
  settings.tokenEndpoint = sandbox_.baseUrl() + "token";
  settings.clientId = kGoogleClientId;
  settings.clientSecret = kGoogleClientSecret;
  settings.timeout = 60s;
  settings.languageCode = "en";
  auto browser = std::make_shared<ConsentBrowser>(sandbox_.caFile());
  // Registered before the login page is opened. The lambda holds the same browser object as the
  // test, so the process can be inspected after the press.
  registerSingletonSafe<GoogleSignInHelper>(std::make_shared<GoogleSignInHelperDesktop>(
      client_, settings, [browser]() -> std::shared_ptr<plugin_api::UrlLauncher> { return browser; }));

  go(routes::kLogin);
  press(std::string(texts_.google_sign_in()));
  ASSERT_TRUE(runUntil([&] { return isAt(routes::kHome); }, 60s))
      << "still on " << router()->currentLocation() << (browser->process ? "" : ", the browser never opened");
  auto user = runTask(storage_->getUser()).value();
  ASSERT_TRUE(user);
  // Shows that the stored account is the one that gave consent, not just that some user was
  // stored.
  EXPECT_EQ(user->email, kGoogleTestEmail);
  EXPECT_TRUE(LoginState::instance().loggedIn().value().value_or(false));
}

TEST_F(SignInScreens, TabVisitsEveryControlOfTheForm) {
  go(routes::kRegister);
  auto* first = ui_->named<Gtk::Entry>(email());
  // Tab follows the controls' places on screen: wait until they have one.
  ASSERT_TRUE(runUntil([&] { return first->is_focus() && first->get_allocated_width() > 1; }, 5s));
  auto* window = dynamic_cast<Gtk::Window*>(first->get_toplevel());
  std::vector<std::string> visited;
  // Ten stops are expected, so 12 steps leave two spare; the limit ends the loop if the focus
  // never returns to the first field.
  for (int step = 0; step < 12; ++step) {
    window->child_focus(Gtk::DIR_TAB_FORWARD);
    auto* focus = window->get_focus();
    // The name is added before the loop can stop, so a full round ends with the address field, as
    // the expected list does.
    visited.push_back(focus ? std::string(focus->get_accessible()->get_name()) : "nothing");
    if (focus == first) break;
  }
  // The show-password name occurs twice, once after each password field. The whole list is
  // compared, so a skipped, extra or reordered control fails.
  const std::vector<std::string> expected = {password(),
                                             std::string(texts_.password_show()),
                                             repeated(),
                                             std::string(texts_.password_show()),
                                             std::string(texts_.newsletter_signup_confirm()),
                                             std::string(texts_.register_button_title()),
                                             std::string(texts_.google_sign_in()),
                                             std::string(texts_.general_back()),
                                             std::string(texts_.login_title()),
                                             email()};
  EXPECT_EQ(visited, expected);
}

TEST_F(SignInScreens, EveryControlHasAnAccessibleName) {
  for (const char* route : {routes::kAuth, routes::kLogin, routes::kRegister, routes::kResetPassword}) {
    go(route);
    // Adding 1 skips the first character of the route, its slash, so "/x" gives the picture name
    // "sign_in_x".
    ui_->screenshot(std::string("sign_in_") + (route + 1));
    ui_->walk([&](Gtk::Widget& widget) {
      const bool control = dynamic_cast<Gtk::Button*>(&widget) || dynamic_cast<Gtk::Entry*>(&widget);
      // Controls that are not mapped are not on screen and are skipped. The check below is an
      // EXPECT, so one run reports all the unnamed ones.
      if (!control || !widget.get_mapped()) return;
      EXPECT_FALSE(widget.get_accessible()->get_name().empty())
          << route << ": a " << G_OBJECT_TYPE_NAME(widget.gobj()) << " without a name";
    });
  }
}

}  // namespace
}  // namespace quilo::test
