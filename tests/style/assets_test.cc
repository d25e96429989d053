// Every image and animation the program names is in the resource bundle and loads; every file
// in the bundle loads and draws something.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <librsvg/rsvg.h>
#include <rlottie.h>

#include <cairo.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "style/assets.h"

namespace quilo {
namespace {

// The asset paths the product names (screens, dialogs, notifications).
constexpr std::string_view kNamedAssets[] = {
    "assets/anim/anim_asleep.json",
    "assets/anim/anim_error.json",
    "assets/anim/anim_feedback_success.json",
    "assets/anim/anim_loading.json",
    "assets/anim/anim_noisy.json",
    "assets/anim/anim_stop_monitoring.json",
    "assets/anim/anim_success.json",
    "assets/images/avatar1.svg",
    "assets/images/avatar2.svg",
    "assets/images/avatar3.svg",
    "assets/images/avatar4.svg",
    "assets/images/avatar5.svg",
    "assets/images/avatar_notif_1.png",
    "assets/images/avatar_notif_2.png",
    "assets/images/avatar_notif_3.png",
    "assets/images/avatar_notif_4.png",
    "assets/images/close_button.svg",
    "assets/images/ic_account.svg",
    "assets/images/ic_add16.svg",
    "assets/images/ic_app_version.svg",
    "assets/images/ic_arrow_down.svg",
    "assets/images/ic_arrow_down_primary.svg",
    "assets/images/ic_arrow_right.svg",
    "assets/images/ic_baby_station.svg",
    "assets/images/ic_battery_50.svg",
    "assets/images/ic_battery_75.svg",
    "assets/images/ic_battery_charging.svg",
    "assets/images/ic_battery_dead.svg",
    "assets/images/ic_battery_full.svg",
    "assets/images/ic_battery_low.svg",
    "assets/images/ic_benefit_hear_soothe.svg",
    "assets/images/ic_benefit_keep_track.svg",
    "assets/images/ic_benefit_lullabies.svg",
    "assets/images/ic_benefit_monitor.svg",
    "assets/images/ic_benefit_move.svg",
    "assets/images/ic_benefit_watch.svg",
    "assets/images/ic_change_password.svg",
    "assets/images/ic_chatbot_attachment.svg",
    "assets/images/ic_chatbot_avatar.svg",
    "assets/images/ic_chatbot_camera.svg",
    "assets/images/ic_chatbot_connection.svg",
    "assets/images/ic_chatbot_facebook.svg",
    "assets/images/ic_chatbot_no.svg",
    "assets/images/ic_chatbot_pairing.svg",
    "assets/images/ic_chatbot_yes.svg",
    "assets/images/ic_checkbox.svg",
    "assets/images/ic_children.svg",
    "assets/images/ic_connectivity_3g.svg",
    "assets/images/ic_connectivity_4g.svg",
    "assets/images/ic_connectivity_5g.svg",
    "assets/images/ic_connectivity_edge.svg",
    "assets/images/ic_connectivity_ethernet.svg",
    "assets/images/ic_connectivity_p2p.svg",
    "assets/images/ic_connectivity_unknown.svg",
    "assets/images/ic_connectivity_vpn.svg",
    "assets/images/ic_connectivity_wifi.svg",
    "assets/images/ic_contact_us.svg",
    "assets/images/ic_create_account.svg",
    "assets/images/ic_data_saving.svg",
    "assets/images/ic_delete_account.svg",
    "assets/images/ic_device_active.svg",
    "assets/images/ic_device_android.svg",
    "assets/images/ic_device_apple.svg",
    "assets/images/ic_device_inactive.svg",
    "assets/images/ic_device_linux.svg",
    "assets/images/ic_device_mac.svg",
    "assets/images/ic_device_web.svg",
    "assets/images/ic_device_windows.svg",
    "assets/images/ic_devices.svg",
    "assets/images/ic_edit.svg",
    "assets/images/ic_email.svg",
    "assets/images/ic_energy_saving.svg",
    "assets/images/ic_follow_us.svg",
    "assets/images/ic_google.svg",
    "assets/images/ic_green_check.svg",
    "assets/images/ic_home_add.svg",
    "assets/images/ic_home_faq.svg",
    "assets/images/ic_home_feedback.svg",
    "assets/images/ic_home_logout.svg",
    "assets/images/ic_home_records.svg",
    "assets/images/ic_home_settings.svg",
    "assets/images/ic_how_to_use.svg",
    "assets/images/ic_light.svg",
    "assets/images/ic_light_high.svg",
    "assets/images/ic_light_intensity.svg",
    "assets/images/ic_light_low.svg",
    "assets/images/ic_motion_detection.svg",
    "assets/images/ic_motion_detection_record.svg",
    "assets/images/ic_motion_off.svg",
    "assets/images/ic_motion_on.svg",
    "assets/images/ic_noise_high.svg",
    "assets/images/ic_noise_low.svg",
    "assets/images/ic_noise_sensitivity.svg",
    "assets/images/ic_notifications.svg",
    "assets/images/ic_pair_child.svg",
    "assets/images/ic_pair_parent.svg",
    "assets/images/ic_parent_unit.svg",
    "assets/images/ic_password.svg",
    "assets/images/ic_records_delete.svg",
    "assets/images/ic_records_delete_disabled.svg",
    "assets/images/ic_records_play.svg",
    "assets/images/ic_records_selected.svg",
    "assets/images/ic_records_share.svg",
    "assets/images/ic_records_share_disabled.svg",
    "assets/images/ic_records_unselected.svg",
    "assets/images/ic_red_cross.svg",
    "assets/images/ic_saving_mode.svg",
    "assets/images/ic_send_message.svg",
    "assets/images/ic_sign_in.svg",
    "assets/images/ic_slider_handle.svg",
    "assets/images/ic_sound_analysis.svg",
    "assets/images/ic_sound_analysis_white.svg",
    "assets/images/ic_stop_monitoring.svg",
    "assets/images/ic_stop_monitoring_red_on_white.svg",
    "assets/images/ic_subscription_check.svg",
    "assets/images/ic_switch_camera_back.svg",
    "assets/images/ic_switch_camera_front.svg",
    "assets/images/ic_switch_camera_off.svg",
    "assets/images/ic_switch_camera_on.svg",
    "assets/images/ic_switch_microphone_off.svg",
    "assets/images/ic_switch_microphone_on.svg",
    "assets/images/ic_switch_sound_off.svg",
    "assets/images/ic_switch_sound_on.svg",
    "assets/images/ic_switch_torch_off.svg",
    "assets/images/ic_switch_torch_on.svg",
    "assets/images/ic_trash.svg",
    "assets/images/ic_video_qaulity.svg",
    "assets/images/ic_video_quality_basic.svg",
    "assets/images/ic_video_quality_hd.svg",
    "assets/images/ic_white_checkbox.svg",
    "assets/images/image_auth.svg",
    "assets/images/logo.svg",
    "assets/images/logo_appstore.svg",
    "assets/images/logo_google_play.svg",
    "assets/images/noise_timeline.svg",
    "assets/images/onboarding1.svg",
    "assets/images/onboarding2.svg",
    "assets/images/onboarding3.svg",
    "assets/images/pair_or_sign_in.svg",
    "assets/images/records_empty_placeholder.svg",
    "assets/images/scan_qr.svg",
    "assets/images/volume_slider_bg.svg",
};

// The view borrows the memory of the Glib::Bytes and copies nothing, so it holds only while some
// reference to that object lives. The pointer is dereferenced without a check, so a caller has to
// rule out an empty RefPtr first. The length comes from the object, which keeps zero bytes inside
// binary files such as PNGs.
std::string_view bytesView(const Glib::RefPtr<const Glib::Bytes>& bytes) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(bytes->get_data(size));
  return {data, size};
}

// Whether an ARGB32 surface has at least one pixel that is not fully transparent.
bool hasVisiblePixel(cairo_surface_t* surface) {
  // Cairo may still hold drawing back; flushing completes it before the pixels are read straight
  // from memory.
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < cairo_image_surface_get_height(surface); ++y) {
    // The stride counts bytes, not pixels, and may include padding, so the row offset is added to
    // the byte pointer before the cast. An ARGB32 surface 96 pixels wide has a stride of 384, so
    // row 2 starts at byte 768.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    // In ARGB32 the alpha is the top byte of each native-endian word, so shifting right by 24
    // leaves just the alpha. Opaque black, 0xFF000000, gives 0xFF and counts as visible, while
    // 0x00000000 does not. The first hit ends the search.
    for (int x = 0; x < cairo_image_surface_get_width(surface); ++x)
      if (row[x] >> 24) return true;
  }
  return false;
}

