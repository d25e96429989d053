/*
 * Turns a records state into a scrolling grid of cells and sends clicks back through callbacks.
 * update() takes each new state, adds or rebuilds cells, then sets ticks and the spinner from it,
 * so what is selected is decided outside the widget. The number of columns comes from the
 * scroller's allocation; until the first one arrives the cells exist but are not in the grid.
 */
#include "screens/records/records_subject_videos.h"

#include <algorithm>

#include "extensions/string_extensions.h"
#include "localization/localizations.h"
#include "widget/svg_image.h"

namespace quilo {

namespace {
constexpr std::string_view kPlay = "assets/images/ic_records_play.svg";
constexpr std::string_view kSelected = "assets/images/ic_records_selected.svg";
constexpr std::string_view kUnselected = "assets/images/ic_records_unselected.svg";
constexpr int kColumnWidth = 136;
constexpr double kCellAspect = 0.69;  // width / height
constexpr int kSpacing = 12;

// The uuid alone identifies a video, both when cells are matched with a new list and when ticks
// are looked up.
bool sameVideo(const Content& a, const Content& b) { return a.objectUuid == b.objectUuid; }
}  // namespace

// A video: the square opens it, the tick box in its corner selects it.
class RecordsVideoCell {
 public:
  RecordsVideoCell(const Content& video, bool selected, const RecordsSubjectVideos::Actions& actions)
      : video_(video), tickIcon_(selected ? kSelected : kUnselected, 24, 24), playIcon_(kPlay, 40, 40) {
    const auto& texts = currentLocalizations();
    const auto locale = texts.localeName();
    const auto date = video.createdAt ? formatDate(*video.createdAt, locale).value_or("") : "";
    const auto time = video.createdAt ? formatTime(*video.createdAt, locale).value_or("") : "";
    square_.get_style_context()->add_class("records-video-square");
    square_.set_relief(Gtk::RELIEF_NONE);
    square_.add(playIcon_);
    square_.get_accessible()->set_name(std::string(texts.records_play_video()) + " " + date + " " + time);
    square_.signal_clicked().connect([play = actions.play, video] { play(video); });
    tick_.get_style_context()->add_class("records-video-tick");
    tick_.set_relief(Gtk::RELIEF_NONE);
    tick_.add(tickIcon_);
    // Set before the toggled handler is connected, so building a ticked cell does not report a
    // toggle.
    tick_.set_active(selected);
    tick_.get_accessible()->set_name(std::string(texts.records_select_video()) + " " + date + " " + time);
    tick_.set_halign(Gtk::ALIGN_END);
    tick_.set_valign(Gtk::ALIGN_START);
    tick_.signal_toggled().connect([this, toggle = actions.toggle] {
      if (!quiet_) toggle(video_);
    });
    stage_.add(square_);
    stage_.add_overlay(tick_);
    date_.set_text(date);
    date_.get_style_context()->add_class("bold");
    date_.get_style_context()->add_class("text-15");
    date_.set_ellipsize(Pango::ELLIPSIZE_END);
    time_.set_text(time);
    time_.get_style_context()->add_class("text-14");
    box_.pack_start(stage_, Gtk::PACK_SHRINK);
    box_.pack_start(date_, Gtk::PACK_SHRINK);
    box_.pack_start(time_, Gtk::PACK_SHRINK);
    box_.show_all();
  }

  // GTK emits toggled inside set_active, so quiet_ has to be up only for that call. A click flips
  // the button at once, while the icon follows when the new state comes back through update().
  void setSelected(bool selected) {
    tickIcon_.setAsset(selected ? kSelected : kUnselected);
    quiet_ = true;  // the view-model already knows
    tick_.set_active(selected);
    quiet_ = false;
  }
  void setSize(int width) {
    stage_.set_size_request(width, width);
    box_.set_size_request(width, static_cast<int>(width / kCellAspect));
  }
  const Content& video() const { return video_; }
  Gtk::Widget& widget() { return box_; }

