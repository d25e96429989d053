#include "navigation/nested_routers.h"

#include <gtest/gtest.h>

#include "support/main_loop.h"
#include "widget/display_test.h"

using namespace quilo;

// Pages are widgets: this needs a display.
class NestedRoutersDisplay : public test::DisplayTest {};

TEST_F(NestedRoutersDisplay, SettingsRoutesAndAFreshMonitoringRouterPerBaby) {
  auto router = SettingsRouterConfiguration::getInstance().router();
  EXPECT_EQ(router.get(), SettingsRouterConfiguration::getInstance().router().get());  // reused
  test::runTask(router->go("/"));
  auto pushed = router->push("/settings/devices");
  EXPECT_EQ(router->locations(), (std::vector<std::string>{"/", "/settings/devices"}));
  router->pop();
  test::runTask(std::move(pushed));
  test::runTask(router->go("/settings/unknown"));  // not a route: nothing changes
  EXPECT_EQ(router->currentLocation(), "/");

  MonitoringSettingsRouterConfiguration first("s1");
  MonitoringSettingsRouterConfiguration second("s2");
  EXPECT_NE(first.router().get(), second.router().get());
  // Without a settings view-model registered the noise page is empty, but it is a route.
  test::runTask(first.router()->go("/monitoringsettings/noiseSensitivity"));
  EXPECT_EQ(first.router()->currentLocation(), "/monitoringsettings/noiseSensitivity");
  EXPECT_EQ(first.subjectId(), "s1");
}
