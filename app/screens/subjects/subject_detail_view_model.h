// The baby editor: name and picture (a drawn avatar or a photo from a file), checked and saved.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/base_view_model.h"
#include "base/observable.h"
#include "base/task.h"
#include "model/subject/avatar_type.h"
#include "network/http_client.h"
#include "usecase/state_use_cases.h"

namespace quilo {

class ImageLoader;
class KeyValueStore;
class SaveSubjectUseCase;

class SubjectDetailViewModel : public BaseViewModel, public std::enable_shared_from_this<SubjectDetailViewModel> {
 public:
  // Opens the platform's file chooser; gives the chosen path, or none.
  using PickFile = std::function<Task<std::optional<std::string>>()>;

  struct Dependencies {
    std::shared_ptr<SaveSubjectUseCase> save;
    std::shared_ptr<KeyValueStore> store;
    std::shared_ptr<ImageLoader> images;
    PickFile pickFile;
    static Dependencies fromRegistry();
  };
  // `subject`: the baby to edit, none for a new one.
  static std::shared_ptr<SubjectDetailViewModel> create(std::optional<SubjectWithState> subject,
                                                        Dependencies dependencies = Dependencies::fromRegistry());

  const std::optional<SubjectWithState>& subject() const { return subject_; }
  const std::string& name() const { return name_; }
  AvatarType avatarType() const { return avatarType_; }
  const std::optional<std::string>& customPhoto() const { return customPhoto_; }
  bool imageWasPicked() const { return imageWasPicked_; }
  const Headers& imageHeaders() const { return imageHeaders_; }
  const std::shared_ptr<ImageLoader>& images() const { return deps_.images; }
  const EventChannel<Unit>& saved() const { return saved_; }

  void setName(std::string name) { name_ = std::move(name); }
  void setAvatarType(AvatarType type) { avatarType_ = type; }
  // True when a file was chosen; it becomes the custom photo.
  Task<bool> pickImage();
  Task<void> save();
  void dispose() override;

 private:
  SubjectDetailViewModel(std::optional<SubjectWithState> subject, Dependencies dependencies);

  Dependencies deps_;
  std::optional<SubjectWithState> subject_;
  std::string name_;
  AvatarType avatarType_ = AvatarType::default1;
  std::optional<std::string> customPhoto_;
  bool imageWasPicked_ = false;
  Headers imageHeaders_;
  EventChannel<Unit> saved_;
};

}  // namespace quilo