// Empty when the SVG parses, has a size and draws something; otherwise what went wrong.
std::string checkSvg(std::string_view data) {
  // GLib expects an error pointer to be null when it is passed in, so it starts that way and is
  // reset with g_clear_error after each use.
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(data.data()), data.size(), &error);
  if (!handle) {
    // The message belongs to the GError, so it is copied into a string before the error is freed.
    std::string why = error ? error->message : "does not parse";
    g_clear_error(&error);
    return why;
  }
  std::string why;
  double width = 0, height = 0;
  // The size has to be expressible in pixels: a document sized in percentages makes the call
  // return false and is reported here, even if it could be drawn into a given viewport.
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) || width <= 0 || height <= 0) {
    why = "no width and height";
  } else {
    // A new image surface starts fully transparent, so a pixel with alpha found later must come
    // from the SVG itself. The test surface is 96 by 96 whatever the picture's own size, which
    // keeps the check cheap for large illustrations.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 96, 96);
    cairo_t* cr = cairo_create(surface);
    // The document is scaled to fit this rectangle with its proportions kept; a 24 by 48 icon, for
    // example, is drawn 48 by 96. Without the fit, a large picture could have its drawn part fall
    // outside the surface.
    RsvgRectangle viewport{0, 0, 96, 96};
    if (!rsvg_handle_render_document(handle, cr, &viewport, &error)) {
      why = error ? error->message : "does not render";
      g_clear_error(&error);
    } else if (!hasVisiblePixel(surface)) {
      why = "renders nothing";
    }
    // Reached after success and after failure alike, so the context and the surface are released
    // on each path through this branch.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  g_object_unref(handle);
  return why;
}

