// The records dialog's list of babies with records: a card per baby with its picture, its name
// and its number of videos; a click on a card shows that baby's videos.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <vector>

#include "model/subject/subject_video_count.h"
#include "network/http_client.h"

namespace quilo {

class ImageLoader;

class RecordsSubjectsList : public Gtk::Box {
 public:
  RecordsSubjectsList(const std::vector<SubjectVideoCount>& counts, const Headers& headers,
                      std::shared_ptr<ImageLoader> images, std::function<void(const SubjectVideoCount&)> onSelect);

 private:
  Gtk::Widget& makeCard(const SubjectVideoCount& count, const Headers& headers,
                        const std::shared_ptr<ImageLoader>& images);

  std::function<void(const SubjectVideoCount&)> onSelect_;
  Gtk::Separator divider_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Grid grid_;
};

}  // namespace quilo
