// Journeys run inside run_journey.sh: a display for screenshots and the accessibility bus.
#include <atspi/atspi.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  ::testing::InitGoogleTest(&argc, argv);
  if (!gdk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display: run under run_journey.sh\n");
    return 1;
  }
  if (atspi_init() < 0) {
    std::fprintf(stderr, "no accessibility bus: run under run_journey.sh\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
