// A parent looks back: the records of a baby from the home menu, one recording played, one
// deleted after the confirmation, and the backend keeps the rest.
#include <fstream>
#include <nlohmann/json.hpp>

#include "journeys/journey.h"

namespace quilo::test {
namespace {

constexpr const char* kSeed = R"({"users": [{"email": "dana@example.com", "password": "Quilo-journey-2024",
  "groupUUID": "9a8b7c6d-0000-4000-8000-000000000002", "verifiedEmail": true, "devices": [],
  "subjects": [{"uuid": "9a8b7c6d-0000-4000-8000-0000000000a1", "name": "Ava",
                "videos": {"count": 3, "samples": 2}}]}]})";

class RecordsJourney : public Journey {
 protected:
  // The showing controls whose names start with `prefix`, in reading order.
  std::vector<Accessible> controlsStartingWith(const std::string& role, const std::string& prefix) {
    std::vector<Accessible> found;
    for (auto& node : app().showingDescendants())
      if (node.role() == role && node.name().rfind(prefix, 0) == 0) found.push_back(node);
    return found;
  }

  std::size_t videosAtTheBackend() {
    std::ifstream in(stack().sandbox().statePath());
    const auto state = nlohmann::json::parse(in, nullptr, false);
    return state.is_object() ? state.value("videos", nlohmann::json::array()).size() : 0;
  }
};

TEST_F(RecordsJourney, OpenPlayAndDeleteARecord) {
  begin("records", "en", kSeed);
  tap("push button", text(texts().skip_tutorial()));
  signIn("dana@example.com", "Quilo-journey-2024");

  tap("toggle button", text(texts().monitoring_menu_button()));
  tap("menu item", text(texts().records_title()));
  const std::string play = text(texts().records_play_video());
  awaitThat("Ava's three records show", [&] { return controlsStartingWith("push button", play).size() == 3; });
  shot("records");
  expectControlsNamed("records");

  // One recording plays: its picture moves, and the button offers to pause.
  if (!controlsStartingWith("push button", play)[0].activate()) fail("play", "cannot open the first record");
  await("push button", text(texts().video_pause()), 30s);
  awaitLiveVideo("the record plays");
  shot("playing");
  expectControlsNamed("player");
  tap("push button", text(texts().keyboard_toolbar_close()));
  awaitGone("push button", text(texts().video_pause()));

  // One deleted, after the question.
  const std::string select = text(texts().records_select_video());
  if (!controlsStartingWith("toggle button", select)[0].activate()) fail("select", "cannot select a record");
  tap("push button", text(texts().records_delete()));
  await("label", text(texts().warning_title()));
  shot("delete_question");
  tap("push button", text(texts().yes_button_title()));
  awaitThat(
      "two records left", [&] { return controlsStartingWith("push button", play).size() == 2; }, 30s);
  shot("deleted");
  awaitThat("the backend deleted it", [&] { return videosAtTheBackend() == 2; });
}

}  // namespace
}  // namespace quilo::test
