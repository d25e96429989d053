/*
 * Checks how decideErrorHandling turns an exception into a message and a button action, and when
 * it also cleans the device id. A fake DeviceRepository goes into the ServiceRegistry, and the
 * test keeps a shared pointer to it, so the fake's counter reveals a cleanup made behind the call.
 * The registry is one instance for the whole process, so it is reset before the fake goes in and
 * again at the end.
 */
#include "usecase/error_handler.h"

#include <gtest/gtest.h>

#include "base/service_registry.h"
#include "localization/localizations.h"
#include "model/exceptions.h"
#include "repository/device_repository.h"

using namespace quilo;

namespace {
struct FakeDevices : DeviceRepository {
  // Number of cleanDeviceId() calls; the test reads it to see which errors reach the repository.
  int cleaned = 0;
  Task<Result<std::string>> getDeviceId() override { co_return Result<std::string>::success("d"); }
  Task<Result<DeviceResponse>> registerDevice() override { co_return Result<DeviceResponse>::failure(nullptr); }
  Task<Result<std::vector<DeviceResponse>>> getDevices(std::string, bool) override {
    co_return Result<std::vector<DeviceResponse>>::success({});
  }
  Task<Result<Unit>> renameDevice(std::string, std::string) override { co_return Result<Unit>::success(); }
  Task<Result<Unit>> deleteDevice(std::string, std::string) override { co_return Result<Unit>::success(); }
  void cleanDeviceId() override { ++cleaned; }
  DeviceInfo getDeviceInfo() const override { return {}; }
  void clearCachedDevices() override {}
};
}  // namespace

TEST(ErrorHandler, ButtonActionsAndDeviceIdCleanup) {
  ServiceRegistry::instance().resetForTesting();
  auto devices = std::make_shared<FakeDevices>();
  registerSingletonSafe<DeviceRepository>(devices);
  const auto& en = lookupAppLocalizations("en");

  auto gone = decideErrorHandling(std::make_exception_ptr(NotFoundException(ErrorResponse{1, 404})), en);
  EXPECT_EQ(gone.message, "Device doesn't exist. Please try again.");
  EXPECT_EQ(gone.action, ErrorButtonAction::close);
  EXPECT_EQ(devices->cleaned, 1);

  EXPECT_EQ(decideErrorHandling(std::make_exception_ptr(UnauthorizedException()), en).action,
            ErrorButtonAction::cleanDataAndGoToAuth);
  EXPECT_EQ(decideErrorHandling(std::make_exception_ptr(NoGroupIdFoundException()), en).action,
            ErrorButtonAction::cleanDataAndGoToAuth);
  // Same exception type and 404 as the first case, but 20 in place of 1. The message differs and
  // the counter stays at 1, so neither this error nor the two before it cleaned the id.
  auto other = decideErrorHandling(std::make_exception_ptr(NotFoundException(ErrorResponse{20, 404})), en);
  EXPECT_EQ(other.action, ErrorButtonAction::close);
  EXPECT_EQ(other.message, "Child not found.");
  EXPECT_EQ(devices->cleaned, 1);
  ServiceRegistry::instance().resetForTesting();
}
