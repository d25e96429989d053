// The babies page, its editor and the picker against the sandbox backend: photos go up through
// the file selector plugin and come back through the image loader with the bearer token.
#include <gdkmm/pixbuf.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "base/channels.h"
#include "dialogs/router_dialogs.h"
#include "e2e/auth/sign_in_fixture.h"
#include "extensions/string_extensions.h"
#include "model/subject/subject_request.h"
#include "network/image_loader.h"
#include "plugin_api/file_selector.h"
#include "screens/monitoring/monitoring_fakes.h"
#include "screens/subjects/select_subjects_dialog.h"
#include "screens/subjects/subject_list_item.h"
#include "service/configuration.h"
#include "usecase/state_use_cases.h"
#include "usecase/subject_use_cases.h"
#include "widget/network_image.h"

namespace quilo::test {
namespace {

// The desktop's file chooser as the plugin offers it: answers with a prepared picture.
class FakeFileSelector : public plugin_api::FileSelector {
 public:
  // Answers before it returns, so a test must set the answer before it presses the button and may
  // check the result right after. An empty optional stands for no file chosen.
  void openFile(const plugin_api::OpenFileOptions& options,
                std::function<void(std::optional<std::string>)> done) override {
    ++opened;
    imagesOnly = options.imagesOnly;
    done(answer);
  }
  std::optional<std::string> answer;
  int opened = 0;
  bool imagesOnly = false;
};

// Runs the babies screens with real repositories against the sandbox; only device discovery and
// the file chooser are fakes. Tests steer the two through discoverer_ and selector_, which are the
// same objects the screens use.
class SubjectsScreens : public SignInFixture {
 protected:
  void SetUp() override {
    SignInFixture::SetUp();
    // Photo addresses are made from the backend address: this test's sandbox.
    savedBaseUrl_ = std::exchange(configuration().baseUrl, sandbox_.baseUrl());
    auto subjects = get<SubjectsRepository>();
    registerSingletonSafe<DeviceDiscoverer>(std::shared_ptr<DeviceDiscoverer>(discoverer_));
    // The use case gets its own repository around the shared fake, so devices a test adds to
    // discoverer_ later are still seen here.
    registerSingletonSafe<GetSubjectsWithStateUseCase>(std::make_shared<GetSubjectsWithStateUseCase>(
        users_, subjects, std::make_shared<DeviceDiscoveryRepositoryImpl>(discoverer_)));
    registerSingletonSafe<SaveSubjectUseCase>(std::make_shared<SaveSubjectUseCase>(users_, subjects));
    // The loader is given the sandbox's certificate file, because the photos are fetched from that
    // server.
    registerSingletonSafe<ImageLoader>(std::make_shared<ImageLoader>(sandbox_.caFile()));
    channels_.bind(plugin_api::kFileSelectorChannel, selector_);
    setChannels(&channels_);
    makeAccount("anna@example.com", "correct-horse");
    auto id = runTask(devices_->getDeviceId()).value();
    ASSERT_FALSE(runTask(users_->login(id, "anna@example.com", "correct-horse")).isFailure());
    // The login above goes straight to the repository, past the sign-in screen, so the shared
    // login state is set by hand.
    LoginState::instance().setLoggedIn(true);
    group_ = runTask(users_->getGroupId()).value();
    // A new account has one unnamed baby: give it a name.
    first_ = runTask(subjects->getSubjects(group_, true)).value().front().uuid;
    // The built-in avatar leaves Ada without a photo, so image requests in the tests concern other
    // babies only.
    ASSERT_FALSE(runTask(subjects->updateSubject(first_, SubjectRequest{"Ada", "DEFAULT_1"})).isFailure());
    subjects->clearCachedSubjects();  // babies made behind the page's back: it loads them anew
    go(routes::kHome);
    photo_ = std::filesystem::temp_directory_path() / ("quilo-photo-" + std::to_string(getpid()) + ".png");
    // A small picture, 64 by 48 in one colour, saved as a real PNG so that it can be decoded after
    // its way through the backend. The fill value is RGBA; its last byte has no effect without an
    // alpha channel.
    auto picture = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 64, 48);
    picture->fill(0xE0555AFF);
    picture->save(photo_.string(), "png");
  }
  void TearDown() override {
    configuration().baseUrl = savedBaseUrl_;
    // Withdraws the pointer to channels_ before the fixture, which owns it, is destroyed.
    setChannels(nullptr);
    std::filesystem::remove(photo_);
    SignInFixture::TearDown();
  }

