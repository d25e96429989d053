/*
 * Holds the edited name, avatar type and photo, and turns them into one save request. Picking a
 * file replaces the photo and marks it as a local path; saving checks the fields, runs the use
 * case and emits the saved event on success. Both operations are coroutines that keep the object
 * alive while they wait, so it must be owned by a shared pointer, which create() ensures.
 */
#include "screens/subjects/subject_detail_view_model.h"

#include "app_localizations.h"
#include "base/channels.h"
#include "base/service_registry.h"
#include "database/key_value_store.h"
#include "localization/localizations.h"
#include "model/exceptions.h"
#include "network/image_loader.h"
#include "plugin_api/file_selector.h"
#include "service/logger/logger.h"
#include "usecase/error_handler.h"
#include "usecase/subject_use_cases.h"

namespace quilo {

namespace {
// The file selector plugin's chooser for pictures; none without the plugin (tests, no embedder).
Task<std::optional<std::string>> pickWithFileSelector() {
  auto selector = channel<plugin_api::FileSelector>(plugin_api::kFileSelectorChannel);
  if (!selector) co_return std::nullopt;
  // Turns the selector's callback into something to co_await. The awaiter lives in the coroutine
  // frame until the co_await expression ends, so the callback may use its `this` until it resumes
  // the handle.
  struct Awaiter {
    plugin_api::FileSelector& selector;
    std::optional<std::string> path;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
      plugin_api::OpenFileOptions options{std::string(currentLocalizations().upload_file_from_gallery()), true};
      selector.openFile(options, [this, handle](std::optional<std::string> chosen) {
        // Stored before resuming, because resume() runs await_resume(), which moves the path out.
        path = std::move(chosen);
        handle.resume();
      });
    }
    std::optional<std::string> await_resume() { return std::move(path); }
  };
  co_return co_await Awaiter{*selector, std::nullopt};
}
}  // namespace

SubjectDetailViewModel::Dependencies SubjectDetailViewModel::Dependencies::fromRegistry() {
  Dependencies d;
  d.save = getIfRegistered<SaveSubjectUseCase>();
  d.store = getIfRegistered<KeyValueStore>();
  d.images = getIfRegistered<ImageLoader>();
  d.pickFile = pickWithFileSelector;
  return d;
}

std::shared_ptr<SubjectDetailViewModel> SubjectDetailViewModel::create(std::optional<SubjectWithState> subject,
                                                                       Dependencies dependencies) {
  // The constructor is private, so std::make_shared cannot reach it and plain `new` is used.
  return std::shared_ptr<SubjectDetailViewModel>(
      new SubjectDetailViewModel(std::move(subject), std::move(dependencies)));
}

SubjectDetailViewModel::SubjectDetailViewModel(std::optional<SubjectWithState> subject, Dependencies dependencies)
    : deps_(std::move(dependencies)), subject_(std::move(subject)) {
  imageHeaders_ = imageRequestHeaders(deps_.store ? deps_.store->getString("accessToken") : std::nullopt);
  if (subject_) {
    name_ = subject_->name;
    avatarType_ = avatar_type::fromRawValue(subject_->avatarType);
    // Starts as the stored address, with imageWasPicked_ still false; save() later compares
    // against that address to detect a new photo.
    customPhoto_ = subject_->customAvatarUrl;
  }
}

Task<bool> SubjectDetailViewModel::pickImage() {
  auto self = shared_from_this();
  if (!deps_.pickFile) co_return false;
  auto picking = deps_.pickFile();
  auto path = co_await picking;
  // A cancelled chooser leaves the earlier photo and its flag as they were.
  if (!path) co_return false;
  imageWasPicked_ = true;
  customPhoto_ = std::move(path);
  co_return true;
}

Task<void> SubjectDetailViewModel::save() {
  auto self = shared_from_this();
  // Both checks come before setLoading(true), so a rejected save reports its error without
  // touching the loading state.
  if (name_.empty()) co_return pushError(std::make_exception_ptr(SubjectHasNoNameException()));
  if (avatarType_ == AvatarType::customizable && !customPhoto_) {
    co_return pushError(std::make_exception_ptr(SubjectHasNoPhotoException()));
  }
  setLoading(true);
  SaveSubjectInput input;
  const auto currentUrl = subject_ ? subject_->customAvatarUrl : std::nullopt;
  input.subjectId = subject_ ? std::optional(subject_->id) : std::nullopt;
  input.name = name_;
  input.avatarType = avatarType_;
  input.currentPhotoUrl = currentUrl;
  // A new path is passed on only when the photo differs from the stored one. With stored address A
  // and no pick, both are A and the field stays unset; after picking file B it becomes B. For a
  // new baby without a photo both are empty, which also counts as equal.
  if (customPhoto_ != currentUrl) input.newPhotoPath = customPhoto_;
  auto saving = deps_.save->execute(std::move(input));
  auto result = co_await saving;
  if (result.isFailure()) {
    Logger::error(LogType::flow, "Unable to save subject: " + errorText(result.exception()));
  } else {
    // A listener may close the editor and dispose this object; `self` keeps it valid for the
    // setLoading() call below. After a failure there is no event, so the editor stays open.
    saved_.emit(Unit{});
  }
  setLoading(false);
}

void SubjectDetailViewModel::dispose() {
  subject_.reset();
  saved_.close();
  BaseViewModel::dispose();
}

}  // namespace quilo
