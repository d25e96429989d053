// The engine interface's transceiver over one of webrtcbin's, with the send branch that feeds
// it when it sends.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "plugins/webrtc/gst/gst_ptr.h"
#include "plugins/webrtc/gst/media_kind.h"
#include "plugins/webrtc/gst/send_branch.h"

namespace quilo_webrtc {

struct Transceiver : api::RtpTransceiver {
  explicit Transceiver(GstWebRTCRTPTransceiver* transceiver);

  GObjectPtr<GstWebRTCRTPTransceiver> gst;
  std::optional<MediaKind> kind;  // none until a media line or a track says
  std::shared_ptr<SendBranch> branch;

  std::optional<std::string> mid() const override;
  api::SenderPtr sender() const override { return branch ? std::make_shared<Sender>(branch) : nullptr; }
  api::TransceiverDirection direction() const override;
  void setDirection(api::TransceiverDirection direction, api::DoneCallback done) override;
  // The index of its media line, or -1 before negotiation.
  int mline() const;
  // The DTLS transport its sender uses, if any yet.
  GObjectPtr<GstWebRTCDTLSTransport> dtlsTransport() const;
};

}  // namespace quilo_webrtc
