// Account-level change events and alerts. They arrive only as push messages, which this
// platform does not receive: the channel exists so screens listen the same way everywhere,
// and it never emits here.
#pragma once

#include <string>
#include <variant>

#include "base/observable.h"

namespace quilo {

namespace fcm {
struct SubjectChanged {
  bool operator==(const SubjectChanged&) const = default;
};
struct GroupChanged {
  bool operator==(const GroupChanged&) const = default;
};
struct CameraChanged {
  bool operator==(const CameraChanged&) const = default;
};
struct VideoUploaded {
  std::string subjectId;
  bool operator==(const VideoUploaded&) const = default;
};
}  // namespace fcm

using FcmMessage = std::variant<fcm::SubjectChanged, fcm::GroupChanged, fcm::CameraChanged, fcm::VideoUploaded>;

class NotificationsService {
 public:
  // Attaches to the platform's push source, which delivers nothing here: no token is
  // requested, nothing is sent or stored.
  void start();
  bool started() const { return started_; }

  const EventChannel<FcmMessage>& fcmMessage() const { return fcmMessage_; }

 private:
  EventChannel<FcmMessage> fcmMessage_;
  bool started_ = false;
};

}  // namespace quilo