 private:
  Content video_;
  bool quiet_ = false;
  Gtk::Box box_{Gtk::ORIENTATION_VERTICAL, 4};
  Gtk::Overlay stage_;
  Gtk::Button square_;
  SvgImage tickIcon_;
  SvgImage playIcon_;
  Gtk::ToggleButton tick_;
  Gtk::Label date_;
  Gtk::Label time_;
};

RecordsSubjectVideos::RecordsSubjectVideos(const records::SubjectVideosState& state, Actions actions)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), state_(state), actions_(std::move(actions)) {
  pack_start(divider_, Gtk::PACK_SHRINK);
  grid_.set_column_spacing(kSpacing);
  grid_.set_row_spacing(kSpacing);
  grid_.set_margin_top(24);
  grid_.set_margin_bottom(24);
  scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller_.add(grid_);
  scroller_.get_vadjustment()->signal_value_changed().connect([this] { loadMoreAtEnd(); });
  scroller_.signal_size_allocate().connect([this](Gtk::Allocation& allocation) {
    const int columns = std::max(1, allocation.get_width() / kColumnWidth);
    if (columns != columns_) {
      columns_ = columns;
      // Resizing cells during an allocation would queue another one from inside it, so the layout
      // waits for idle. The slot made by mem_fun is dropped if this widget dies first; a lambda
      // holding this would not be.
      Glib::signal_idle().connect_once(sigc::mem_fun(*this, &RecordsSubjectVideos::layoutCells));
    }
  });
  stage_.add(scroller_);
  loadingMore_.set_size_request(24, 24);
  loadingMore_.get_style_context()->add_class("white-spinner");
  loadingMore_.set_halign(Gtk::ALIGN_CENTER);
  loadingMore_.set_valign(Gtk::ALIGN_END);
  loadingMore_.set_margin_bottom(16);
  loadingMore_.set_no_show_all(true);
  stage_.add_overlay(loadingMore_);
  pack_start(stage_, Gtk::PACK_EXPAND_WIDGET);
  show_all();
  rebuild();
  update(state);
}

RecordsSubjectVideos::~RecordsSubjectVideos() {
  // The cells own their widgets and grid_ is destroyed before cells_, so the widgets are taken out
  // while both exist.
  for (auto& cell : cells_) grid_.remove(cell->widget());
}

void RecordsSubjectVideos::update(const records::SubjectVideosState& state) {
  // True when the shown cells are a prefix of the new list, an equal list included: a, b followed
  // by a, b, c only adds c, while b, c rebuilds. The size test must come first, as std::equal
  // would read past the end of a shorter list.
  const bool grew = state.videos.size() >= cells_.size() &&
                    std::equal(cells_.begin(), cells_.end(), state.videos.begin(),
                               [](const auto& cell, const Content& video) { return sameVideo(cell->video(), video); });
  state_ = state;
  if (!grew) {
    rebuild();
  } else {
    for (std::size_t i = cells_.size(); i < state_.videos.size(); ++i) {
      cells_.push_back(std::make_unique<RecordsVideoCell>(state_.videos[i], false, actions_));
    }
    layoutCells();
  }
  for (auto& cell : cells_) {
    const auto& selected = state_.selectedVideos;
    cell->setSelected(std::any_of(selected.begin(), selected.end(),
                                  [&](const Content& video) { return sameVideo(video, cell->video()); }));
  }
  loadingMore_.set_visible(state_.isLoadingMore);
  if (state_.isLoadingMore)
    loadingMore_.start();
  else
    loadingMore_.stop();
}

void RecordsSubjectVideos::rebuild() {
  for (auto& cell : cells_) grid_.remove(cell->widget());
  cells_.clear();
  for (const auto& video : state_.videos) cells_.push_back(std::make_unique<RecordsVideoCell>(video, false, actions_));
  layoutCells();
}

void RecordsSubjectVideos::layoutCells() {
  if (columns_ == 0) return;  // placed once the grid's width is known
  // At 600 wide there are 600 / 136 = 4 columns and this gives (600 - 3 * 12) / 4 - 1 = 140, so a
  // row needs 4 * 140 + 36 = 596 and fits.
  const int width = (scroller_.get_allocated_width() - (columns_ - 1) * kSpacing) / columns_ - 1;
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    auto& widget = cells_[i]->widget();
    // attach needs a widget without a parent, and a cell placed earlier may belong in another
    // column now.
    if (widget.get_parent()) grid_.remove(widget);
    cells_[i]->setSize(std::max(width, 40));
    grid_.attach(widget, static_cast<int>(i % columns_), static_cast<int>(i / columns_));
  }
}

void RecordsSubjectVideos::loadMoreAtEnd() {
  auto adjustment = scroller_.get_vadjustment();
  // One pixel of slack for fractional positions: with an upper bound of 1000 and a page of 400, a
  // value of 599 already counts as the end.
  const bool atEnd = adjustment->get_value() + adjustment->get_page_size() >= adjustment->get_upper() - 1;
  // isLoadingMore keeps the many scroll events near the end from asking again while a page is on
  // its way.
  if (atEnd && state_.canLoadMore && !state_.isLoadingMore && actions_.loadMore) actions_.loadMore();
}

}  // namespace quilo
