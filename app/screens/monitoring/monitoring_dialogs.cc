/*
 * Asks the questions of monitoring as coroutines. Each function holds its answer in shared memory,
 * gives the buttons callbacks that store a choice there and close the top dialog, and waits until
 * the dialog is gone. Only then does it read the answer, so a dialog closed by Escape or a click
 * outside leaves the starting value: false or nothing.
 */
#include "screens/monitoring/monitoring_dialogs.h"

#include <memory>

#include "app_localizations.h"
#include "dialogs/dialog_host.h"
#include "extensions/string_extensions.h"
#include "localization/localizations.h"
#include "screens/monitoring/monitoring_icons.h"

namespace quilo {

namespace {
// A general dialog that a click outside or Escape also closes. Enter picks nothing: a question
// that ends the watching of a baby or calls a phone is answered on purpose.
Task<void> showDismissible(std::string title, std::string message, std::vector<DialogButton> buttons,
                           std::string animation = {}) {
  auto content = makeGeneralDialog(title, message, std::move(buttons), animation);
  auto showing = DialogHost::instance().show(std::move(content), true);
  co_await showing;
}
}  // namespace

Task<bool> askToEndWatching(std::string title, std::string message) {
  const auto& texts = currentLocalizations();
  // Shared by the button's callback and this coroutine, so it lives as long as either needs it. It
  // starts as false, so every way out except the yes button counts as a no.
  auto confirmed = std::make_shared<bool>(false);
  std::vector<DialogButton> buttons = {
      {std::string(texts.yes_button_title()),
       [confirmed] {
         *confirmed = true;
         // The answer is stored before the dialog closes, so it is in place when the waiting
         // coroutine goes on.
         DialogHost::instance().closeTop();
       }},
      DialogButton::make(std::string(texts.no_button_title())),
  };
  auto showing = showDismissible(std::move(title), std::move(message), std::move(buttons),
                                 std::string(monitoring_icons::kStopAnimation));
  co_await showing;
  co_return *confirmed;
}

Task<bool> showStopMonitoringDialog() {
  const auto& texts = currentLocalizations();
  return askToEndWatching(std::string(texts.warning_title()), std::string(texts.monitoring_end_prevent_message()));
}

Task<std::optional<bool>> askToKeepListening() {
  const auto& texts = currentLocalizations();
  // Three outcomes are possible: true, false, and still empty when no button was pressed. Callers
  // must test for a value before they read the bool.
  auto answer = std::make_shared<std::optional<bool>>();
  // Makes one click handler per answer; each handler holds its own share of the answer.
  auto choose = [answer](bool keep) {
    return [answer, keep] {
      *answer = keep;
      DialogHost::instance().closeTop();
    };
  };
  std::vector<DialogButton> buttons = {{std::string(texts.keep_listening_yes()), choose(true)},
                                       {std::string(texts.keep_listening_no()), choose(false)}};
  auto showing = showDismissible(std::string(texts.keep_listening_title()), std::string(texts.keep_listening_message()),
                                 std::move(buttons));
  co_await showing;
  co_return *answer;
}

Task<std::optional<std::string>> showSelectDeviceDialog(ApiSubject subject, std::vector<DeviceResponse> devices) {
  const auto& texts = currentLocalizations();
  auto chosen = std::make_shared<std::optional<std::string>>();
  std::vector<DialogButton> buttons;
  for (const auto& device : devices) {
    // The identifier is copied into the callback, so two devices with the same name still give
    // different results. With an empty list there are no buttons and the result is nothing.
    buttons.push_back({device.name, [chosen, id = device.uuid] {
                         *chosen = id;
                         DialogHost::instance().closeTop();
                       }});
  }
  auto showing = showDismissible(std::string(texts.select_device()),
                                 formatStringWithOneArgument(std::string(texts.force_slave_unit()), subject.name),
                                 std::move(buttons));
  co_await showing;
  co_return *chosen;
}

}  // namespace quilo
