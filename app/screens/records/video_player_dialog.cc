/*
 * Shows one video in a dialog and waits until that dialog is closed. Its size is worked out once,
 * from the window at the time it is built; the player gets its texts, headers and CA file then,
 * and the address only afterwards, through open(). The host owns the dialog, and the close button
 * asks the host to close whichever dialog is on top.
 */
#include "screens/records/video_player_dialog.h"

#include <gtkmm.h>

#include <algorithm>
#include <memory>

#include "base/service_registry.h"
#include "database/key_value_store.h"
#include "dialogs/dialog_host.h"
#include "extensions/int_extensions.h"
#include "localization/localizations.h"
#include "network/api_client.h"
#include "service/configuration.h"
#include "service/logger/logger.h"
#include "widget/dialog_close_button.h"
#include "widget/icon_button.h"
#include "widget/video_player_view.h"

namespace quilo {

namespace {

constexpr int kMaxWidth = 664;
constexpr int kMaxHeight = 500;

// The bearer token of the signed-in user, as every backend call sends it.
std::map<std::string, std::string> videoRequestHeaders() {
  auto store = getIfRegistered<KeyValueStore>();
  // Without a store or a token the map is empty and the player gets no Authorization header.
  auto token = store ? store->getString("accessToken") : std::nullopt;
  if (!token) return {};
  return {{"Authorization", createBearerAccessToken(*token)}};
}

VideoPlayerView::Texts playerTexts() {
  const auto& texts = currentLocalizations();
  // Filled by position from strings alone, so a swapped pair would still compile and mislabel the
  // controls.
  return {std::string(texts.video_play()), std::string(texts.video_pause()), std::string(texts.video_position()),
          std::string(texts.video_volume()), std::string(texts.video_play_error())};
}

class VideoPlayerDialog : public Gtk::Box {
 public:
  VideoPlayerDialog()
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
        close_([] { DialogHost::instance().closeTop(); }),
        player_(playerTexts(), videoRequestHeaders(), configuration().extraCaFile) {
    get_style_context()->add_class("video-player-dialog");
    const auto window = windowSize();
    const int inset = isSmallWidth() ? 20 : 40;
    const int width = std::min(static_cast<int>(w(kMaxWidth)), window.width - 2 * inset);
    const int height = std::min(static_cast<int>(h(kMaxHeight)), window.height - 48);
    set_size_request(width, height);
    pack_start(close_, Gtk::PACK_SHRINK);
    // At least 9/16 of the width high; the picture is fitted inside on black.
    player_.set_size_request(-1, std::min(height - 48, width * 9 / 16));
    pack_start(player_, Gtk::PACK_EXPAND_WIDGET);
    statusLog_ = player_.status().listen([](const plugin_api::PlayerStatus& status) {
      if (status.state == plugin_api::PlaybackState::failed) {
        Logger::error(LogType::flow, "Unable to play video due to: " + status.error);
      }
    });
    show_all();
  }

  void open(const std::string& url) { player_.open(url); }

 private:
  SettingsDialogCloseButton close_;
  VideoPlayerView player_;
  Subscription statusLog_;
};

}  // namespace

Task<void> showVideoPlayerDialog(std::string url) {
  auto dialog = std::make_unique<VideoPlayerDialog>();
  // The host takes ownership below. The pointer is used only before the wait, as the dialog may be
  // gone when it ends.
  auto* raw = dialog.get();
  auto showing = DialogHost::instance().show(std::move(dialog), true);
  if (raw->get_parent()) raw->get_parent()->get_style_context()->add_class("video-player-frame");
  raw->open(url);
  co_await showing;
}

}  // namespace quilo
