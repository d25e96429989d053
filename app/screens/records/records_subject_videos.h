// One baby's recorded videos in a grid of cells (a black square with a play picture and a tick
// box, the recording's date and time under it). Scrolling to the end asks for the next page.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <vector>

#include "screens/records/records_viewmodel.h"

namespace quilo {

class RecordsVideoCell;

class RecordsSubjectVideos : public Gtk::Box {
 public:
  struct Actions {
    std::function<void(const Content&)> play;
    std::function<void(const Content&)> toggle;
    std::function<void()> loadMore;
  };
  RecordsSubjectVideos(const records::SubjectVideosState& state, Actions actions);
  ~RecordsSubjectVideos() override;

  // Keeps the cells already shown (and the scroll position) when the list only grew.
  void update(const records::SubjectVideosState& state);
  const ApiSubject& subject() const { return state_.subject; }

 private:
  void rebuild();
  void layoutCells();
  void loadMoreAtEnd();

  records::SubjectVideosState state_;
  Actions actions_;
  int columns_ = 0;
  std::vector<std::unique_ptr<RecordsVideoCell>> cells_;
  Gtk::Separator divider_;
  Gtk::Overlay stage_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Grid grid_;
  Gtk::Spinner loadingMore_;
};

}  // namespace quilo