// Follows the same contract as checkSvg: an empty string means the picture passed, anything else
// is the reason it did not. The loader is fixed to PNG, so a file of another format that merely
// carries the .png ending fails here instead of being detected and accepted.
std::string checkPng(std::string_view data) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GError* error = nullptr;
  std::string why;
  // Closing the loader matters as much as writing to it, since that is when data that stops too
  // early is reported. When the write fails, the loader is already closed and the second call is
  // skipped, so at most one error is set.
  if (!gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(data.data()), data.size(), &error) ||
      !gdk_pixbuf_loader_close(loader, &error)) {
    why = error ? error->message : "does not load";
    g_clear_error(&error);
  } else {
    // The pixbuf belongs to the loader and gets no unref of its own; it must be examined before
    // the loader is released below.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (!pixbuf || gdk_pixbuf_get_width(pixbuf) <= 0 || gdk_pixbuf_get_height(pixbuf) <= 0) why = "empty picture";
  }
  g_object_unref(loader);
  return why;
}

// Returns an empty string on success, like the other two checks. rlottie takes the JSON as its own
// string, hence the copy of the view. The key is the name rlottie would cache the animation under,
// and the final false turns that caching off, so each call parses the data it was given.
std::string checkLottie(std::string_view data, const std::string& key) {
  auto animation = rlottie::Animation::loadFromData(std::string(data), key, "", false);
  if (!animation) return "does not parse";
  size_t width = 0, height = 0;
  animation->size(width, height);
  // Besides rejecting useless files, this protects the code below: with zero frames, totalFrame()
  // - 1 would wrap around to a huge unsigned number.
  if (animation->totalFrame() == 0 || width == 0 || height == 0) return "no frames or no size";
  // Written as a negated comparison so that NaN is rejected along with zero and negative rates.
  if (!(animation->frameRate() > 0)) return "no frame rate";
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
  std::string why;
  // The middle frame and the last one (single runs hold it).
  for (size_t frame : {animation->totalFrame() / 2, animation->totalFrame() - 1}) {
    // With 90 frames the loop draws frames 45 and 89; with a single frame both expressions give 0.
    // The flush comes before rlottie writes to the surface's memory behind cairo's back.
    cairo_surface_flush(surface);
    // rlottie draws straight into cairo's buffer. Both use 32-bit premultiplied ARGB and a line
    // length in bytes, so no conversion is needed.
    rlottie::Surface target(reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface)), width, height,
                            cairo_image_surface_get_stride(surface));
    animation->renderSync(frame, target);
    // Tells cairo that the pixels changed outside its own drawing calls, which it requires before
    // the surface is used again.
    cairo_surface_mark_dirty(surface);
    // Both frames have to show something. The loop goes on after an empty one, so if both are
    // empty the message names the later frame.
    if (!hasVisiblePixel(surface)) why = "frame " + std::to_string(frame) + " is empty";
  }
  cairo_surface_destroy(surface);
  return why;
}

