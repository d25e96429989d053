// What the program itself holds in memory: the real program, signed in, with its home screen idle,
// then monitoring four babies with their video on, against the local stack and four simulated
// child units. Runs as a journey does (its own X server, D-Bus session and accessibility bus):
//
//   tests/journeys/run_journey.sh BUILD/e2e-ca build/bench/program_memory_bench [--maps]
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "journeys/journey.h"

namespace quilo::test {
namespace {

constexpr const char* kEmail = "dana@example.com";
constexpr const char* kPassword = "Quilo-bench-2024";
constexpr const char* kGroup = "5e0c4a1b-0000-4000-8000-000000000004";
constexpr const char* kNames[] = {"Mia", "Leo", "Ava", "Noah"};
// How long the program settles before it is measured: timers, caches and the media engine's
// background start-up done.
constexpr auto kSettle = std::chrono::seconds(10);

std::string babyId(int i) { return "5e0c4a1b-0000-4000-8000-0000000000a" + std::to_string(i); }
std::string phoneId(int i) { return "5e0c4a1b-0000-4000-8000-0000000000d" + std::to_string(i); }

std::string seed() {
  std::string devices, subjects;
  for (int i = 0; i < 4; ++i) {
    const std::string comma = i ? "," : "";
    devices +=
        comma + R"({"uuid": ")" + phoneId(i) + R"(", "name": "Phone )" + kNames[i] + R"(", "platform": "android"})";
    subjects += comma + R"({"uuid": ")" + babyId(i) + R"(", "name": ")" + kNames[i] + R"("})";
  }
  return R"({"users": [{"email": ")" + std::string(kEmail) + R"(", "password": ")" + kPassword +
         R"(", "groupUUID": ")" + kGroup + R"(", "verifiedEmail": true, "devices": [)" + devices +
         R"(], "subjects": [)" + subjects + "]}]}";
}

double megabytes(GPid pid, const char* file, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
  return 0;
}

// With --maps: the mappings that hold the most, summed by file ([heap] and anonymous ones apart).
void printLargestMappings(GPid pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::map<std::string, double> byFile;
  std::string current;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
      std::istringstream fields(line);
      std::string range, perms, offset, dev, inode;
      fields >> range >> perms >> offset >> dev >> inode;
      std::getline(fields >> std::ws, current);
      if (current.empty()) current = "[anonymous]";
    } else if (line.rfind("Rss:", 0) == 0) {
      byFile[current] += std::stod(line.substr(4)) / 1024.0;
    }
  }
  std::vector<std::pair<double, std::string>> sorted;
  for (auto& [file, mb] : byFile) sorted.emplace_back(mb, file);
  std::sort(sorted.rbegin(), sorted.rend());
  for (std::size_t i = 0; i < sorted.size() && i < 25; ++i)
    std::printf("    %7.1f MB  %s\n", sorted[i].first, sorted[i].second.c_str());
}

bool showMappings = false;

class ProgramMemory : public Journey {
 protected:
  // A benchmark's pause, not a test's: the loop keeps running for the children's output.
  void settle() {
    const auto end = std::chrono::steady_clock::now() + kSettle;
    awaitThat(
        "the program settles", [&] { return std::chrono::steady_clock::now() >= end; }, kSettle * 2);
  }
  void report(const char* what) {
    const GPid pid = program().pid();
    std::printf("%-44s %8.1f MB resident %8.1f MB proportional\n", what, megabytes(pid, "status", "VmRSS:"),
                megabytes(pid, "smaps_rollup", "Pss:"));
    if (showMappings) printLargestMappings(pid);
    std::fflush(stdout);
  }
};

TEST_F(ProgramMemory, HomeIdleThenFourBabies) {
  begin("memory", "en", seed());
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int i = 0; i < 4; ++i)
    children.push_back(stack().startChild({"--group", kGroup, "--device-id", phoneId(i), "--name",
                                           std::string("Phone ") + kNames[i], "--baby", babyId(i), "--width", "1280",
                                           "--height", "720", "--fps", "30", "--codec", "h264"}));
  tap("push button", text(texts().skip_tutorial()));
  signIn(kEmail, kPassword);
  program().stop();

  // A start of the day: home, idle.
  program().start();
  await("push button", text(texts().parent_unit()), std::chrono::seconds(60));
  settle();
  report("home screen, idle");

  tap("push button", text(texts().parent_unit()));
  await("label", text(texts().master_subject_picker_title()));
  for (const char* name : kNames) tap("check box", name);
  tap("push button", text(texts().go_monitor_button_title()));
  for (auto& child : children)
    awaitThat(
        "every phone links up", [&] { return child->saw("connected "); }, std::chrono::seconds(60));
  for (auto& node : app().showingDescendants())
    if (node.role() == "toggle button" && node.name() == text(texts().monitoring_video_button())) node.activate();
  settle();
  report("four babies monitored, video on (1280x720)");
  shot("four_babies");
}

}  // namespace

// Read by the shared journey main through this hook: the benchmark's own option.
struct MappingsOption {
  MappingsOption() {
    std::ifstream cmdline("/proc/self/cmdline");
    for (std::string arg; std::getline(cmdline, arg, '\0');)
      if (arg == "--maps") showMappings = true;
  }
} mappingsOption;

}  // namespace quilo::test
