/*
 * Builds all cards once, in the constructor, from the given counts; a changed list needs a new
 * widget. makeCard() returns a widget managed by GTK, so the grid owns it once it is attached. A
 * click goes out through one callback with the card's own copy of its count, and custom pictures
 * are fetched through the shared image loader.
 */
#include "screens/records/records_subjects_list.h"

#include "extensions/int_extensions.h"
#include "extensions/string_extensions.h"
#include "localization/localizations.h"
#include "model/subject/avatar_type.h"
#include "network/image_loader.h"
#include "screens/monitoring/monitoring_icons.h"
#include "widget/network_image.h"
#include "widget/svg_image.h"

namespace quilo {

namespace {
constexpr std::string_view kArrow = "assets/images/ic_arrow_right.svg";
constexpr int kPictureSize = 30;
constexpr int kCellHeight = 52;  // cells are six times as wide as high
}  // namespace

RecordsSubjectsList::RecordsSubjectsList(const std::vector<SubjectVideoCount>& counts, const Headers& headers,
                                         std::shared_ptr<ImageLoader> images,
                                         std::function<void(const SubjectVideoCount&)> onSelect)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), onSelect_(std::move(onSelect)) {
  pack_start(divider_, Gtk::PACK_SHRINK);
  // Chosen once, so a later change of the window's width does not refold the grid. With 2 columns,
  // index 3 goes to column 1 of row 1.
  const int columns = isSmallWidth() ? 1 : 2;
  grid_.set_column_homogeneous(true);
  grid_.set_column_spacing(16);
  grid_.set_row_spacing(16);
  grid_.set_margin_top(24);
  grid_.set_margin_bottom(24);
  for (std::size_t i = 0; i < counts.size(); ++i) {
    grid_.attach(makeCard(counts[i], headers, images), static_cast<int>(i % columns), static_cast<int>(i / columns));
  }
  scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller_.add(grid_);
  pack_start(scroller_, Gtk::PACK_EXPAND_WIDGET);
  show_all();
}

Gtk::Widget& RecordsSubjectsList::makeCard(const SubjectVideoCount& count, const Headers& headers,
                                           const std::shared_ptr<ImageLoader>& images) {
  const auto& texts = currentLocalizations();
  const auto& subject = count.subjectResponseDto;
  const auto type = avatar_type::fromRawValue(subject.avatarType);
  auto* card = Gtk::manage(new Gtk::Button());
  card->get_style_context()->add_class("records-subject-card");
  card->set_relief(Gtk::RELIEF_NONE);
  card->set_size_request(-1, kCellHeight);
  card->get_accessible()->set_name(subject.name);
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
  auto* picture = Gtk::manage(new NetworkImage(monitoring_icons::avatar(type), kPictureSize, true));
  // The picture from monitoring_icons stays for other avatar types and when there is no loader.
  if (type == AvatarType::customizable && images) {
    // Everything is captured by value, since the load may run after the references given to this
    // method are gone; the copy of images also keeps the loader alive.
    picture->load([images, url = getCustomAvatarUrl(subject.uuid), headers] { return images->load(url, headers); });
  }
  row->pack_start(*picture, Gtk::PACK_SHRINK);
  auto* name = Gtk::manage(new Gtk::Label(subject.name));
  name->get_style_context()->add_class("bold");
  name->get_style_context()->add_class("text-14");
  name->set_ellipsize(Pango::ELLIPSIZE_END);
  name->set_xalign(0.0f);
  // The name takes the spare width and is shortened when space runs out, so the count and the
  // arrow keep their size.
  row->pack_start(*name, Gtk::PACK_EXPAND_WIDGET);
  auto* videos = Gtk::manage(
      new Gtk::Label(formatStringWithOneArgument(std::string(texts.videos_count()), std::to_string(count.videoCount))));
  videos->get_style_context()->add_class("text-14");
  row->pack_start(*videos, Gtk::PACK_SHRINK);
  auto* arrow = Gtk::manage(new SvgImage(kArrow, 20, 20));
  arrow->setTint(Gdk::RGBA("#FFFFFF"));
  row->pack_start(*arrow, Gtk::PACK_SHRINK);
  card->add(*row);
  // onSelect_ must hold a function: calling an empty one throws.
  card->signal_clicked().connect([this, count] { onSelect_(count); });
  return *card;
}

}  // namespace quilo
