// What the test helpers (brokers, the sandbox) need from the test framework, without depending on
// it: the benchmarks share these helpers and link no GoogleTest. tests/support/test_main.cc fills
// the hooks in; unset, they do nothing.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quilo::test {

struct TestHooks {
  // True when the running test has failed so far: helpers then print their own logs.
  std::function<bool()> testFailed;
  // Records a failure of the running test.
  std::function<void(const std::string&)> fail;
};

inline TestHooks& testHooks() {
  static TestHooks hooks;
  return hooks;
}

inline bool currentTestFailed() { return testHooks().testFailed && testHooks().testFailed(); }

// A helper process a test relies on. A wait on the main loop asks each watched helper whether it
// died and ends at once when one did: a test whose broker crashed fails now, not at its deadline.
class HelperWatch {
 public:
  // Returns a description of the death (with the helper's log) once, or an empty string.
  using Check = std::function<std::string()>;

  static int add(Check check) {
    auto& all = checks();
    all.push_back({++lastId(), std::move(check)});
    return all.back().first;
  }
  static void remove(int id) {
    auto& all = checks();
    all.erase(std::remove_if(all.begin(), all.end(), [id](const auto& c) { return c.first == id; }), all.end());
  }
  // The first helper found dead, described; empty when all live.
  static std::string deadHelper() {
    for (auto& [id, check] : checks()) {
      if (auto death = check(); !death.empty()) return death;
    }
    return {};
  }

 private:
  static std::vector<std::pair<int, Check>>& checks() {
    static std::vector<std::pair<int, Check>> all;
    return all;
  }
  static int& lastId() {
    static int id = 0;
    return id;
  }
};

}  // namespace quilo::test
