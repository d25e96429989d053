#include <glib.h>
#include <gtest/gtest.h>
#ifdef QUILO_TEST_INIT_GTK
#include <gtk/gtk.h>
#endif

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  // Every test run owns its data directories: nothing touches the user's profile.
  char tmpl[] = "/tmp/quilo-tests-XXXXXX";
  const std::filesystem::path home = mkdtemp(tmpl);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
#ifdef QUILO_TEST_INIT_GTK
  // Video renderers are widgets: they need a display (the suite runs under Xvfb).
  if (!gtk_init_check(nullptr, nullptr)) {
    fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
#endif
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return rc;
}