  std::string text(std::string_view t) { return std::string(t); }
  // Builds the accessible name of a control that belongs to one baby, such as its edit or remove
  // button.
  std::string named(std::string_view format, const std::string& name) {
    return formatStringWithOneArgument(std::string(format), name);
  }
  std::string addBaby(const std::string& name, const std::string& avatar = "DEFAULT_2") {
    // Goes past the page to the backend, then empties the cache so that the next screen loads the
    // new baby. As it returns a value it cannot use ASSERT; on failure it records the error and
    // gives an empty id.
    auto made = runTask(get<SubjectsRepository>()->createSubject(group_, SubjectRequest{name, avatar}));
    EXPECT_FALSE(made.isFailure());
    get<SubjectsRepository>()->clearCachedSubjects();
    return made.isFailure() ? std::string() : made.value().uuid;
  }
  std::size_t cards() {
    std::size_t count = 0;
    // The condition adds 1 or 0. Unmapped cards do not count, so the number is what the user sees.
    ui_->walk([&](Gtk::Widget& w) { count += dynamic_cast<SubjectListItem*>(&w) && w.get_mapped(); });
    return count;
  }
  // The shown picture of the card or editor whose accessible name is the baby's (or any custom page).
  NetworkImage* picture(const std::string& name) { return ui_->named<NetworkImage>(name); }
  Gtk::CheckButton* tick(const std::string& name) { return ui_->named<Gtk::CheckButton>(name); }
  // Presses the topmost shown button of that name (dialogs lie over the page and each other).
  void pressTop(const std::string& name) {
    Gtk::Button* top = nullptr;
    ui_->walk([&](Gtk::Widget& w) {
      auto* button = dynamic_cast<Gtk::Button*>(&w);
      // No early exit: the last match of the walk wins, which is how a button of an upper dialog
      // is preferred to one of the same name beneath it.
      if (button && w.get_mapped() && w.get_accessible()->get_name() == name) top = button;
    });
    ASSERT_NE(top, nullptr) << "no button " << name;
    top->clicked();
  }
  // The editor's custom page (its picture has no name of its own) shows a photo.
  bool editorShowsPhoto() {
    bool shown = false;
    ui_->walk([&](Gtk::Widget& w) {
      auto* image = dynamic_cast<NetworkImage*>(&w);
      // The empty accessible name keeps out the cards behind the editor, whose pictures carry the
      // baby's name. Once a match is found the flag stays set for the rest of the walk.
      shown = shown ||
              (image && image->get_mapped() && image->showsPicture() && image->get_accessible()->get_name().empty());
    });
    return shown;
  }
  void openBabiesPage() {
    spawn(showSettingsDialog());
    ASSERT_TRUE(runUntil([&] { return ui_->named<Gtk::Button>(text(texts_.master_subject_picker_title())); }, 10s));
    press(text(texts_.master_subject_picker_title()));
    // Relies on the name given in SetUp: Ada's text appearing is the sign that the list has
    // loaded.
    ASSERT_TRUE(runUntil([&] { return ui_->showsText("Ada"); }, 10s));
  }
  void waitDialogs(std::size_t open) {
    ASSERT_TRUE(runUntil([&] { return DialogHost::instance().openCount() == open; }, 10s));
  }
  // The sandbox's log lines for one method and path.
  std::vector<nlohmann::json> requests(const std::string& method, const std::string& path) {
    // Reads the whole log each time, so the numbers cover the test from its start. Tests compare
    // with an earlier count, or expect a count to stay the same.
    std::vector<nlohmann::json> found;
    std::ifstream log(sandbox_.requestLogPath());
    for (std::string line; std::getline(log, line);) {
      // A line still being written does not parse; it is passed over without an exception and
      // found at a later call.
      auto entry = nlohmann::json::parse(line, nullptr, false);
      if (entry.is_object() && entry.value("method", "") == method && entry.value("path", "").ends_with(path))
        found.push_back(entry);
    }
    return found;
  }
  // Header names are compared without regard to case, as HTTP demands. A value that is no string
  // comes back as JSON text, and a missing header as an empty string.
  static std::string header(const nlohmann::json& entry, const std::string& name) {
    for (const auto& [key, value] : entry["headers"].items())
      if (g_ascii_strcasecmp(key.c_str(), name.c_str()) == 0)
        return value.is_string() ? value.get<std::string>() : value.dump();
    return {};
  }

