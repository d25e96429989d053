/*
 * Joins a plugin-made player and its video surface to a row of GTK controls. User actions go out
 * to the player through togglePlay, seek and the volume handler. The player's reports come back
 * through one listener, which updates the controls in show and then publishes the status to
 * observers. togglePlay reads that published status to choose its action. Without a usable player
 * the controls are still built, and open reports a failed status instead.
 */
#include "widget/video_player_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/channels.h"

namespace quilo {

namespace {
constexpr std::string_view kPlay = "assets/images/ic_player_play.svg";
constexpr std::string_view kPause = "assets/images/ic_player_pause.svg";
constexpr std::string_view kVolume = "assets/images/ic_player_volume.svg";
// Smallest move of the seek bar shown while playing: about ten updates a second, not one a frame.
constexpr double kSeekBarStep = 0.1;
using plugin_api::PlaybackState;
}  // namespace

// Drops the fraction, so 3725.9 counts as 3725 and gives 1:02:05. Below an hour the minutes are
// not padded: 65 gives 1:05. Negative, NaN and infinite input gives 0:00.
std::string formatPlaybackTime(double seconds) {
  const long total = std::isfinite(seconds) && seconds > 0 ? std::lround(std::floor(seconds)) : 0;
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

VideoPlayerView::VideoPlayerView(Texts texts, std::map<std::string, std::string> headers, std::string extraCaFile)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      texts_(std::move(texts)),
      playPause_(kPlay, 24, texts_.play, [this] { togglePlay(); }),
      volumeIcon_(kVolume, 20, 20) {
  get_style_context()->add_class("video-player");
  black_.get_style_context()->add_class("video-player-stage");
  stage_.add(black_);
  error_.set_text(texts_.failed);
  error_.get_style_context()->add_class("video-player-error");
  error_.set_line_wrap(true);
  // Keeps the show_all at the end of the constructor from revealing the error text; show decides
  // when it is visible.
  error_.set_no_show_all(true);
  stage_.add_overlay(error_);
  pack_start(stage_, Gtk::PACK_EXPAND_WIDGET);
  buildControls();
  auto media = channel<plugin_api::MediaPlayer>(plugin_api::kMediaPlayerChannel);
  auto video = channel<plugin_api::MediaPlayerVideo>(plugin_api::kMediaPlayerVideoChannel);
  // If any of these conditions fails, player_ and surface_ stay null, which is why the other
  // methods test them before use.
  if (media && video && video->available()) {
    player_ = media->createPlayer(plugin_api::PlayerOptions{std::move(headers), std::move(extraCaFile)});
    surface_ = video->createSurface(player_);
    gtk_container_add(GTK_CONTAINER(black_.gobj()), surface_->widget());
    player_->setListener([this](const plugin_api::PlayerStatus& status) {
      show(status);
      status_.set(status);
    });
  }
  show_all();
}

VideoPlayerView::~VideoPlayerView() {
  // The listener captures this, so it is detached before the members it touches are torn down.
  if (player_) player_->setListener(nullptr);
  status_.close();
  // The surface owns its widget: take it out before the surface (and then the player) goes.
  if (surface_) gtk_container_remove(GTK_CONTAINER(black_.gobj()), surface_->widget());
  surface_.reset();
  player_.reset();
}

void VideoPlayerView::buildControls() {
  controls_.get_style_context()->add_class("video-player-controls");
  controls_.set_border_width(8);
  controls_.pack_start(playPause_, Gtk::PACK_SHRINK);
  time_.set_text(formatPlaybackTime(0));
  controls_.pack_start(time_, Gtk::PACK_SHRINK);
  seekBar_.set_draw_value(false);
  seekBar_.set_range(0, 1);
  seekBar_.get_accessible()->set_name(texts_.position);
  // This signal comes from the user's moves, not from set_value, so the updates made in show do
  // not turn into seeks. Returning false lets GTK go on to move the slider itself.
  seekBar_.signal_change_value().connect([this](Gtk::ScrollType, double value) {
    seek(value);
    return false;
  });
  controls_.pack_start(seekBar_, Gtk::PACK_EXPAND_WIDGET);
  duration_.set_text(formatPlaybackTime(0));
  controls_.pack_start(duration_, Gtk::PACK_SHRINK);
  volumeIcon_.set_valign(Gtk::ALIGN_CENTER);
  controls_.pack_start(volumeIcon_, Gtk::PACK_SHRINK);
  volume_.set_draw_value(false);
  volume_.set_range(0, 100);
  volume_.set_value(100);
  volume_.set_size_request(96, -1);
  volume_.get_accessible()->set_name(texts_.volume);
  volume_.signal_change_value().connect([this](Gtk::ScrollType, double value) {
    // The signal's value can lie outside the scale's range, so it is clamped before it reaches the
    // player.
    if (player_) player_->setVolume(std::clamp(value, 0.0, 100.0));
    return false;
  });
  controls_.pack_start(volume_, Gtk::PACK_SHRINK);
  pack_start(controls_, Gtk::PACK_SHRINK);
}

void VideoPlayerView::open(const std::string& url) {
  if (!player_) {
    // The failure is shown and published in the same order as a player's own report, so observers
    // need no separate path for it.
    plugin_api::PlayerStatus failed;
    failed.state = PlaybackState::failed;
    failed.error = "no media player";
    show(failed);
    return status_.set(failed);
  }
  player_->open(url);
}

void VideoPlayerView::setFrameListener(std::function<void()> listener) {
  if (surface_) surface_->setFrameListener(std::move(listener));
}

void VideoPlayerView::togglePlay() {
  if (!player_) return;
  const auto state = status_.value()->state;
  if (state == PlaybackState::playing)
    player_->pause();
  else
    player_->play();
}

void VideoPlayerView::seek(double seconds) {
  if (player_) player_->seek(std::max(0.0, seconds));
}

// Only what changed is set: the player reports every frame, and each change of a control is an
// event on the accessibility bus that screen readers have to take in.
void VideoPlayerView::show(const plugin_api::PlayerStatus& status) {
  const bool first = !shown_;
  const auto& before = first ? plugin_api::PlayerStatus{} : *shown_;
  const auto active = [](PlaybackState state) {
    return state == PlaybackState::playing || state == PlaybackState::loading;
  };
  if (first || active(status.state) != active(before.state)) {
    playPause_.setIcon(active(status.state) ? kPause : kPlay);
    playPause_.setAccessibleName(active(status.state) ? texts_.pause : texts_.play);
  }
  error_.set_visible(status.state == PlaybackState::failed);
  if (first || status.duration != before.duration) {
    // The upper end is at least 1, so a duration of 0 still leaves the bar a range with some
    // length.
    seekBar_.set_range(0, std::max(status.duration, 1.0));
    duration_.set_text(formatPlaybackTime(status.duration));
  }
  // The position is compared with the bar's own value, not with the previous report, so small
  // moves add up: with the bar at 10.00, reports of 10.04 and 10.08 are skipped and 10.12 moves
  // it. A change of state sets the exact position however small the move.
  if (first || std::abs(status.position - seekBar_.get_value()) >= kSeekBarStep || status.state != before.state)
    seekBar_.set_value(status.position);
  // Compares the formatted text, so reports within the same second leave the label alone.
  if (const auto time = formatPlaybackTime(status.position); time_.get_text() != time) time_.set_text(time);
  if (first || status.volume != before.volume) volume_.set_value(status.volume);
  shown_ = status;
}

}  // namespace quilo
