/*
 * Lets the user choose a file and loads its bytes without blocking while either step is pending.
 * Choosing and reading are separate coroutines awaited in turn, and an empty result from one ends
 * the pick.
 */
#include "helper/image_picker.h"

#include <gio/gio.h>

#include "base/channels.h"
#include "base/gobject_ptr.h"
#include "helper/logger.h"
#include "plugin_api/file_selector.h"

namespace quilo {

namespace {

Task<std::optional<std::string>> chooseFile(std::string title) {
  auto selector = channel<plugin_api::FileSelector>(plugin_api::kFileSelectorChannel);
  if (!selector) co_return std::nullopt;
  // Bridges the selector's callback to a coroutine: the callback holds its own copy, and
  // completing that resumes the wait below.
  Completer<std::optional<std::string>> chosen;
  selector->openFile(plugin_api::OpenFileOptions{std::move(title), true},
                     [chosen](std::optional<std::string> path) { chosen.complete(std::move(path)); });
  auto waiting = chosen.task();
  co_return co_await waiting;
}

// `path` is a reference, so the caller must keep the string alive until the task ends; `pickImage`
// holds it in its own frame.
Task<std::optional<std::string>> readFile(const std::string& path) {
  auto file = adopt(g_file_new_for_path(path.c_str()));
  auto reading = gioAsync(
      [&file](GAsyncReadyCallback cb, gpointer data) { g_file_load_contents_async(file.get(), nullptr, cb, data); });
  auto result = co_await reading;
  GError* rawError = nullptr;
  char* rawContents = nullptr;
  gsize length = 0;
  const bool read = g_file_load_contents_finish(file.get(), result.get(), &rawContents, &length, nullptr, &rawError);
  // Both raw results get owners before the check, so either exit frees them.
  GErrorPtr error(rawError);
  GMallocPtr<char> contents(rawContents);
  if (!read) {
    helper::Logger::error(LogType::flow, std::string("Unable to read the picked image: ") + error->message);
    co_return std::nullopt;
  }
  // The explicit length keeps zero bytes, which image data may contain.
  co_return std::string(contents.get(), length);
}

}  // namespace

Task<std::optional<PickedImage>> pickImage(ImageSource source, std::string title) {
  if (source != ImageSource::gallery) co_return std::nullopt;  // no camera capture on desktops
  auto choosing = chooseFile(std::move(title));
  auto path = co_await choosing;
  if (!path) co_return std::nullopt;
  auto reading = readFile(*path);
  auto bytes = co_await reading;
  if (!bytes) co_return std::nullopt;
  co_return PickedImage{*path, std::move(*bytes)};
}

}  // namespace quilo
