/*
 * Drives the records view model against a backend held in memory, from the count of videos per
 * baby through paging, selection, deletion and sharing. A test fills the fake, calls open() to
 * create the view model and wait for its first state, then acts on it and waits with settled()
 * where pages load. The listener set in open() copies each screen state into state_, which the
 * checks read. Videos added after open() are seen only once the counts are loaded again.
 */
#include "screens/records/records_viewmodel.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "repository/subjects_repository.h"
#include "service/logger/logger.h"
#include "support/main_loop.h"
#include "support/memory_store.h"

namespace quilo {
namespace {

using test::runTask;
using test::runUntil;

// The backend's videos per baby, newest first, served in pages of 20.
class FakeRecords : public SubjectsRepository {
 public:
  Task<Result<std::vector<ApiSubject>>> getSubjects(std::string, bool) override {
    co_return success(std::vector<ApiSubject>{});
  }
  Task<Result<ApiSubject>> createSubject(std::string, SubjectRequest) override { co_return success(ApiSubject{}); }
  Task<Result<ApiSubject>> updateSubject(std::string, SubjectRequest) override { co_return success(ApiSubject{}); }
  Task<Result<Unit>> deleteSubject(std::string) override { co_return success(); }
  Task<Result<Unit>> addImage(std::string, std::string, std::optional<std::string>) override { co_return success(); }
  Task<Result<Unit>> updateImage(std::string, std::string, std::optional<std::string>) override { co_return success(); }
  void clearCachedSubjects() override {}

  // Babies without videos are left out, so an empty backend gives no counts at all. The map sorts
  // by id, which is why the tests can rely on counts[1] being "b".
  Task<Result<std::vector<SubjectVideoCount>>> getVideoCounts() override {
    ++countLoads;
    std::vector<SubjectVideoCount> counts;
    for (const auto& [id, list] : videos) {
      if (!list.empty())
        counts.push_back(
            SubjectVideoCount{ApiSubject{id, "Baby " + id, "DEFAULT_1"}, {}, static_cast<std::int64_t>(list.size())});
    }
    co_return success(counts);
  }
  Task<Result<std::vector<Content>>> getSubjectVideos(std::string subjectId, int page) override {
    // Noted before the failure check, so a page that fails is listed too and a retry shows up as a
    // second entry.
    pages.emplace_back(subjectId, page);
    if (failPages) co_return Result<std::vector<Content>>::failure(std::make_exception_ptr(std::runtime_error("down")));
    const auto& list = videos[subjectId];
    std::vector<Content> out;
    // Page 0 covers indexes 0 to 19, page 1 covers 20 to 39. With 45 videos page 2 gives the last
    // 5, and a page past the end is an empty success, not a failure.
    for (std::size_t i = page * 20u; i < list.size() && i < (page + 1) * 20u; ++i) out.push_back(list[i]);
    co_return success(out);
  }
  Task<Result<Content>> getVideo(std::string subjectId, std::string videoId) override {
    for (const auto& video : videos[subjectId])
      if (video.objectUuid == videoId) co_return success(video);
    co_return Result<Content>::failure(std::make_exception_ptr(std::runtime_error("no such video")));
  }
  Task<Result<Unit>> deleteVideos(std::vector<std::string> ids) override {
    // One entry per call, so a test can tell a single request for three videos from three
    // requests.
    deleted.push_back(ids);
    for (auto& [id, list] : videos)
      std::erase_if(list,
                    [&](const Content& v) { return std::find(ids.begin(), ids.end(), v.objectUuid) != ids.end(); });
    co_return success();
  }

  void addVideos(const std::string& subjectId, int count) {
    for (int i = 0; i < count; ++i) {
      // Numbers go on from the list's current size: 3 videos added to an empty "a" are a-v0, a-v1
      // and a-v2, and the next would be a-v3.
      const auto id = subjectId + "-v" + std::to_string(videos[subjectId].size());
      videos[subjectId].push_back(Content{id, "https://localhost/media/" + id});
    }
  }

  std::map<std::string, std::vector<Content>> videos;
  std::vector<std::pair<std::string, int>> pages;
  std::vector<std::vector<std::string>> deleted;
  int countLoads = 0;
  bool failPages = false;
};

class RecordsViewmodelTest : public ::testing::Test {
 protected:
  void SetUp() override { Logger::instance().resetForTesting(LoggerConfiguration{}, {}); }
  void TearDown() override {
    if (vm_) vm_->dispose();
  }

