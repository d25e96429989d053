// The helpdesk's feedback form: the reply address (only for accounts without one), the message
// growing with its text, the picked image's preview, the attachment and the send button.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>

#include "app_localizations.h"
#include "base/auto_cancel_subscription_mixin.h"
#include "widget/controls.h"
#include "widget/icon_button.h"

namespace quilo {

class HelpdeskViewModel;

class FeedbackForm : public Gtk::Box, AutoCancelSubscriptionStateMixin {
 public:
  FeedbackForm(const AppLocalizations& texts, std::shared_ptr<HelpdeskViewModel> viewModel);
  ~FeedbackForm() override;

 private:
  void buildMessageField(const AppLocalizations& texts);
  void showImage(const std::optional<std::string>& path);

  std::shared_ptr<HelpdeskViewModel> viewModel_;
  RichTextField email_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 12};
  Gtk::Box field_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Overlay preview_;
  Gtk::Image previewImage_;
  IconButton removeImage_;
  Gtk::ScrolledWindow messageScroller_;
  Gtk::Overlay messageOverlay_;
  Gtk::TextView message_;
  Gtk::Label hint_;
  IconButton attach_;
  IconButton send_;
};

}  // namespace quilo
