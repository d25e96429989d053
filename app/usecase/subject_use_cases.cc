/*
 * Two coroutines that each run a chain of repository calls and stop at the first failure, handing
 * that exception back as their own result. Saving looks up the group id, creates or updates the
 * subject, then stores a photo if one was given, because the photo call needs the subject's id.
 * Feedback collects the app log first and sends it along with the message.
 */
#include "usecase/subject_use_cases.h"

#include <glib.h>

#include "base/gobject_ptr.h"
#include "model/feedback/feedback_request.h"
#include "model/subject/subject_request.h"
#include "network/image_cache.h"
#include "repository/app_log_repository.h"
#include "repository/notifications_repository.h"
#include "repository/subjects_repository.h"
#include "repository/user_repository.h"

namespace quilo {

namespace {
// The length is passed explicitly, so zero bytes inside an image or log are encoded too. GLib
// returns a newly allocated string that has to be freed, hence takeString. Three bytes become four
// characters: "abc" gives "YWJj".
std::string base64(const std::string& bytes) {
  return takeString(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
}
}  // namespace

Task<Result<std::string>> SaveSubjectUseCase::execute(SaveSubjectInput input) {
  // Holds a reference in the coroutine frame, so the repositories stay alive across each co_await
  // even if the caller drops the use case.
  auto self = shared_from_this();
  auto groupTask = users_->getGroupId();
  auto groupId = co_await groupTask;
  if (groupId.isFailure()) co_return Result<std::string>::failure(groupId.exception());

  SubjectRequest request{input.name, std::string(avatar_type::rawValue(input.avatarType))};
  std::string subjectId;
  if (!input.subjectId) {
    auto creating = subjects_->createSubject(groupId.value(), request);
    auto created = co_await creating;
    if (created.isFailure()) co_return Result<std::string>::failure(created.exception());
    subjectId = created.value().uuid;
  } else {
    auto updating = subjects_->updateSubject(*input.subjectId, request);
    auto updated = co_await updating;
    if (updated.isFailure()) co_return Result<std::string>::failure(updated.exception());
    subjectId = *input.subjectId;
  }

  // By now the name and avatar are stored; a failure below returns the photo's error and does not
  // undo them.
  if (input.newPhotoPath) {
    if (!input.currentPhotoUrl) {
      auto adding = subjects_->addImage(subjectId, *input.newPhotoPath, input.newPhotoBytes);
      auto added = co_await adding;
      if (added.isFailure()) co_return Result<std::string>::failure(added.exception());
    } else {
      auto replacing = subjects_->updateImage(subjectId, *input.newPhotoPath, input.newPhotoBytes);
      auto replaced = co_await replacing;
      if (replaced.isFailure()) co_return Result<std::string>::failure(replaced.exception());
      // Evicted only after the replacement succeeded; until then the cached picture under this URL
      // still matches the stored one.
      ImageCache::instance().evict(*input.currentPhotoUrl);
    }
  }
  co_return Result<std::string>::success(subjectId);
}

Task<Result<Unit>> SendFeedbackUseCase::execute(SendFeedbackInput input) {
  auto self = shared_from_this();
  auto generating = logs_->generateAppLogs();
  auto log = co_await generating;
  if (log.isFailure()) co_return Result<Unit>::failure(log.exception());
  // A missing image stays nullopt, while the log is encoded in either case.
  FeedbackRequest request{input.message, "feedback", input.email,
                          input.image ? std::optional(base64(*input.image)) : std::nullopt, base64(log.value())};
  auto sending = feedback_->sendFeedback(request);
  co_return co_await sending;
}

}  // namespace quilo
