// The account's babies, their photos and their recorded videos.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "model/subject/api_subject.h"
#include "model/subject/content.h"
#include "model/subject/subject_request.h"
#include "model/subject/subject_video_count.h"
#include "network/request/request.h"

namespace quilo {

// Forward declarations are enough here, because both classes are held only through shared_ptr.
class HttpClient;
class KeyValueStore;

// What callers depend on, so the backend-based class can be replaced by another implementation.
// Asynchronous methods wrap their outcome in a Result, which the caller has to check before using
// a value.
class SubjectsRepository {
 public:
  virtual ~SubjectsRepository() = default;
  // There is no default for forceRefresh, so a caller has to choose between an acceptable cached
  // list and a new one.
  virtual Task<Result<std::vector<ApiSubject>>> getSubjects(std::string groupId, bool forceRefresh) = 0;
  // Creating needs the group, while updating and deleting identify the baby by subjectId alone.
  virtual Task<Result<ApiSubject>> createSubject(std::string groupId, SubjectRequest request) = 0;
  virtual Task<Result<ApiSubject>> updateSubject(std::string subjectId, SubjectRequest request) = 0;
  virtual Task<Result<Unit>> deleteSubject(std::string subjectId) = 0;
  virtual Task<Result<Unit>> addImage(std::string subjectId, std::string filePath,
                                      std::optional<std::string> bytes) = 0;
  virtual Task<Result<Unit>> updateImage(std::string subjectId, std::string filePath,
                                         std::optional<std::string> bytes) = 0;
  // Takes no subject id: one call brings back a list of counts, not the count of one baby.
  virtual Task<Result<std::vector<SubjectVideoCount>>> getVideoCounts() = 0;
  virtual Task<Result<std::vector<Content>>> getSubjectVideos(std::string subjectId, int page) = 0;
  virtual Task<Result<Content>> getVideo(std::string subjectId, std::string videoId) = 0;
  // The ids come as one batch with a single Result, which does not tell which id a failure belongs
  // to.
  virtual Task<Result<Unit>> deleteVideos(std::vector<std::string> videoIds) = 0;
  virtual void clearCachedSubjects() = 0;
};

// Orders babies by name without combining accents, by code units.
void sortSubjects(std::vector<ApiSubject>& subjects);

// Instances must be owned by a shared_ptr, since shared_from_this throws std::bad_weak_ptr
// otherwise.
class SubjectsRepositoryImpl : public SubjectsRepository, public std::enable_shared_from_this<SubjectsRepositoryImpl> {
 public:
  SubjectsRepositoryImpl(std::shared_ptr<HttpClient> client, std::shared_ptr<KeyValueStore> store)
      : client_(std::move(client)), store_(std::move(store)) {}

  Task<Result<std::vector<ApiSubject>>> getSubjects(std::string groupId, bool forceRefresh) override;
  Task<Result<ApiSubject>> createSubject(std::string groupId, SubjectRequest request) override;
  Task<Result<ApiSubject>> updateSubject(std::string subjectId, SubjectRequest request) override;
  Task<Result<Unit>> deleteSubject(std::string subjectId) override;
  Task<Result<Unit>> addImage(std::string subjectId, std::string filePath, std::optional<std::string> bytes) override;
  Task<Result<Unit>> updateImage(std::string subjectId, std::string filePath,
                                 std::optional<std::string> bytes) override;
  Task<Result<std::vector<SubjectVideoCount>>> getVideoCounts() override;
  Task<Result<std::vector<Content>>> getSubjectVideos(std::string subjectId, int page) override;
  Task<Result<Content>> getVideo(std::string subjectId, std::string videoId) override;
  Task<Result<Unit>> deleteVideos(std::vector<std::string> videoIds) override;
  // Resetting leaves the optional without a value, which differs from storing an empty list.
  void clearCachedSubjects() override { cachedSubjects_.reset(); }

 private:
  // Gives back plain JSON instead of a model type, so turning it into one is left to the calling
  // method.
  Task<Result<nlohmann::json>> send(DioRequest call);

  std::shared_ptr<HttpClient> client_;
  std::shared_ptr<KeyValueStore> store_;
  // No value means nothing is cached; an empty vector can stand for a list that was loaded and had
  // no babies. There is one list for the whole repository, not one per groupId.
  std::optional<std::vector<ApiSubject>> cachedSubjects_;
};

}  // namespace quilo
