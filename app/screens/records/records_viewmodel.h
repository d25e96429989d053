// The records browser: per baby the number of recorded videos, one baby's videos page by page,
// the videos the user ticked (to share or delete them), and one video opened by its id.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/auto_cancel_subscription_mixin.h"
#include "base/base_view_model.h"
#include "base/observable.h"
#include "base/task.h"
#include "model/subject/content.h"
#include "model/subject/subject_video_count.h"
#include "network/http_client.h"

namespace quilo {

class KeyValueStore;
class NotificationsService;
class SubjectsRepository;

namespace records {
// No baby has records.
struct EmptyState {
  bool canGoBack = false;
  bool operator==(const EmptyState&) const = default;
};
// The babies with their numbers of videos.
struct SubjectsListState {
  std::vector<SubjectVideoCount> counts;
  bool canGoBack = false;
  bool operator==(const SubjectsListState&) const = default;
};
// One baby's loaded videos.
struct SubjectVideosState {
  ApiSubject subject;
  std::vector<Content> videos;
  bool isLoadingMore = false;
  bool canLoadMore = false;
  std::vector<Content> selectedVideos;
  // Back returns to the list of babies (the user chose this one) rather than closing.
  bool canGoBack = false;
  bool operator==(const SubjectVideosState&) const = default;
};
}  // namespace records

using RecordsScreenState = std::variant<records::EmptyState, records::SubjectsListState, records::SubjectVideosState>;

class RecordsViewmodel : public BaseViewModel,
                         public AutoCancelSubscriptionMixin,
                         public std::enable_shared_from_this<RecordsViewmodel> {
 public:
  static constexpr int kPageSize = 20;

  struct Dependencies {
    std::shared_ptr<SubjectsRepository> subjects;
    std::shared_ptr<KeyValueStore> store;
    std::shared_ptr<NotificationsService> notifications;
    static Dependencies fromRegistry();
  };
  // Loads the headers and the video counts. `subjectId`: the baby to show once the counts arrive.
  static std::shared_ptr<RecordsViewmodel> create(std::optional<std::string> subjectId = std::nullopt,
                                                  Dependencies dependencies = Dependencies::fromRegistry());

  // Nothing until the counts have loaded once.
  const Observable<RecordsScreenState>& screenState() const { return screenState_; }
  // Addresses of videos to play at once.
  const EventChannel<std::string>& videoToOpen() const { return videoToOpen_; }
  // The text the platform's share function is handed.
  const EventChannel<std::string>& shareText() const { return shareText_; }
  const Observable<bool>& isLoadingMore() const { return loadingMore_; }
  const Headers& headers() const { return headers_; }

  void selectSubject(std::optional<SubjectVideoCount> subject);
  void changeSelected(const Content& video);
  void loadMore();
  Task<void> deleteSelectedVideos();
  void shareSelectedVideos();
  Task<void> loadVideo(std::string subjectId, std::string videoId);
  Task<void> loadVideoCounts();
  void dispose() override;

 private:
  RecordsViewmodel(std::optional<std::string> subjectId, Dependencies dependencies)
      : deps_(std::move(dependencies)), initialSubjectId_(std::move(subjectId)) {}
  void start();
  void recompute();
  // The baby whose videos show: the selected one, or the only baby with records.
  std::optional<SubjectVideoCount> shownSubject() const;
  Task<void> loadSubjectVideos(std::string subjectId, bool reset);
  void fail(const std::string& what, std::exception_ptr error);

  Dependencies deps_;
  std::optional<std::string> initialSubjectId_;
  Headers headers_;
  Observable<std::vector<SubjectVideoCount>> videoCounts_;
  Observable<std::optional<SubjectVideoCount>> selectedSubject_{std::optional<SubjectVideoCount>{}};
  Observable<std::map<std::string, std::vector<Content>>> videos_{std::map<std::string, std::vector<Content>>{}};
  Observable<std::vector<Content>> selectedVideos_{std::vector<Content>{}};
  Observable<bool> loadingMore_{false};
  Observable<RecordsScreenState> screenState_;
  EventChannel<std::string> videoToOpen_;
  EventChannel<std::string> shareText_;
};

}  // namespace quilo