  std::shared_ptr<RecordsViewmodel> open(std::optional<std::string> subjectId = std::nullopt) {
    // Stored before the view model is created, so that its request headers can carry the token as
    // "Bearer tok".
    test::runTask(store_->setString("accessToken", "tok"));
    vm_ = RecordsViewmodel::create(std::move(subjectId), {repository_, store_, nullptr});
    subscription_ = vm_->screenState().listen([this](const RecordsScreenState& s) { state_ = s; });
    // Waits for a state as well as the end of loading, because the tests dereference state_ right
    // after. It is an EXPECT since gtest's ASSERT macros need a function returning void.
    EXPECT_TRUE(runUntil([&] { return state_.has_value() && !*vm_->loading().value(); }));
    return vm_;
  }
  const records::SubjectVideosState* videos() {
    // Null before the first state and while another kind of state shows. The pointer leads into
    // state_, which the listener overwrites, so call this again after each action instead of
    // keeping the result.
    return state_ ? std::get_if<records::SubjectVideosState>(&*state_) : nullptr;
  }
  bool settled() {
    // The first load and further pages have separate flags; waiting for one alone could let a test
    // read the list while the other is still running.
    return runUntil([&] { return !*vm_->loading().value() && !*vm_->isLoadingMore().value(); });
  }

  std::shared_ptr<FakeRecords> repository_ = std::make_shared<FakeRecords>();
  std::shared_ptr<test::MemoryStore> store_ = std::make_shared<test::MemoryStore>();
  std::shared_ptr<RecordsViewmodel> vm_;
  std::optional<RecordsScreenState> state_;
  Subscription subscription_;
};

TEST_F(RecordsViewmodelTest, WhatShowsFollowsTheBabiesWithRecords) {
  open();
  EXPECT_TRUE(std::holds_alternative<records::EmptyState>(*state_)) << "no baby has records";
  EXPECT_EQ(vm_->headers().at("Authorization"), "Bearer tok");

  repository_->addVideos("a", 3);
  repository_->addVideos("b", 2);
  // The babies were added behind the view model's back, so the counts must be loaded again by
  // hand.
  runTask(vm_->loadVideoCounts());
  const auto* list = std::get_if<records::SubjectsListState>(&*state_);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->counts.size(), 2u);
  EXPECT_TRUE(repository_->pages.empty()) << "no videos load before a baby is chosen";

