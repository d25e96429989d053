// The helpdesk: a scripted assistant conversation (nothing of it is sent anywhere) and a
// feedback form that posts the message, an optional image and the app log.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_localizations.h"
#include "base/base_view_model.h"
#include "base/observable.h"
#include "base/result.h"
#include "base/task.h"
#include "helper/image_picker.h"
#include "screens/settings/helpdesk/chatbot_message.h"

namespace quilo {

class SendFeedbackUseCase;
class UserRepository;

class HelpdeskViewModel : public BaseViewModel, public std::enable_shared_from_this<HelpdeskViewModel> {
 public:
  using ImagePicker = std::function<Task<std::optional<PickedImage>>(ImageSource)>;
  struct Dependencies {
    std::shared_ptr<UserRepository> user;
    std::shared_ptr<SendFeedbackUseCase> sendFeedback;
    ImagePicker pickImage;
    static Dependencies fromRegistry();
  };
  static std::shared_ptr<HelpdeskViewModel> create(Dependencies dependencies = Dependencies::fromRegistry());

  const Observable<std::vector<ChatbotMessage>>& messages() const { return messages_; }
  // Unknown (no value) until the user is loaded.
  const Observable<bool>& hasEmail() const { return hasEmail_; }
  const Observable<std::string>& email() const { return email_; }
  const Observable<std::string>& message() const { return message_; }
  const Observable<std::optional<std::string>>& imagePath() const { return imagePath_; }
  const EventChannel<Unit>& success() const { return success_; }

  // Greets and offers the topics; only while the first load has not succeeded.
  Task<void> load(const AppLocalizations& texts);
  // A tapped line: an option answers its topic, other lines do nothing.
  void answerClicked(const ChatbotMessage& tapped);
  void confirmationClicked(bool helpful);

  void messageChanged(std::string text) { message_.set(std::move(text)); }
  void emailChanged(std::string text) { email_.set(std::move(text)); }
  Task<void> pickImage(ImageSource source);
  void deleteImage();
  // Pushes the first failing rule into the error channel.
  bool validate();
  Task<void> sendFeedback();
  void dispose() override;

 private:
  explicit HelpdeskViewModel(Dependencies dependencies) : deps_(std::move(dependencies)) {}
  void append(std::vector<ChatbotMessage> lines);

  Dependencies deps_;
  const AppLocalizations* texts_ = nullptr;
  bool firstLoad_ = true;
  std::vector<ChatbotMessage> offer_;  // the topic prompt and the topics, repeated after each answer
  Observable<std::vector<ChatbotMessage>> messages_{std::vector<ChatbotMessage>{}};
  Observable<bool> hasEmail_;
  Observable<std::string> email_{std::string()};
  Observable<std::string> message_{std::string()};
  Observable<std::optional<std::string>> imagePath_{std::optional<std::string>()};
  std::optional<std::string> imageBytes_;
  EventChannel<Unit> success_;
};

}  // namespace quilo
