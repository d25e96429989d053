#include <glib.h>
#include <gtest/gtest.h>
#ifdef QUILO_TEST_INIT_GTK
#include <gtk/gtk.h>
#endif

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "service/logger/logger.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

namespace {

// A plain buffer: it must outlive every object destroyed at exit.
char gHome[4096];

// The very last thing at exit: singletons destroyed at exit (the store) still write into the
// profile, and would make it again if it went earlier. The logger lives on through exit: its
// database is closed here, or its writer would make the profile again after it went.
void removeHome() {
  quilo::Logger::shutdown();
  std::error_code ec;
  if (gHome[0] != '\0') std::filesystem::remove_all(gHome, ec);
}
// Registered during static initialisation, before any singleton exists, so it runs after them.
[[maybe_unused]] const bool kRemovesHomeLast = std::atexit(removeHome) == 0;

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  ::testing::InitGoogleTest(&argc, argv);
  auto& hooks = quilo::test::testHooks();
  hooks.testFailed = [] { return ::testing::Test::HasFailure(); };
  hooks.fail = [](const std::string& message) { ADD_FAILURE() << message; };
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  // Every test run owns its data directories: nothing touches the user's profile.
  const std::filesystem::path home = quilo::test::makeTempDir("quilo-tests");
  g_strlcpy(gHome, home.c_str(), sizeof gHome);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  // Without a runtime folder, audio clients make one of their own in the temporary folder and
  // leave it there.
  if (!getenv("XDG_RUNTIME_DIR")) {
    const auto runtime = home / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
#ifdef QUILO_TEST_INIT_GTK
  // Video renderers are widgets: they need a display (the suite runs under Xvfb).
  if (!gtk_init_check(nullptr, nullptr)) {
    fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
#endif
  return RUN_ALL_TESTS();
}
