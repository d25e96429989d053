// Saving a baby, and sending feedback with the app log.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "model/subject/avatar_type.h"

namespace quilo {

class AppLogRepository;
class FeedbackRepository;
class SubjectsRepository;
class UserRepository;

struct SaveSubjectInput {
  // Decides the branch in execute: empty creates a new baby, a value updates that one and is
  // returned unchanged.
  std::optional<std::string> subjectId;
  std::string name;
  AvatarType avatarType = AvatarType::default1;
  // Consulted only when newPhotoPath is set: with a URL here the photo is replaced and this URL
  // leaves the image cache, without one the photo is added.
  std::optional<std::string> currentPhotoUrl;
  std::optional<std::string> newPhotoPath;
  // Passed on together with newPhotoPath; bytes without a path are ignored.
  std::optional<std::string> newPhotoBytes;
};

class SaveSubjectUseCase : public std::enable_shared_from_this<SaveSubjectUseCase> {
 public:
  SaveSubjectUseCase(std::shared_ptr<UserRepository> users, std::shared_ptr<SubjectsRepository> subjects)
      : users_(std::move(users)), subjects_(std::move(subjects)) {}
  // Gives the baby's id.
  Task<Result<std::string>> execute(SaveSubjectInput input);

 private:
  std::shared_ptr<UserRepository> users_;
  std::shared_ptr<SubjectsRepository> subjects_;
};

struct SendFeedbackInput {
  std::string message;
  std::string email;
  std::optional<std::string> image;  // bytes
};

// Must be owned by a shared_ptr, because execute calls shared_from_this before its first wait.
class SendFeedbackUseCase : public std::enable_shared_from_this<SendFeedbackUseCase> {
 public:
  SendFeedbackUseCase(std::shared_ptr<AppLogRepository> logs, std::shared_ptr<FeedbackRepository> feedback)
      : logs_(std::move(logs)), feedback_(std::move(feedback)) {}
  Task<Result<Unit>> execute(SendFeedbackInput input);

 private:
  std::shared_ptr<AppLogRepository> logs_;
  std::shared_ptr<FeedbackRepository> feedback_;
};

}  // namespace quilo
