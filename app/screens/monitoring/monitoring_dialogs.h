// The two small dialogs of monitoring: confirming a stop, and choosing the child unit that shall
// start monitoring a baby.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/task.h"
#include "model/device/device_response.h"
#include "model/subject/api_subject.h"

namespace quilo {

// True when the user confirms; false when they say no or close the dialog otherwise.
Task<bool> showStopMonitoringDialog();

// A yes/no question about ending the watch of babies: Enter answers nothing, as it is answered on
// purpose. True for yes.
Task<bool> askToEndWatching(std::string title, std::string message);

// Asked when the window closes while babies are monitored: true to keep listening without the
// window, false to quit, nothing when the parent closes the question (the window stays).
Task<std::optional<bool>> askToKeepListening();

// The chosen device's identifier, or nothing when the dialog is closed without a choice.
Task<std::optional<std::string>> showSelectDeviceDialog(ApiSubject subject, std::vector<DeviceResponse> devices);

}  // namespace quilo