  vm_->selectSubject(list->counts[1]);
  ASSERT_TRUE(settled());
  ASSERT_NE(videos(), nullptr);
  EXPECT_EQ(videos()->subject.uuid, "b");
  EXPECT_EQ(videos()->videos.size(), 2u);
  EXPECT_TRUE(videos()->canGoBack);
  // Two videos do not fill a page of 20, so there is nothing further to ask for.
  EXPECT_FALSE(videos()->canLoadMore);
  vm_->changeSelected(videos()->videos[0]);
  vm_->selectSubject(std::nullopt);
  EXPECT_TRUE(std::holds_alternative<records::SubjectsListState>(*state_)) << "back returns to the list";
  vm_->selectSubject(std::get<records::SubjectsListState>(*state_).counts[1]);
  // Read without settled(): the test relies on selectSubject showing the new state before it
  // returns. The video ticked before going back must not be ticked now.
  EXPECT_TRUE(videos()->selectedVideos.empty()) << "the selection goes with the baby";
}

TEST_F(RecordsViewmodelTest, TheOnlyBabyShowsAtOnceAndPagesLoadAtTheEnd) {
  repository_->addVideos("a", 45);
  open();
  ASSERT_TRUE(settled());
  ASSERT_NE(videos(), nullptr);
  EXPECT_FALSE(videos()->canGoBack) << "back closes the dialog";
  EXPECT_EQ(videos()->videos.size(), 20u);
  EXPECT_TRUE(videos()->canLoadMore);
  // 20 loaded asks for page 1, 40 for page 2; then there is no more.
  for (auto [page, loaded] : {std::pair{1, 40u}, std::pair{2, 45u}}) {
    vm_->loadMore();
    ASSERT_TRUE(settled());
    EXPECT_EQ(repository_->pages.back(), (std::pair<std::string, int>{"a", page}));
    EXPECT_EQ(videos()->videos.size(), loaded);
  }
  // Page 2 brought 45 - 40 = 5 videos, and the list is complete.
  EXPECT_FALSE(videos()->canLoadMore);
  // Index 20 is the first video of page 1, so a page added twice, skipped or put in front would
  // show here.
  EXPECT_EQ(videos()->videos[20].objectUuid, "a-v20") << "pages follow each other in the backend's order";
}

TEST_F(RecordsViewmodelTest, AFailedPageKeepsWhatWasLoadedAndIsTriedAgain) {
  repository_->addVideos("a", 30);
  open();
  ASSERT_TRUE(settled());
  std::exception_ptr shown;
  auto errors = vm_->error().listen([&](const std::exception_ptr& e) { shown = e; });
  repository_->failPages = true;
  vm_->loadMore();
  // Also checks that a failed page ends its loading flag; if it stayed set, the retry below would
  // never be reached.
  ASSERT_TRUE(settled());
  EXPECT_NE(shown, nullptr);
  EXPECT_EQ(videos()->videos.size(), 20u);
  repository_->failPages = false;
  vm_->loadMore();
  ASSERT_TRUE(settled());
  EXPECT_EQ(videos()->videos.size(), 30u);
  // The retry asks for page 1 again. Had the failure moved the page on, videos 20 to 29 would have
  // been skipped.
  EXPECT_EQ(repository_->pages.back().second, 1);
}

TEST_F(RecordsViewmodelTest, DeletingSelectedVideosReloadsAndClearsTheSelection) {
  repository_->addVideos("a", 25);
  open();
  ASSERT_TRUE(settled());
  // A copy, because each tick can replace the state that videos() points into.
  const auto list = videos()->videos;
  for (int i : {4, 0, 7}) vm_->changeSelected(list[i]);
  vm_->changeSelected(list[0]);  // ticked twice: off again
  // Ticks 4, 0, 7 give that order; unticking 0 leaves 4, 7, and ticking it again puts it last: 4,
  // 7, 0.
  vm_->changeSelected(list[0]);
  const int countLoads = repository_->countLoads;
  runTask(vm_->deleteSelectedVideos());
  ASSERT_TRUE(settled());
  ASSERT_EQ(repository_->deleted.size(), 1u);
  EXPECT_EQ(repository_->deleted[0], (std::vector<std::string>{"a-v4", "a-v7", "a-v0"})) << "in selection order";
  EXPECT_GT(repository_->countLoads, countLoads);
  // Deleting shifts the later videos forward, so the list starts again at page 0 instead of going
  // on from where it was. Of the 22 left, 20 fit on that page, and a-v1 leads now that a-v0 is
  // gone.
  EXPECT_EQ(repository_->pages.back(), (std::pair<std::string, int>{"a", 0}));
  EXPECT_TRUE(videos()->selectedVideos.empty());
  EXPECT_EQ(videos()->videos.size(), 20u);
  EXPECT_EQ(videos()->videos[0].objectUuid, "a-v1");
}

TEST_F(RecordsViewmodelTest, SharingJoinsTheAddressesInSelectionOrder) {
  repository_->addVideos("a", 3);
  open();
  ASSERT_TRUE(settled());
  std::string shared;
  auto sharing = vm_->shareText().listen([&](const std::string& text) { shared = text; });
  vm_->changeSelected(videos()->videos[2]);
  vm_->changeSelected(videos()->videos[0]);
  vm_->shareSelectedVideos();
  // Video 2 was ticked first and so comes first, although it is last in the list.
  EXPECT_EQ(shared, "https://localhost/media/a-v2, https://localhost/media/a-v0");
}

TEST_F(RecordsViewmodelTest, OpensOnTheGivenBabyAndVideo) {
  repository_->addVideos("a", 2);
  repository_->addVideos("b", 2);
  // With two babies the list would normally show first; the given id skips it.
  open("b");
  ASSERT_TRUE(settled());
  ASSERT_NE(videos(), nullptr);
  EXPECT_EQ(videos()->subject.uuid, "b");
  std::vector<std::string> opened;
  auto opening = vm_->videoToOpen().listen([&](const std::string& url) { opened.push_back(url); });
  runTask(vm_->loadVideo("b", "b-v1"));
  EXPECT_EQ(opened, (std::vector<std::string>{"https://localhost/media/b-v1"}));
  std::exception_ptr shown;
  auto errors = vm_->error().listen([&](const std::exception_ptr& e) { shown = e; });
  runTask(vm_->loadVideo("b", "gone"));
  EXPECT_NE(shown, nullptr);
  // The missing video is reported as an error only, and no second address is sent out to be
  // opened.
  EXPECT_EQ(opened.size(), 1u);
}

// Two babies are needed here: a single one would show at once anyway and hide whether the unknown
// id was dropped.
TEST_F(RecordsViewmodelTest, AnUnknownInitialBabyIsDropped) {
  repository_->addVideos("a", 2);
  repository_->addVideos("b", 2);
  open("zzz");
  EXPECT_TRUE(std::holds_alternative<records::SubjectsListState>(*state_));
}

}  // namespace
}  // namespace quilo
