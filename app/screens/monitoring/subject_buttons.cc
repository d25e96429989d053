/*
 * Provides the media buttons for one baby and a separate torch button. Clicks compute the opposite
 * of the latest known state and pass it to the view model; icons and checked states are redrawn
 * from its streams and those of its master subject. The row redraws everything through refresh()
 * whichever stream fires.
 */
#include "screens/monitoring/subject_buttons.h"

#include "app_localizations.h"
#include "localization/localizations.h"
#include "screens/monitoring/monitoring_icons.h"

namespace quilo {

namespace {
// A stream with no value yet counts as false, so a first click before any value arrives asks for
// true.
bool latest(const Observable<bool>& o) { return o.value().value_or(false); }
}  // namespace

// The click callbacks hold the view model by reference, so it must outlive the row. The icons
// given here are placeholders for the off state until refresh() runs.
SubjectButtonRow::SubjectButtonRow(SubjectViewmodel& vm, int iconSize, int gap, bool onlyWhileConnected)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, gap),
      viewModel_(vm),
      onlyWhileConnected_(onlyWhileConnected),
      video_(monitoring_icons::videoButton(false), iconSize,
             std::string(currentLocalizations().monitoring_video_button()),
             [&vm] { vm.switchVideoOn(!latest(vm.isVideoOn())); }),
      sound_(monitoring_icons::muteButton(false), iconSize,
             std::string(currentLocalizations().monitoring_sound_button()),
             [&vm] { vm.switchMute(!latest(vm.isMuted())); }),
      talk_(monitoring_icons::talkButton(false), iconSize, std::string(currentLocalizations().monitoring_talk_button()),
            [&vm] { vm.switchTalk(!latest(vm.isTalking())); }),
      camera_(monitoring_icons::cameraSwitchButton(CameraOrientation::front), iconSize,
              std::string(currentLocalizations().monitoring_camera_switch_button()), [&vm] { vm.switchCamera(); }) {
  get_style_context()->add_class("subject-buttons");
  set_halign(Gtk::ALIGN_CENTER);
  for (Gtk::Widget* button : std::initializer_list<Gtk::Widget*>{&video_, &sound_, &talk_, &camera_})
    pack_start(*button, Gtk::PACK_SHRINK);
  // The generic lambda ignores the value it receives, which lets one handler serve streams of
  // different types.
  auto update = [this](const auto&) { refresh(); };
  listen(vm.isVideoOn(), update);
  listen(vm.isMuted(), update);
  listen(vm.isTalking(), update);
  listen(vm.masterSubject()->cameraState(), update);
  listen(vm.masterSubject()->connectionStatus(), update);
}

// Reads every input afresh instead of using the delivered value, so the result does not depend on
// which stream fired or in what order.
void SubjectButtonRow::refresh() {
  const auto& subject = *viewModel_.masterSubject();
  const bool connected = subject.connectionStatus().value() == ConnectionStatus::connected;
  // While disconnected, usable is false for a row limited to connected use and true for any other
  // row.
  const bool usable = connected || !onlyWhileConnected_;
  const bool videoOn = latest(viewModel_.isVideoOn()), muted = latest(viewModel_.isMuted());
  const bool talking = latest(viewModel_.isTalking());
  video_.setIcon(monitoring_icons::videoButton(videoOn));
  video_.setChecked(videoOn);
  sound_.setIcon(monitoring_icons::muteButton(muted));
  // The checked state is the inverse of muted: muted true gives an unchecked button, meaning no
  // sound, while the icon takes the muted flag as it is.
  sound_.setChecked(!muted);
  talk_.setIcon(monitoring_icons::talkButton(talking));
  talk_.setChecked(talking);
  for (auto* button : {&video_, &sound_, &talk_}) {
    button->setActive(usable);
    button->setDimmed(!usable);
  }
  // Before the first camera state arrives, a default CameraState supplies the orientation and the
  // switching ability.
  const auto camera = subject.cameraState().value().value_or(CameraState{});
  camera_.setIcon(monitoring_icons::cameraSwitchButton(camera.cameraOrientation));
  // Needs both conditions: a camera that can switch on an unusable link is inactive and dimmed.
  // The dimming below is the exact opposite of this expression.
  camera_.setActive(camera.canSwitchCamera && usable);
  camera_.setDimmed(!camera.canSwitchCamera || !usable);
}

// Brightness is read at the moment of the click: 0 asks for the torch on, while 60 asks for it
// off.
TorchButton::TorchButton(SubjectViewmodel& vm, int iconSize)
    : IconToggleButton(monitoring_icons::torchButton(0), iconSize, std::string(currentLocalizations().light_switch()),
                       [&vm] { vm.switchTorch(vm.masterSubject()->torchBrightnessValue() == 0); }) {
  const auto& subject = *vm.masterSubject();
  listen(subject.torchBrightness(), [this](std::int64_t brightness) {
    setIcon(monitoring_icons::torchButton(brightness));
    // Any brightness above 0 counts as on, whatever its level.
    setChecked(brightness > 0);
  });
  listen(subject.connectionStatus(),
         [this](ConnectionStatus status) { setDimmed(status != ConnectionStatus::connected); });
}

}  // namespace quilo
