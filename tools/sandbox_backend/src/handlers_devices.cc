// Devices, the group's device list and the server settings.
#include "backend.h"
#include "crypto_util.h"
#include "wire.h"

namespace sandbox {
namespace {

// Registers, renames, removes and lists devices, and hands out the server settings. Handlers work
// directly on the shared state: they check the request first, throw ApiError before any change,
// then call commit() and answer. A device's groupUuid ties it to a group; it is not set at
// registration, and removal clears it while the device record stays.
const std::string kApi = "quilo2-controller/v1/";

}  // namespace

void Backend::installDeviceRoutes(Router& router) {
  // A new installation registers itself; its platform follows from the API key.
  router.add("POST", kApi + "devices", Access::apiKey, [this](Call& call) {
    Json body = call.jsonBody();
    Device device;
    device.uuid = newUuid();
    device.deviceType = requireString(body, "deviceType");
    device.name = requireString(body, "name");
    device.capabilities = optionalString(body, "capabilities");
    if (device.capabilities) {
      // With exceptions switched off, malformed text parses to a discarded value, which is not an
      // object either, so one test rejects both "{" and "[1]". The original text is what gets
      // stored, not the parsed form.
      Json parsed = Json::parse(*device.capabilities, nullptr, false);
      if (!parsed.is_object()) {
        throw ApiError(400, ApiErrorCode::badRequest, "Member \"capabilities\" must hold a JSON object");
      }
    }
    device.platform = call.platform;
    device.apiKey = call.apiKey;
    device.createdAt = nowMs();
    store_.state().devices.push_back(device);
    commit();
    return Reply::json(deviceResponseJson(device));
  });

  router.add("PUT", kApi + "devices/{deviceId}", Access::bearer, [this](Call& call) {
    Json body = call.jsonBody();
    std::string name = requireString(body, "name");
    Device& device = requireDevice(call.param("deviceId"));
    // The empty test comes first so that two empty group ids can never count as a match.
    if (device.groupUuid.empty() || device.groupUuid != caller(call).groupUuid) {
      throw ApiError(404, ApiErrorCode::deviceNotFoundInGroup, "Device is not in your group");
    }
    device.name = name;
    commit();
    return Reply::json(deviceResponseJson(device));
  });

  // Removes a device from a group (sign-out, or removal from the device list). Its
  // sign-ins end with it.
  router.add("DELETE", kApi + "devices/{deviceId}/{groupId}", Access::apiKey, [this](Call& call) {
    const std::string& deviceUuid = call.param("deviceId");
    const std::string& groupUuid = call.param("groupId");
    Device& device = requireDevice(deviceUuid);
    if (!findGroup(groupUuid)) {
      throw ApiError(404, ApiErrorCode::subjectGroupDoesNotExist, "Unknown group " + groupUuid);
    }
    // A device removed earlier has an empty groupUuid, so repeating the call gives 404 instead of
    // 204.
    if (device.groupUuid != groupUuid) {
      throw ApiError(404, ApiErrorCode::deviceNotFoundInGroup, "Device is not in this group");
    }
    device.groupUuid.clear();
    State& state = store_.state();
    // Matching on the device alone ends the sign-ins of every account on it, not just one.
    std::erase_if(state.sessions, [&](const Session& s) { return s.deviceUuid == deviceUuid; });
    std::erase_if(state.subscriptions, [&](const Subscription& s) { return s.deviceUuid == deviceUuid; });
    commit();
    return Reply::noContent();
  });

  router.add("GET", kApi + "groups/{groupId}/devices", Access::bearer, [this](Call& call) {
    const std::string& groupUuid = call.param("groupId");
    requireCallerGroup(call, groupUuid);
    // Created explicitly as an array so that a group without devices yields [] rather than null.
    OrderedJson devices = OrderedJson::array();
    for (const Device& device : store_.state().devices) {
      if (device.groupUuid == groupUuid) devices.push_back(deviceResponseJson(device));
    }
    OrderedJson body;
    body["devices"] = devices;
    return Reply::json(body);
  });

  router.add("GET", kApi + "settings", Access::apiKey,
             [this](Call&) { return Reply::json(store_.state().serverSettings); });
}

}  // namespace sandbox