// Gathers the missing paths before asserting, so one run reports the whole list and not just the
// first gap.
TEST(Assets, EveryNamedAssetIsInTheBundle) {
  std::vector<std::string_view> missing;
  for (std::string_view path : kNamedAssets)
    if (!assetExists(path)) missing.push_back(path);
  EXPECT_TRUE(missing.empty()) << "missing: " << testing::PrintToString(missing);
}

TEST(Assets, EveryBundledFileLoadsAndDrawsSomething) {
  std::vector<std::string> files = listAssets("assets/images/");
  const std::vector<std::string> animations = listAssets("assets/anim/");
  files.insert(files.end(), animations.begin(), animations.end());
  // Without this, an empty or shortened listing would let the loop below pass having checked
  // little or nothing. Files beyond the named ones are allowed, so the comparison is a minimum.
  ASSERT_GE(files.size(), std::size(kNamedAssets));
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    Glib::RefPtr<const Glib::Bytes> bytes = assetBytes(path);
    // This has to stop the test, not just record a failure, because bytesView dereferences the
    // pointer.
    ASSERT_TRUE(bytes);
    const std::string_view data = bytesView(bytes);
    std::string why;
    if (path.ends_with(".svg"))
      why = checkSvg(data);
    else if (path.ends_with(".png"))
      why = checkPng(data);
    else if (path.starts_with("assets/anim/") && path.ends_with(".json"))
      why = checkLottie(data, path);
    else
      why = "unexpected kind of file";
    // An expectation, not an assertion, so one bad file does not hide problems in those after it;
    // the scoped trace adds the path to the failure.
    EXPECT_EQ(why, "");
  }
}

TEST(Assets, AddressedByTheirSourcePath) {
  // A leading slash makes no difference: this call and the next must give the same resource path.
  EXPECT_EQ(assetResourcePath("assets/images/ic_edit.svg"), "/com/quilo/quilo_lite/assets/images/ic_edit.svg");
  EXPECT_EQ(assetResourcePath("/assets/images/ic_edit.svg"), "/com/quilo/quilo_lite/assets/images/ic_edit.svg");
  // An unknown path has to yield an empty pointer, which callers can test for.
  EXPECT_FALSE(assetBytes("assets/images/no_such_picture.svg"));
  EXPECT_FALSE(assetExists("assets/images/no_such_picture.svg"));

  // The URI form opens through GIO, as notification icons are given.
  GFile* file = g_file_new_for_uri(assetUri("assets/images/avatar_notif_2.png").c_str());
  char* contents = nullptr;
  gsize length = 0;
  EXPECT_TRUE(g_file_load_contents(file, nullptr, &contents, &length, nullptr, nullptr));
  // Both views carry a length, so the comparison covers zero bytes too. The temporary returned by
  // assetBytes lives until the comparison is done, which keeps the borrowed view valid.
  EXPECT_EQ(std::string_view(contents, length), bytesView(assetBytes("assets/images/avatar_notif_2.png")));
  g_free(contents);
  g_object_unref(file);
}

}  // namespace
}  // namespace quilo
