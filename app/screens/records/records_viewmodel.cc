/*
 * Derives one screen state from several observables. A change in the counts, the selection, the
 * loaded videos, the paging flag or the ticks runs recompute(), which picks the empty, list or
 * videos state and starts a first page when one is missing. Loads write their results into those
 * observables, so the screen follows without further calls. Addresses to play and texts to share
 * leave as separate events.
 */
#include "screens/records/records_viewmodel.h"

#include <algorithm>

#include "base/list_ops.h"
#include "base/service_registry.h"
#include "database/key_value_store.h"
#include "network/api_client.h"
#include "repository/subjects_repository.h"
#include "service/logger/logger.h"
#include "service/notifications_service.h"
#include "usecase/error_handler.h"

namespace quilo {

RecordsViewmodel::Dependencies RecordsViewmodel::Dependencies::fromRegistry() {
  // Any of these may be null and is tested before use: without subjects, loads and deletes return
  // at once; without notifications, uploads go unnoticed.
  Dependencies d;
  d.subjects = getIfRegistered<SubjectsRepository>();
  d.store = getIfRegistered<KeyValueStore>();
  d.notifications = getIfRegistered<NotificationsService>();
  return d;
}

std::shared_ptr<RecordsViewmodel> RecordsViewmodel::create(std::optional<std::string> subjectId,
                                                           Dependencies dependencies) {
  auto viewModel =
      std::shared_ptr<RecordsViewmodel>(new RecordsViewmodel(std::move(subjectId), std::move(dependencies)));
  // Kept out of the constructor, because weak_from_this() and shared_from_this() work only once a
  // shared_ptr owns the object.
  viewModel->start();
  return viewModel;
}

void RecordsViewmodel::start() {
  auto token = deps_.store ? deps_.store->getString("accessToken") : std::nullopt;
  if (token) headers_ = {{"Authorization", createBearerAccessToken(*token)}};
  std::weak_ptr<RecordsViewmodel> weak = weak_from_this();
  auto changed = [weak](const auto&) {
    if (auto self = weak.lock()) self->recompute();
  };
  // Each listen replays the current value; nothing shows until the counts arrive.
  listen(videoCounts_, changed);
  listen(selectedSubject_, changed);
  listen(videos_, changed);
  listen(loadingMore_, changed);
  listen(selectedVideos_, changed);
  if (deps_.notifications) {
    listen(deps_.notifications->fcmMessage(), [weak](const FcmMessage& message) {
      auto self = weak.lock();
      const auto* uploaded = std::get_if<fcm::VideoUploaded>(&message);
      if (!self || !uploaded) return;
      spawn(self->loadVideoCounts());
      // Done for whichever baby the message names, shown or not: page 0 is fetched and replaces
      // its old list.
      spawn(self->loadSubjectVideos(uploaded->subjectId, true));
    });
  }
  spawn(loadVideoCounts());
}

void RecordsViewmodel::fail(const std::string& what, std::exception_ptr error) {
  Logger::error(LogType::flow, what + errorText(error));
  pushError(std::move(error));
}

Task<void> RecordsViewmodel::loadVideoCounts() {
  // Keeps the object alive while the coroutine is suspended; the other tasks here do the same.
  auto self = shared_from_this();
  if (!deps_.subjects) co_return;
  setLoading(true);
  auto loading = deps_.subjects->getVideoCounts();
  auto result = co_await loading;
  if (result.isFailure()) {
    fail("Unable to load remote video counts due to: ", result.exception());
  } else {
    // This runs recompute() while loading is still on, so no first page is started yet.
    videoCounts_.set(result.value());
    if (initialSubjectId_) {
      const auto& counts = result.value();
      auto match = std::find_if(counts.begin(), counts.end(),
                                [&](const auto& c) { return c.subjectResponseDto.uuid == *initialSubjectId_; });
      initialSubjectId_.reset();  // used once; an unknown baby is dropped quietly
      if (match != counts.end()) selectSubject(*match);
    }
  }
  setLoading(false);
  // The shown baby's first page waits for the loading flag to drop: ask again now.
  recompute();
}

std::optional<SubjectVideoCount> RecordsViewmodel::shownSubject() const {
  // The star reads the observable, whose value is itself optional. The choice has to match
  // recompute(), so that paging and deleting act on the baby on screen.
  if (*selectedSubject_.value()) return *selectedSubject_.value();
  const auto& counts = videoCounts_.value();
  if (counts && counts->size() == 1) return counts->front();
  return std::nullopt;
}

void RecordsViewmodel::recompute() {
  if (!videoCounts_.hasValue() || screenState_.isClosed()) return;
  const auto& counts = *videoCounts_.value();
  const auto& selected = *selectedSubject_.value();
  if (counts.empty()) return screenState_.set(records::EmptyState{});
  if (counts.size() != 1 && !selected) return screenState_.set(records::SubjectsListState{counts});
  // With a single baby and no selection its videos show directly, and canGoBack stays false as
  // there is no list to return to.
  const auto& shown = selected ? *selected : counts.front();
  const auto& byBaby = *videos_.value();
  auto loaded = byBaby.find(shown.subjectResponseDto.uuid);
  // A missing key means not loaded, an empty list means loaded without videos, so only the first
  // asks. The loading flag holds a request back while another load runs; a failed first page
  // leaves no key, so a later recompute() tries again.
  const bool needsFirstPage = loaded == byBaby.end() && !*loading().value();
  records::SubjectVideosState state;
  state.subject = shown.subjectResponseDto;
  if (loaded != byBaby.end()) state.videos = loaded->second;
  state.isLoadingMore = *loadingMore_.value();
  state.canLoadMore = static_cast<std::int64_t>(state.videos.size()) < shown.videoCount;
  state.selectedVideos = *selectedVideos_.value();
  state.canGoBack = selected.has_value();
  const auto shownId = state.subject.uuid;
  screenState_.set(std::move(state));
  // After the state is out: a page that arrives at once announces a newer one.
  if (needsFirstPage) spawn(loadSubjectVideos(shownId, false));
}

// nullopt drops the choice. The ticks go with it, so sharing or deleting can't reach videos of a
// baby that is no longer shown.
void RecordsViewmodel::selectSubject(std::optional<SubjectVideoCount> subject) {
  selectedSubject_.set(std::move(subject));
  selectedVideos_.set({});
  loadingMore_.set(false);
}

void RecordsViewmodel::changeSelected(const Content& video) {
  const auto& selected = *selectedVideos_.value();
  if (std::find(selected.begin(), selected.end(), video) != selected.end()) {
    removeItem(selectedVideos_, video);
  } else {
    addItem(selectedVideos_, video);
  }
}

Task<void> RecordsViewmodel::loadSubjectVideos(std::string subjectId, bool reset) {
  auto self = shared_from_this();
  if (!deps_.subjects) co_return;
  const auto& before = *videos_.value();
  auto loaded = before.find(subjectId);
  const bool hadEntry = loaded != before.end();
  const auto count = hadEntry ? loaded->second.size() : 0;
  const bool furtherPage = !reset && count != 0;
  // A further page raises only the paging flag, which recompute() puts in the state; a first page
  // or a reset raises the general loading flag.
  auto raise = [this, furtherPage](bool value) { furtherPage ? loadingMore_.set(value) : setLoading(value); };
  raise(true);
  // Pages count from 0: with 40 videos loaded the next one is 40 / 20 = 2.
  const int page = furtherPage ? static_cast<int>(count / kPageSize) : 0;
  auto fetching = deps_.subjects->getSubjectVideos(subjectId, page);
  auto result = co_await fetching;
  if (result.isFailure()) {
    fail("Unable to load subject videos due to: ", result.exception());
  } else {
    // Read again after the wait, because other loads may have changed the map meanwhile.
    auto byBaby = *videos_.value();
    auto& list = byBaby[subjectId];
    // Without an entry at the start, one may have appeared during the wait from a parallel load;
    // clearing it keeps the same videos from being listed twice.
    if (reset || !hadEntry) list.clear();
    const auto& pageVideos = result.value();
    list.insert(list.end(), pageVideos.begin(), pageVideos.end());
    videos_.set(std::move(byBaby));
  }
  raise(false);
}

void RecordsViewmodel::loadMore() {
  // A second call during a load would count the same videos and fetch the same page again.
  if (*loadingMore_.value()) return;
  if (auto shown = shownSubject()) spawn(loadSubjectVideos(shown->subjectResponseDto.uuid, false));
}

Task<void> RecordsViewmodel::deleteSelectedVideos() {
  auto self = shared_from_this();
  if (!deps_.subjects) co_return;
  std::vector<std::string> ids;
  for (const auto& video : *selectedVideos_.value()) ids.push_back(video.objectUuid);
  setLoading(true);
  auto deleting = deps_.subjects->deleteVideos(std::move(ids));
  auto result = co_await deleting;
  if (result.isFailure()) {
    fail("Unable to delete selected videos due to: ", result.exception());
  } else {
    spawn(loadVideoCounts());
    if (auto shown = shownSubject()) spawn(loadSubjectVideos(shown->subjectResponseDto.uuid, true));
    selectedVideos_.set({});
  }
  setLoading(false);
}

void RecordsViewmodel::shareSelectedVideos() {
  std::string text;
  for (const auto& video : *selectedVideos_.value()) text += (text.empty() ? "" : ", ") + video.url;
  shareText_.emit(text);
}

Task<void> RecordsViewmodel::loadVideo(std::string subjectId, std::string videoId) {
  auto self = shared_from_this();
  if (!deps_.subjects) co_return;
  auto loading = deps_.subjects->getVideo(std::move(subjectId), std::move(videoId));
  auto result = co_await loading;
  if (result.isFailure()) co_return fail("Unable to load video to open s due to: ", result.exception());
  videoToOpen_.emit(result.value().url);
}

void RecordsViewmodel::dispose() {
  BaseViewModel::dispose();
  // Cancelled before the observables close, so closing them can't run recompute() through a
  // listener. A count load that ends later still calls it directly, and there the closed
  // screenState_ stops it.
  cancelAllSubscriptions();
  videoCounts_.close();
  selectedSubject_.close();
  videos_.close();
  selectedVideos_.close();
  loadingMore_.close();
  screenState_.close();
  videoToOpen_.close();
  shareText_.close();
}

}  // namespace quilo
