#include "plugins/webrtc/gst/warm_up.h"

#include <gst/gst.h>
#include <openssl/crypto.h>

#include <mutex>
#include <thread>

#include "plugins/webrtc/gst/gst_ptr.h"

namespace quilo_webrtc {

namespace {

// Only elements that touch no device and start no helper process: creating the first DTLS
// element makes the process's 2048-bit RSA certificate (0.5-1 s here), the rest load their plugins.
constexpr const char* kElements[] = {"dtlsdec",     "webrtcbin", "nicesrc",      "srtpdec",    "rtpbin",
                                     "rtpvp8depay", "vp8dec",    "rtph264depay", "avdec_h264", "rtpopusdepay",
                                     "opusdec",     "vp8enc",    "opusenc"};

struct WarmUpThread {
  std::thread thread;
  ~WarmUpThread() {
    if (thread.joinable()) thread.join();
  }
};

}  // namespace

void warmUpInBackground() {
  // OpenSSL cleans up at exit once some caller asks it to. Asked first by the thread, its
  // clean-up would run before the join below and pull OpenSSL from under the key generation of
  // a program that quits early: a process that warms up leaves OpenSSL to the system at exit.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  static WarmUpThread warmUp;
  static std::once_flag once;
  std::call_once(once, [] {
    warmUp.thread = std::thread([] {
      for (const char* name : kElements) takeFloating(gst_element_factory_make(name, nullptr));  // made and dropped
    });
  });
}

}  // namespace quilo_webrtc
