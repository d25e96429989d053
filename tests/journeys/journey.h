// A user journey: the real program on a fresh or kept profile, the local stack (sandbox backend,
// TLS broker, relay server) and simulated child units, driven only through the accessibility bus.
// Each step can leave a screenshot under the build tree; a step that fails leaves the screenshot,
// the program's log and what the screen reader saw.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app_localizations.h"
#include "journeys/accessible.h"
#include "support/child_process.h"
#include "support/mosquitto.h"
#include "support/sandbox.h"
#include "support/turn_server.h"

namespace quilo::test {

using namespace std::chrono_literals;

// The broker, the relay and the sandbox backend on the address and CA the program was built for.
class LocalStack {
 public:
  // `seedFile`: accounts, devices and babies the backend starts with (none when empty).
  explicit LocalStack(const std::string& seedFile = {});
  const SandboxBackend& sandbox() const { return *sandbox_; }
  const MosquittoBroker& broker() const { return broker_; }
  const TurnServer& relay() const { return relay_; }
  // A simulated child unit on this stack: the given options follow the connection ones.
  std::unique_ptr<ChildProcess> startChild(const std::vector<std::string>& options) const;
  // Values read from the sandbox's state.
  std::string groupOf(const std::string& email) const;
  std::string deviceId(const std::string& group, const std::string& name) const;
  // What must never be seen in clear on the program's side: the sessions' tokens, the broker's
  // and the relay's passwords.
  std::vector<std::string> secrets() const;

 private:
  MosquittoBroker broker_;
  TurnServer relay_;
  std::unique_ptr<SandboxBackend> sandbox_;
};

// The program under test with its own data, configuration and cache folders.
class Program {
 public:
  Program(std::filesystem::path profile, std::string language);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  void start();
  void stop();
  std::string log() const;
  const std::filesystem::path& logPath() const { return log_; }
  GPid pid() const { return pid_; }  // 0 when not running

 private:
  std::filesystem::path profile_;
  std::filesystem::path log_;
  std::string language_;
  GPid pid_ = 0;
};

class Journey : public ::testing::Test {
 protected:
  // `name` names the screenshot folder; `language` the program's language ("en", "de", "ar").
  void begin(const std::string& name, const std::string& language = "en", const std::string& seed = {});
  // Signs in on the login screen from the sign-in choices and waits for home.
  void signIn(const std::string& email, const std::string& password);
  void TearDown() override;

  // The program's accessible application, once it is on the bus.
  Accessible app();
  // Waits for a showing object (empty role: any); on the deadline the step fails.
  Accessible await(const std::string& role, const std::string& name, std::chrono::seconds deadline = 20s);
  Accessible awaitContaining(const std::string& role, const std::string& text, std::chrono::seconds deadline = 20s);
  void awaitGone(const std::string& role, const std::string& name, std::chrono::seconds deadline = 20s);
  // Waits for a condition of the test's own (a child's output), the main loop running.
  void awaitThat(const std::string& what, const std::function<bool()>& done, std::chrono::seconds deadline = 20s);
  void tap(const std::string& role, const std::string& name);
  void type(const std::string& role, const std::string& name, const std::string& text);

  // Saves the screen as the next numbered screenshot of this journey.
  void shot(const std::string& step);
  // Every showing control has a name a screen reader can announce.
  void expectControlsNamed(const std::string& screen);
  // The picture inside an object changes: live video on screen.
  void awaitMovingPicture(const Accessible& area, std::chrono::seconds deadline = 30s);
  // The largest showing drawing area that `where` accepts (any when empty) shows a moving
  // picture; the area is looked up again on every try, as videos appear after their link.
  void awaitLiveVideo(const std::string& what, const std::function<bool(const AtspiRect&)>& where = {},
                      std::chrono::seconds deadline = 30s);
  // The largest showing drawing area that `where` accepts, if any.
  std::optional<AtspiRect> largestVideoArea(const std::function<bool(const AtspiRect&)>& where);
  // Leaves the screenshot, the program's log and the visible tree, and stops the test.
  [[noreturn]] void fail(const std::string& step, const std::string& why);

  const AppLocalizations& texts() const { return *texts_; }
  static std::string text(std::string_view t) { return std::string(t); }
  LocalStack& stack() { return *stack_; }
  Program& program() { return *program_; }
  const std::filesystem::path& profile() const { return profile_; }

 private:
  std::unique_ptr<LocalStack> stack_;
  std::unique_ptr<Program> program_;
  std::filesystem::path profile_;
  std::filesystem::path shots_;
  const AppLocalizations* texts_ = nullptr;
  int step_ = 0;
  std::string name_;
  std::string seed_;
  std::vector<std::string> typedPasswords_;
  // Leaves the program's preferences, log database, reports and console log, with this run's
  // secrets beside them, for the audit that runs after the whole suite.
  void leaveForAudit();
};

}  // namespace quilo::test