  std::shared_ptr<FakeDiscoverer> discoverer_ = std::make_shared<FakeDiscoverer>();
  std::shared_ptr<FakeFileSelector> selector_ = std::make_shared<FakeFileSelector>();
  plugin_api::Channels channels_;
  std::filesystem::path photo_;
  std::string group_;
  std::string first_;
  std::string savedBaseUrl_;
};

TEST_F(SubjectsScreens, BabyIsCreatedWithPhotoEditedAndDeleted) {
  openBabiesPage();
  EXPECT_EQ(cards(), 1u);
  ui_->screenshot("subjects_page");

  press(text(texts_.button_add_child()));
  ASSERT_TRUE(runUntil([&] { return ui_->showsText(text(texts_.new_subject())); }, 5s));
  type(text(texts_.placeholder_child_name()), "Ema");
  // Must come before the press, because the fake replies during the call; that is also why opened
  // can be checked without waiting.
  selector_->answer = photo_.string();
  press(text(texts_.upload_file_from_gallery()));
  EXPECT_EQ(selector_->opened, 1);
  EXPECT_TRUE(selector_->imagesOnly);
  ASSERT_TRUE(runUntil([&] { return editorShowsPhoto(); }, 5s)) << "the picked photo is shown on the custom page";
  ui_->screenshot("subject_detail_new");
  press(text(texts_.confirm_button_title()));
  ASSERT_TRUE(runUntil([&] { return cards() == 2; }, 10s));
  waitDialogs(1);  // the settings dialog only

  // The photo went up once and comes back with the bearer token of the signed-in user.
  auto created = runTask(get<SubjectsRepository>()->getSubjects(group_, true)).value();
  const auto ema = std::find_if(created.begin(), created.end(), [](const auto& s) { return s.name == "Ema"; });
  // The checks below read through this iterator, so the test has to stop here if Ema was not
  // saved.
  ASSERT_NE(ema, created.end());
  EXPECT_EQ(ema->avatarType, "CUSTOMIZABLE");
  EXPECT_EQ(requests("POST", "/images/" + ema->uuid).size(), 1u);
  // The card may not exist yet or may be built anew when the list reloads, so it is looked up at
  // each poll and tested for null first.
  ASSERT_TRUE(runUntil([&] { return picture("Ema") && picture("Ema")->showsPicture(); }, 10s));
  const auto fetched = requests("GET", "/images/" + ema->uuid);
  ASSERT_FALSE(fetched.empty());
  EXPECT_EQ(header(fetched.front(), "Authorization"), "Bearer " + *store_->getString("accessToken"));
  ui_->screenshot("subjects_page_with_photo");

  // Editing without picking keeps the photo: no new upload.
  press(named(texts_.subject_edit(), "Ema"));
  ASSERT_TRUE(runUntil([&] { return ui_->showsText(text(texts_.edit_slave_button_title())); }, 5s));
  ASSERT_TRUE(runUntil([&] { return editorShowsPhoto(); }, 10s)) << "the existing photo is fetched for the custom page";
  ui_->screenshot("subject_detail_edit");
  type(text(texts_.placeholder_child_name()), "Emma");
  press(text(texts_.confirm_button_title()));
  ASSERT_TRUE(runUntil([&] { return ui_->showsText("Emma"); }, 10s));
  // The count includes the upload made at creation, so 1 means that editing added none.
  EXPECT_EQ(requests("POST", "/images/" + ema->uuid).size(), 1u);

  press(named(texts_.device_remove(), "Emma"));
  ASSERT_TRUE(runUntil([&] { return ui_->showsText(text(texts_.subject_delete_message())); }, 5s));
  press(text(texts_.yes_button_title()));
  ASSERT_TRUE(runUntil([&] { return cards() == 1; }, 10s));
  EXPECT_FALSE(ui_->showsText("Emma"));
  EXPECT_EQ(runTask(get<SubjectsRepository>()->getSubjects(group_, true)).value().size(), 1u);
  EXPECT_EQ(ui_->named(named(texts_.device_remove(), "Ada")), nullptr) << "the only baby cannot be deleted";
}

TEST_F(SubjectsScreens, EditorAsksForNameAndPhoto) {
  openBabiesPage();
  press(text(texts_.button_add_child()));
  ASSERT_TRUE(runUntil([&] { return ui_->showsText(text(texts_.new_subject())); }, 5s));
  press(text(texts_.confirm_button_title()));
  ASSERT_TRUE(dialogShows(text(texts_.child_missing_name())));
  // The message lies over the editor and has to go before the editor can be used again.
  DialogHost::instance().closeTop();

  // The custom page without a photo.
  type(text(texts_.placeholder_child_name()), "Ema");
  // Four steps forward lead from the first avatar page to the custom one; adding or removing a
  // built-in avatar changes this number.
  for (int page = 0; page < 4; ++page) press(text(texts_.general_button_next()));
  press(text(texts_.confirm_button_title()));
  ASSERT_TRUE(dialogShows(text(texts_.child_missing_custom_data())));
  DialogHost::instance().closeTop();
  // Covers both refused attempts, as the log holds every request since the test began.
  EXPECT_EQ(requests("POST", "/groups/" + group_ + "/subjects").size(), 0u) << "nothing is saved";

  // The close control closes with a reload of the list.
  const auto listed = requests("GET", "/groups/" + group_ + "/subjects").size();
  pressTop(text(texts_.keyboard_toolbar_close()));
  ASSERT_TRUE(runUntil([&] { return requests("GET", "/groups/" + group_ + "/subjects").size() > listed; }, 10s));
  EXPECT_EQ(DialogHost::instance().openCount(), 1u) << "the settings dialog stays";
}

TEST_F(SubjectsScreens, MissingPhotoShowsThePlaceholder) {
  const auto id = addBaby("Bo", "CUSTOMIZABLE");  // customizable, but no photo was ever sent
  openBabiesPage();
  ASSERT_TRUE(runUntil([&] { return !requests("GET", "/images/" + id).empty(); }, 10s));
  // Waits for the loading to end and not just for the request to be sent. A picture still on its
  // way is not shown either, and the next check would pass too early.
  ASSERT_TRUE(runUntil([&] { return picture("Bo") && !picture("Bo")->isLoading(); }, 10s));
  EXPECT_FALSE(picture("Bo")->showsPicture());
  EXPECT_EQ(header(requests("GET", "/images/" + id).front(), "Authorization"),
            "Bearer " + *store_->getString("accessToken"));
}

TEST_F(SubjectsScreens, PickerKeepsMonitoredBabiesAndGivesOnlyNewOnes) {
  const auto bea = addBaby("Bea");
  const auto cleo = addBaby("Cleo");
  const auto dan = addBaby("Dan");
  // A child unit films Dan; none of the group's own devices is online, so Cleo is ticked at once.
  discoverer_->devices.push_back({"unit-1", DeviceRole::slave, {dan}, "Nursery phone", std::nullopt, "1.1.0", true});
  // Ada and Bea are handed in as already monitored; they are the ones that must stay ticked and be
  // missing from the result.
  auto picking = showSelectSubjectsDialog({first_, bea});
  ASSERT_TRUE(runUntil([&] { return tick("Cleo") != nullptr; }, 10s));
  ui_->screenshot("subjects_picker");
  for (const auto* locked : {"Ada", "Bea"}) {
    ASSERT_TRUE(tick(locked)->get_active()) << locked;
    // The click would flip an ordinary tick box, so finding it still active shows that the picker
    // keeps it.
    tick(locked)->clicked();
    EXPECT_TRUE(tick(locked)->get_active()) << locked << " stays selected";
    EXPECT_EQ(ui_->named(named(texts_.device_remove(), locked)), nullptr) << locked << " being monitored";
  }
  tick("Dan")->clicked();  // filmed already: no question
  EXPECT_EQ(DialogHost::instance().openCount(), 1u);
  // The second click takes Dan out again, which leaves Cleo as the only new choice.
  tick("Dan")->clicked();
  tick("Cleo")->clicked();
  // Ticking Cleo may take a moment, so the state is awaited here, while Dan needed no wait.
  ASSERT_TRUE(runUntil([&] { return tick("Cleo")->get_active(); }, 10s));
  ASSERT_EQ(picking.done(), false);
  press(text(texts_.go_monitor_button_title()));
  ASSERT_TRUE(runUntil([&] { return picking.done(); }, 5s));
  // Only Cleo comes back: Ada and Bea were monitored before, and Dan was unticked.
  EXPECT_EQ(picking.result(), std::optional(std::vector<std::string>{cleo}));
}

TEST_F(SubjectsScreens, UntickingTheOnlyBabyHidesTheStartButton) {
  addBaby("Bea");
  // A unit already films Ada, so her tick takes effect without the question which unit shall do
  // it.
  discoverer_->devices.push_back({"unit-1", DeviceRole::slave, {first_}, "Nursery phone", std::nullopt, "1.1.0", true});
  // Called without monitored babies, so no box is locked and Ada can be unticked again.
  auto picking = showSelectSubjectsDialog();
  ASSERT_TRUE(runUntil([&] { return tick("Ada") != nullptr; }, 10s));
  EXPECT_EQ(ui_->named(text(texts_.go_monitor_button_title())), nullptr);
  tick("Ada")->clicked();
  ASSERT_TRUE(runUntil([&] { return ui_->named(text(texts_.go_monitor_button_title())) != nullptr; }, 5s));
  tick("Ada")->clicked();
  ASSERT_TRUE(runUntil([&] { return ui_->named(text(texts_.go_monitor_button_title())) == nullptr; }, 5s));
  press(text(texts_.keyboard_toolbar_close()));
  ASSERT_TRUE(runUntil([&] { return picking.done(); }, 5s));
  // Closing gives an empty optional, which callers can tell apart from an empty list of babies.
  EXPECT_EQ(picking.result(), std::nullopt);
}

TEST_F(SubjectsScreens, TickingABabyNoUnitFilmsAsksWhichUnitShall) {
  addBaby("Bea");
  discoverer_->devices.push_back({"unit-1", DeviceRole::slave, {}, "Nursery phone", std::nullopt, "1.1.0", true});
  // The group's device that discovery knows: the sandbox lists devices of the group only.
  auto other = std::make_shared<MemoryStore>();
  auto otherDevices = std::make_shared<DeviceRepositoryImpl>(client_, other);
  auto otherUsers =
      std::make_shared<UserRepositoryImpl>(client_, std::make_shared<StorageRepositoryImpl>(other), other);
  const auto unitId = runTask(otherDevices->getDeviceId()).value();
  // Signing in with the same account puts the second device into Anna's group, where the backend
  // will list it.
  ASSERT_FALSE(runTask(otherUsers->login(unitId, "anna@example.com", "correct-horse")).isFailure());
  // Replaces the made-up id, so that discovery and the backend speak of the same device.
  discoverer_->devices.front().identifier = unitId;
  const auto groupDevices = runTask(devices_->getDevices(group_, true)).value();
  // The question offers the unit under the name the backend holds, not under the "Nursery phone"
  // of discovery, so the name is looked up by id.
  std::string name;
  for (const auto& d : groupDevices)
    if (d.uuid == unitId) name = d.name;
  auto picking = showSelectSubjectsDialog();
  ASSERT_TRUE(runUntil([&] { return tick("Bea") != nullptr; }, 10s));
  tick("Bea")->clicked();
  // Two open dialogs are the picker and the question above it; the button is awaited too, as it
  // may appear later than its dialog.
  ASSERT_TRUE(runUntil([&] { return DialogHost::instance().openCount() == 2 && ui_->named<Gtk::Button>(name); }, 10s));
  press(name);
  ASSERT_TRUE(runUntil([&] { return !discoverer_->calledToMonitor.empty(); }, 5s));
  // The second part of the recorded call is the unit that was asked, which must be the one picked
  // by name.
  EXPECT_EQ(discoverer_->calledToMonitor.front().second, unitId);
  EXPECT_TRUE(tick("Bea")->get_active());
  press(text(texts_.keyboard_toolbar_close()));
  ASSERT_TRUE(runUntil([&] { return picking.done(); }, 5s));
}

}  // namespace
}  // namespace quilo::test
