#include "repository/subjects_repository.h"

#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/gobject_ptr.h"
#include "base/service_registry.h"
#include "database/key_value_store.h"
#include "extensions/string_extensions.h"
#include "model/subject/content_list_response.h"
#include "model/subject/delete_subject_videos_request.h"
#include "network/api_client.h"

namespace quilo {

namespace {
constexpr const char* kPrefix = "quilo2-controller/v1/";

std::string path(const char* tail) { return std::string(kPrefix) + tail; }

template <typename T>
std::vector<T> listOf(const nlohmann::json& body, const char* record) {
  if (!body.is_array()) throw FormatException(std::string(record) + " list is not an array");
  std::vector<T> out;
  for (const auto& item : body) out.push_back(T::fromMap(item));
  return out;
}

std::string mimeTypeOf(const std::string& fileName) {
  gboolean uncertain = FALSE;
  GMallocPtr<gchar> type(g_content_type_guess(fileName.c_str(), nullptr, 0, &uncertain));
  GMallocPtr<gchar> mime(type ? g_content_type_get_mime_type(type.get()) : nullptr);
  return mime ? mime.get() : "application/octet-stream";
}
}  // namespace

void sortSubjects(std::vector<ApiSubject>& subjects) {
  std::stable_sort(subjects.begin(), subjects.end(), [](const ApiSubject& a, const ApiSubject& b) {
    return removeAccent(a.name) < removeAccent(b.name);  // UTF-8 byte order is code point order
  });
}

Task<Result<nlohmann::json>> SubjectsRepositoryImpl::send(DioRequest call) {
  auto self = shared_from_this();
  call.options = withAuthorizationHeaders(*store_);
  auto work = [self, call]() -> Task<nlohmann::json> {
    auto sending = performRequest(self->client_, call);
    co_return co_await sending;
  };
  auto task = executeSafeAsync(work);
  co_return co_await task;
}

Task<Result<std::vector<ApiSubject>>> SubjectsRepositoryImpl::getSubjects(std::string groupId, bool forceRefresh) {
  if (cachedSubjects_ && !forceRefresh) co_return Result<std::vector<ApiSubject>>::success(*cachedSubjects_);
  auto self = shared_from_this();
  auto sending = send(DioRequest{Request{RequestMethod::get, path("groups/{groupId}/subjects")}, std::nullopt,
                                 std::map<std::string, std::string>{{"groupId", groupId}}});
  auto body = co_await sending;
  if (body.isFailure()) co_return Result<std::vector<ApiSubject>>::failure(body.exception());
  auto work = [self, body]() -> Task<std::vector<ApiSubject>> {
    auto subjects = listOf<ApiSubject>(body.value(), "ApiSubject");
    const auto fallbackName = getProperty(property::kDefaultSubject).value_or("");
    for (auto& subject : subjects) {
      if (subject.name.empty()) subject.name = fallbackName;
    }
    sortSubjects(subjects);
    self->cachedSubjects_ = subjects;
    co_return subjects;
  };
  auto task = executeSafeAsync(work);
  co_return co_await task;
}

namespace {
template <typename T>
Task<Result<T>> convert(Task<Result<nlohmann::json>> pending) {
  auto body = co_await pending;
  if (body.isFailure()) co_return Result<T>::failure(body.exception());
  auto work = [body]() -> Task<T> { co_return T::fromMap(body.value()); };
  auto task = executeSafeAsync(work);
  co_return co_await task;
}

Task<Result<Unit>> ignore(Task<Result<nlohmann::json>> pending) {
  auto body = co_await pending;
  if (body.isFailure()) co_return Result<Unit>::failure(body.exception());
  co_return Result<Unit>::success();
}
}  // namespace

Task<Result<ApiSubject>> SubjectsRepositoryImpl::createSubject(std::string groupId, SubjectRequest request) {
  auto sending =
      send(DioRequest{Request{RequestMethod::post, path("groups/{groupId}/subjects")},
                      RequestBody(request.toJson().dump()), std::map<std::string, std::string>{{"groupId", groupId}}});
  auto converting = convert<ApiSubject>(std::move(sending));
  co_return co_await converting;
}

Task<Result<ApiSubject>> SubjectsRepositoryImpl::updateSubject(std::string subjectId, SubjectRequest request) {
  auto sending =
      send(DioRequest{Request{RequestMethod::put, path("subjects/{subjectId}")}, RequestBody(request.toJson().dump()),
                      std::map<std::string, std::string>{{"subjectId", subjectId}}});
  auto converting = convert<ApiSubject>(std::move(sending));
  co_return co_await converting;
}

Task<Result<Unit>> SubjectsRepositoryImpl::deleteSubject(std::string subjectId) {
  auto sending = send(DioRequest{Request{RequestMethod::delete_, path("subjects/{subjectId}")}, std::nullopt,
                                 std::map<std::string, std::string>{{"subjectId", subjectId}}});
  auto ignoring = ignore(std::move(sending));
  co_return co_await ignoring;
}

Task<Result<Unit>> SubjectsRepositoryImpl::addImage(std::string subjectId, std::string filePath,
                                                    std::optional<std::string> bytes) {
  if (!bytes) {
    std::ifstream in(filePath, std::ios::binary);
    if (!in) {
      co_return Result<Unit>::failure(std::make_exception_ptr(Exception("Cannot read the photo " + filePath)));
    }
    std::stringstream content;
    content << in.rdbuf();
    bytes = content.str();
  }
  const auto fileName = std::filesystem::path(filePath).filename().string();
  MultipartForm form{{}, {MultipartFile{"file", fileName, mimeTypeOf(fileName), *bytes}}};
  auto sending = send(DioRequest{Request{RequestMethod::post, path("images/{subjectId}")}, RequestBody(form),
                                 std::map<std::string, std::string>{{"subjectId", subjectId}}});
  auto ignoring = ignore(std::move(sending));
  co_return co_await ignoring;
}

Task<Result<Unit>> SubjectsRepositoryImpl::updateImage(std::string subjectId, std::string filePath,
                                                       std::optional<std::string> bytes) {
  auto adding = addImage(std::move(subjectId), std::move(filePath), std::move(bytes));
  co_return co_await adding;
}

Task<Result<std::vector<SubjectVideoCount>>> SubjectsRepositoryImpl::getVideoCounts() {
  auto sending = send(DioRequest{Request{RequestMethod::get, path("subject/video/count")}});
  auto body = co_await sending;
  if (body.isFailure()) co_return Result<std::vector<SubjectVideoCount>>::failure(body.exception());
  auto work = [body]() -> Task<std::vector<SubjectVideoCount>> {
    co_return listOf<SubjectVideoCount>(body.value(), "SubjectVideoCount");
  };
  auto task = executeSafeAsync(work);
  co_return co_await task;
}

Task<Result<std::vector<Content>>> SubjectsRepositoryImpl::getSubjectVideos(std::string subjectId, int page) {
  auto sending = send(
      DioRequest{Request{RequestMethod::get, path("subject/video/all")}, std::nullopt, std::nullopt,
                 std::map<std::string, nlohmann::json>{
                     {"subject.uuid", subjectId}, {"page", page}, {"size", 20}, {"sort", "uploadCompletedAt,desc"}}});
  auto converting = convert<ContentListResponse>(std::move(sending));
  auto list = co_await converting;
  if (list.isFailure()) co_return Result<std::vector<Content>>::failure(list.exception());
  co_return Result<std::vector<Content>>::success(list.value().s3ContentResponseDtoList);
}

Task<Result<Content>> SubjectsRepositoryImpl::getVideo(std::string subjectId, std::string videoId) {
  auto sending = send(DioRequest{Request{RequestMethod::get, path("subject/{subjectId}/video/{videoId}")}, std::nullopt,
                                 std::map<std::string, std::string>{{"subjectId", subjectId}, {"videoId", videoId}}});
  auto converting = convert<Content>(std::move(sending));
  co_return co_await converting;
}

Task<Result<Unit>> SubjectsRepositoryImpl::deleteVideos(std::vector<std::string> videoIds) {
  DeleteSubjectVideosRequest body{std::move(videoIds)};
  auto sending =
      send(DioRequest{Request{RequestMethod::delete_, path("subject/video")}, RequestBody(body.toJson().dump())});
  auto ignoring = ignore(std::move(sending));
  co_return co_await ignoring;
}

}  // namespace quilo
