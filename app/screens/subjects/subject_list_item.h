// One baby on the babies page: picture, name and child unit, whether a child unit films it, and
// its edit, delete and (in the picker) selection controls.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>

#include "usecase/state_use_cases.h"
#include "widget/icon_button.h"
#include "widget/network_image.h"
#include "widget/svg_image.h"

namespace quilo {

class SubjectListItem : public Gtk::EventBox {
 public:
  struct Options {
    bool canDelete = false;
    bool selectionMode = false;
    bool selected = false;
    // Loads the custom photo; none leaves the drawn picture.
    NetworkImage::Source photo;
    std::function<void()> onEdit;
    std::function<void()> onDelete;
    std::function<void()> onToggle;
  };
  SubjectListItem(const SubjectWithState& subject, Options options);

  const std::string& subjectId() const { return subjectId_; }
  void setSelected(bool selected);
  bool isSelected() const { return selected_; }

 private:
  void buildTexts(const SubjectWithState& subject);
  void buildSelection(const std::string& name, int gap);

  std::string subjectId_;
  bool selected_;
  bool updating_ = false;
  std::function<void()> onToggle_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 0};
  NetworkImage picture_;
  Gtk::Box texts_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Label name_;
  Gtk::Label device_;
  SvgImage state_;
  IconButton edit_;
  std::unique_ptr<IconButton> delete_;
  std::unique_ptr<Gtk::CheckButton> check_;
  std::unique_ptr<SvgImage> checkImage_;
};

}  // namespace quilo
