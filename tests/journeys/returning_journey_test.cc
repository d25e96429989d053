// A parent who comes back: signed in on an earlier start, two babies with a phone each. Home,
// both babies side by side, one phone loses its media and comes back by itself, one baby full
// screen and back to both.
#include <algorithm>
#include <limits>

#include "journeys/journey.h"

namespace quilo::test {
namespace {

constexpr const char* kEmail = "carla@example.com";
constexpr const char* kPassword = "Quilo-journey-2024";
constexpr const char* kGroup = "5e0c4a1b-0000-4000-8000-000000000002";
struct Baby {
  const char* name;
  const char* id;
  const char* phone;
  const char* phoneId;
};
constexpr Baby kBabies[] = {
    {"Mia", "5e0c4a1b-0000-4000-8000-0000000000a1", "Mia's phone", "5e0c4a1b-0000-4000-8000-0000000000d1"},
    {"Leo", "5e0c4a1b-0000-4000-8000-0000000000a2", "Leo's phone", "5e0c4a1b-0000-4000-8000-0000000000d2"}};

std::string seed() {
  std::string devices, subjects;
  for (const auto& baby : kBabies) {
    devices += std::string(devices.empty() ? "" : ",") + R"({"uuid": ")" + baby.phoneId + R"(", "name": ")" +
               baby.phone + R"(", "platform": "android"})";
    subjects +=
        std::string(subjects.empty() ? "" : ",") + R"({"uuid": ")" + baby.id + R"(", "name": ")" + baby.name + R"("})";
  }
  return R"({"users": [{"email": ")" + std::string(kEmail) + R"(", "password": ")" + kPassword +
         R"(", "groupUUID": ")" + kGroup + R"(", "verifiedEmail": true, "devices": [)" + devices +
         R"(], "subjects": [)" + subjects + "]}]}";
}

class ReturningJourney : public Journey {
 protected:
  // Areas in a baby's grid card: below its name, from its name's left edge (less the card's
  // margin) to where another baby's card starts to its right.
  std::function<bool(const AtspiRect&)> cardOf(const std::string& babyName) {
    constexpr int kMargin = 48;
    const AtspiRect title = await("push button", babyName).extents();
    int right = std::numeric_limits<int>::max();
    for (const auto& other : kBabies) {
      const AtspiRect r = await("push button", other.name).extents();
      if (r.x > title.x && r.y < title.y + title.height && r.y + r.height > title.y)
        right = std::min(right, r.x - kMargin);
    }
    return [title, right](const AtspiRect& r) { return r.x >= title.x - kMargin && r.x < right && r.y >= title.y; };
  }
  // Every card has its own buttons of the same names.
  void tapIn(const std::string& role, const std::string& name, const std::function<bool(const AtspiRect&)>& where) {
    for (auto& node : app().showingDescendants())
      if (node.role() == role && node.name() == name && where(node.extents())) {
        if (!node.activate()) fail("tap", "cannot activate " + node.describe());
        return;
      }
    fail("tap", "no " + role + " '" + name + "' there");
  }
};

TEST_F(ReturningJourney, TwoBabiesGridDropAndFullScreen) {
  begin("returning", "en", seed());
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (const auto& baby : kBabies)
    children.push_back(
        stack().startChild({"--group", kGroup, "--device-id", baby.phoneId, "--name", baby.phone, "--baby", baby.id}));

  // An earlier start: the guide and the sign-in.
  tap("push button", text(texts().skip_tutorial()));
  signIn(kEmail, kPassword);
  program().stop();

  // Today's start goes straight home.
  program().start();
  await("push button", text(texts().parent_unit()), 60s);
  if (app().find("push button", text(texts().skip_tutorial()))) fail("start", "the guide is shown again");
  shot("home");
  for (auto& child : children) awaitThat("the phones run", [&] { return child->saw("ready"); });

  // Two babies: the picker, both chosen.
  tap("push button", text(texts().parent_unit()));
  await("label", text(texts().master_subject_picker_title()));
  for (const auto& baby : kBabies) tap("check box", baby.name);
  shot("both_chosen");
  expectControlsNamed("babies picker");
  tap("push button", text(texts().go_monitor_button_title()));

  for (auto& child : children)
    awaitThat(
        "both phones link up", [&] { return child->saw("connected "); }, 60s);
  for (const auto& baby : kBabies) tapIn("toggle button", text(texts().monitoring_video_button()), cardOf(baby.name));
  for (const auto& baby : kBabies) awaitLiveVideo(std::string(baby.name) + "'s video", cardOf(baby.name));
  shot("grid");
  expectControlsNamed("grid");

  // Mia's phone loses its media and gets it back; the station links again without being asked.
  auto& mia = *children.front();
  const auto links = mia.count("connected ");
  mia.send("drop");
  awaitThat("the phone drops its link", [&] { return mia.saw("closed"); });
  mia.send("restore");
  awaitThat(
      "the link is back", [&] { return mia.count("connected ") > links; }, 60s);
  awaitLiveVideo("Mia's video after the drop", cardOf(kBabies[0].name), 60s);
  shot("grid_after_drop");

  // One baby full screen, then back to both.
  tap("push button", kBabies[1].name);
  awaitGone("push button", kBabies[0].name);
  awaitLiveVideo("Leo's video full screen");
  shot("full_screen");
  expectControlsNamed("full screen");
  tap("push button", text(texts().general_back()));
  for (const auto& baby : kBabies) await("push button", baby.name);
  shot("grid_again");
}

}  // namespace
}  // namespace quilo::test
