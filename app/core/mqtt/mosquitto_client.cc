/*
 * Runs one MQTT connection over TLS from main loop sources and turns libmosquitto's callbacks into
 * the owner's events. The phase moves from idle through TCP connecting and TLS handshaking to a
 * session, and falls back to idle through failAttempt before a session or endSession after one.
 * The socket watch feeds the library's read and write steps, whose errors go through
 * afterLoopCall, and updateWatch then fits the watch to the new phase. Subscribe, unsubscribe and
 * publish need a session and note the message id, by which the acknowledgement finds its topic
 * again.
 */
#include "core/mqtt/mosquitto_client.h"

#include <arpa/inet.h>
#include <glib-unix.h>
#include <mosquitto.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "base/c_callback_guard.h"
#include "model/exceptions.h"

namespace quilo {

namespace {
constexpr int kMaxPacketsPerCall = 64;

// One slot number for the whole process, reserved on first use. OpenSSL's callbacks get no user
// pointer, so they find their client through this slot of the TLS context.
int contextIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

bool isIpAddress(const std::string& host) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// MOSQ_ERR_ERRNO means that the cause is in errno, so call this before another library call can
// overwrite it.
std::string errorText(int rc) {
  if (rc == MOSQ_ERR_ERRNO) return std::strerror(errno);
  return mosquitto_strerror(rc);
}
}  // namespace

std::shared_ptr<MosquittoClient> MosquittoClient::create(MosquittoClientConfig config, Events events) {
  // The shared pointer owns the client before setUp runs, so when setUp throws, the destructor
  // releases the handles made so far.
  std::shared_ptr<MosquittoClient> client(new MosquittoClient(std::move(config), std::move(events)));
  client->setUp();
  return client;
}

MosquittoClient::MosquittoClient(MosquittoClientConfig config, Events events)
    : config_(std::move(config)), events_(std::move(events)) {}

MosquittoClient::~MosquittoClient() {
  // The sources carry a raw pointer to this client, so they go before anything their callbacks
  // would use. Both handles below may still be null if setUp failed midway.
  stopTimersAndWatch();
  if (mosq_) mosquitto_destroy(mosq_);
  if (sslCtx_) SSL_CTX_free(sslCtx_);
}

void MosquittoClient::setUp() {
  static std::once_flag libraryInit;
  std::call_once(libraryInit, [] { mosquitto_lib_init(); });

  // True asks for a clean session: the broker keeps no subscriptions after a disconnect, so the
  // owner has to subscribe again in each new session. The last argument comes back as self in the
  // callbacks.
  mosq_ = mosquitto_new(config_.clientId.c_str(), true, this);
  if (!mosq_) throw std::runtime_error(std::string("Cannot create the MQTT client: ") + std::strerror(errno));
  mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  if (int rc = mosquitto_username_pw_set(mosq_, config_.user.c_str(), config_.password.c_str())) {
    throw std::runtime_error("Cannot set the MQTT credentials: " + errorText(rc));
  }

  sslCtx_ = SSL_CTX_new(TLS_client_method());
  if (!sslCtx_) throw std::runtime_error("Cannot create the TLS context");
  SSL_CTX_set_min_proto_version(sslCtx_, TLS1_2_VERSION);
  SSL_CTX_set_default_verify_paths(sslCtx_);
  if (!config_.extraCaFile.empty() &&
      SSL_CTX_load_verify_locations(sslCtx_, config_.extraCaFile.c_str(), nullptr) != 1) {
    throw std::runtime_error("Cannot read the CA file " + config_.extraCaFile);
  }
  // The context keeps ownership of param, and connections made from the context inherit it. An IP
  // address is matched against the certificate's address entries and a name against its DNS names,
  // hence the two calls; length 0 lets OpenSSL measure the string.
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(sslCtx_);
  if (isIpAddress(config_.host)) {
    X509_VERIFY_PARAM_set1_ip_asc(param, config_.host.c_str());
  } else {
    X509_VERIFY_PARAM_set1_host(param, config_.host.c_str(), 0);
  }
  SSL_CTX_set_verify(sslCtx_, SSL_VERIFY_PEER, &MosquittoClient::onVerify);
  // Lets onVerify and onTlsInfo get from a connection back to this client.
  SSL_CTX_set_ex_data(sslCtx_, contextIndex(), this);
  SSL_CTX_set_info_callback(sslCtx_, &MosquittoClient::onTlsInfo);
  // Our context as it is (libmosquitto would otherwise want its own CA settings); it takes
  // its own reference, ours is released in the destructor.
  mosquitto_int_option(mosq_, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
  if (int rc = mosquitto_void_option(mosq_, MOSQ_OPT_SSL_CTX, sslCtx_)) {
    throw std::runtime_error("Cannot set the TLS context: " + errorText(rc));
  }

  mosquitto_connect_callback_set(mosq_, &MosquittoClient::onConnect);
  mosquitto_disconnect_callback_set(mosq_, &MosquittoClient::onDisconnect);
  mosquitto_subscribe_callback_set(mosq_, &MosquittoClient::onSubscribe);
  mosquitto_unsubscribe_callback_set(mosq_, &MosquittoClient::onUnsubscribe);
  mosquitto_message_callback_set(mosq_, &MosquittoClient::onMessage);
  mosquitto_publish_callback_set(mosq_, &MosquittoClient::onPublish);
  mosquitto_log_callback_set(mosq_, &MosquittoClient::onLog);
}

void MosquittoClient::connect() {
  if (status_ == MqttConnectionState::connecting || status_ == MqttConnectionState::connected) return;
  badCertificateReported_ = false;
  disconnectRequested_ = false;
  // The TLS object of the last connection does not outlive it, so the pointer must not be carried
  // into the new attempt.
  ssl_ = nullptr;
  errno = 0;
  const int rc = hostSet_
                     ? mosquitto_reconnect_async(mosq_)
                     : mosquitto_connect_async(mosq_, config_.host.c_str(), config_.port, config_.keepAliveSeconds);
  // MOSQ_ERR_INVAL means the arguments were refused and no host was stored. After other failures,
  // such as a failed name lookup, the host is known and the next call can use reconnect.
  if (rc != MOSQ_ERR_INVAL) hostSet_ = true;
  if (rc != MOSQ_ERR_SUCCESS) {
    // Read the text first, as removing the timers may change errno.
    const std::string reason = errorText(rc);
    phase_ = Phase::idle;
    status_ = MqttConnectionState::disconnected;
    stopTimersAndWatch();
    throw std::runtime_error(reason);
  }
  status_ = MqttConnectionState::connecting;
  phase_ = Phase::tcpConnecting;
  startAttemptTimers();
  // Must come after phase_ is set, since updateWatch chooses the socket and its conditions from
  // the phase.
  updateWatch();
}

void MosquittoClient::disconnect() {
  // An event handler may drop the owner's last reference while this method is still running.
  auto keep = shared_from_this();
  // Remembered because mosquitto_disconnect may run onDisconnect at once, which already sets the
  // phase to idle. The endSession or failAttempt call below then returns without a second event.
  const Phase was = phase_;
  disconnectRequested_ = true;
  disconnectedEmitted_ = false;
  if (was != Phase::idle) status_ = MqttConnectionState::disconnecting;
  // Sends DISCONNECT at once when possible; libmosquitto may report the end synchronously.
  mosquitto_disconnect(mosq_);
  if (was == Phase::session) {
    endSession(true);
  } else if (was != Phase::idle) {
    failAttempt("Disconnected while connecting");
  }
  phase_ = Phase::idle;
  status_ = MqttConnectionState::disconnected;
  stopTimersAndWatch();
  // Reached without an event when no session existed. From a session endSession has already
  // reported the end; from a running attempt the owner gets connectFailed and then
  // disconnected(true); from idle it gets just disconnected(true).
  if (!disconnectedEmitted_ && events_.disconnected) {
    disconnectedEmitted_ = true;
    events_.disconnected(true);
  }
}

bool MosquittoClient::requireSession() const {
  if (phase_ != Phase::session) throw MqttDisconnectedException("Mqtt client is not connected");
  return true;
}

void MosquittoClient::subscribe(const std::string& topic, int qos) {
  requireSession();
  int mid = 0;
  int rc = mosquitto_subscribe(mosq_, &mid, topic.c_str(), qos);
  if (rc == MOSQ_ERR_NO_CONN) throw MqttDisconnectedException("Mqtt client is not connected");
  if (rc != MOSQ_ERR_SUCCESS) throw std::runtime_error("Subscribe failed: " + errorText(rc));
  // The acknowledgement is read later from the same loop, so the id is stored in time for
  // onSubscribe.
  pendingSubscribe_[mid] = topic;
  // The library may have queued part of the packet, in which case the watch has to wait for
  // writability as well.
  updateWatch();
}

void MosquittoClient::unsubscribe(const std::string& topic) {
  requireSession();
  int mid = 0;
  int rc = mosquitto_unsubscribe(mosq_, &mid, topic.c_str());
  if (rc == MOSQ_ERR_NO_CONN) throw MqttDisconnectedException("Mqtt client is not connected");
  if (rc != MOSQ_ERR_SUCCESS) throw std::runtime_error("Unsubscribe failed: " + errorText(rc));
  pendingUnsubscribe_[mid] = topic;
  updateWatch();
}

void MosquittoClient::publish(const std::string& topic, std::string_view bytes, int qos) {
  requireSession();
  int mid = 0;
  // The final false means not retained: the broker does not keep the message for later
  // subscribers.
  int rc = mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(bytes.size()), bytes.data(), qos, false);
  if (rc == MOSQ_ERR_NO_CONN) throw MqttDisconnectedException("Mqtt client is not connected");
  if (rc != MOSQ_ERR_SUCCESS) throw std::runtime_error("Publish failed: " + errorText(rc));
  pendingPublish_[mid] = topic;
  updateWatch();
}

void MosquittoClient::startAttemptTimers() {
  // One timer covers TCP, TLS and the broker's answer together: with the default 2000 ms, a TCP
  // connect of 1500 ms leaves 500 ms for the rest.
  connectTimer_ = SourceId(
      g_timeout_add(static_cast<guint>(config_.connectTimeout.count()), &MosquittoClient::onConnectTimeout, this));
  if (!miscTimer_.active()) miscTimer_ = SourceId(g_timeout_add(1000, &MosquittoClient::onMiscTimer, this));
}

void MosquittoClient::stopTimersAndWatch() {
  connectTimer_.remove();
  miscTimer_.remove();
  ioWatch_.remove();
  // Forgets the old descriptor, as the system may give the next socket the same number.
  watchedFd_ = -1;
  watchedCondition_ = 0;
}

void MosquittoClient::updateWatch() {
  // Without a connection the descriptor is -1, which removes the watch below and installs none.
  const int fd = phase_ == Phase::idle ? -1 : mosquitto_socket(mosq_);
  unsigned condition = G_IO_IN | G_IO_HUP | G_IO_ERR;
  // While TCP connects, writability tells that it is done. During the TLS handshake only reads
  // move it on (the queued CONNECT cannot leave before), so writability is not watched then.
  if (phase_ == Phase::tcpConnecting || (phase_ == Phase::session && mosquitto_want_write(mosq_))) {
    condition |= G_IO_OUT;
  }
  // A GLib watch is replaced rather than altered when its conditions change. If a session starts
  // to have queued output, G_IO_OUT is added, the comparison fails and a new watch is made; when
  // nothing changed, the running one stays.
  if (fd == watchedFd_ && condition == watchedCondition_ && ioWatch_.active() == (fd >= 0)) return;
  ioWatch_.remove();
  watchedFd_ = fd;
  watchedCondition_ = condition;
  if (fd >= 0)
    ioWatch_ = SourceId(g_unix_fd_add(fd, static_cast<GIOCondition>(condition), &MosquittoClient::onSocket, this));
}

gboolean MosquittoClient::onSocket(gint fd, GIOCondition, gpointer self) {
  return guardCallback("MQTT socket watch", G_SOURCE_CONTINUE, [&]() -> gboolean {
    auto* me = static_cast<MosquittoClient*>(self);
    auto keep = me->shared_from_this();  // an event handler may drop the last owner
    if (me->phase_ == Phase::tcpConnecting) {
      // Writability alone does not mean success. SO_ERROR holds the result of the non-blocking
      // connect: 0 when it succeeded, otherwise an errno value such as ECONNREFUSED.
      int error = 0;
      socklen_t length = sizeof error;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
      if (error != 0) {
        me->failAttempt(std::strerror(error));
        return G_SOURCE_CONTINUE;  // the watch was removed
      }
      me->phase_ = Phase::handshaking;
    }
    errno = 0;
    int rc = mosquitto_loop_read(me->mosq_, kMaxPacketsPerCall);
    me->afterLoopCall(rc);
    if (rc == MOSQ_ERR_SUCCESS) me->drainTls();
    // The phase is tested again because a callback run by the read may have ended the connection.
    if (me->phase_ != Phase::idle && mosquitto_want_write(me->mosq_)) {
      rc = mosquitto_loop_write(me->mosq_, kMaxPacketsPerCall);
      me->afterLoopCall(rc);
    }
    me->updateWatch();
    // updateWatch may have destroyed the very source that is running; GLib does not call a
    // destroyed source again, whatever is returned here.
    return G_SOURCE_CONTINUE;
  });
}

// Packets already decrypted by OpenSSL do not make the socket readable again.
void MosquittoClient::drainTls() {
  // The phase and ssl_ are tested on each pass, since a message handler may disconnect, which
  // clears both. The limit of 1000 passes keeps a steady stream of data from holding up the main
  // loop.
  for (int guard = 0; guard < 1000 && phase_ == Phase::session && ssl_ && SSL_pending(ssl_) > 0; ++guard) {
    errno = 0;
    const int rc = mosquitto_loop_read(mosq_, kMaxPacketsPerCall);
    afterLoopCall(rc);
    if (rc != MOSQ_ERR_SUCCESS) break;
  }
}

void MosquittoClient::afterLoopCall(int rc) {
  // If onDisconnect ran during the loop call, the phase is idle by now and neither branch below
  // reports the end again.
  if (rc == MOSQ_ERR_SUCCESS) return;
  // A lost session normally arrives through on_disconnect; a failed TLS handshake closes the
  // socket without it.
  if (phase_ == Phase::session) {
    endSession(disconnectRequested_);
  } else if (phase_ != Phase::idle) {
    failAttempt(errorText(rc));
  }
}

gboolean MosquittoClient::onMiscTimer(gpointer self) {
  return guardCallback("MQTT keep-alive timer", G_SOURCE_CONTINUE, [&]() -> gboolean {
    auto* me = static_cast<MosquittoClient*>(self);
    auto keep = me->shared_from_this();
    // Before a session the tick does nothing; the connect timer watches over the attempt.
    if (me->phase_ == Phase::session) {
      // Sends the keep-alive ping when due, and closes a link whose ping went unanswered.
      const int rc = mosquitto_loop_misc(me->mosq_);
      me->afterLoopCall(rc);
      me->updateWatch();
    }
    if (me->phase_ == Phase::idle) {
      // Returning G_SOURCE_REMOVE makes GLib destroy the source itself, so the holder just gives
      // up the id.
      me->miscTimer_.release();
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  });
}

gboolean MosquittoClient::onConnectTimeout(gpointer self) {
  return guardCallback("MQTT connect time-out", G_SOURCE_REMOVE, [&]() -> gboolean {
    auto* me = static_cast<MosquittoClient*>(self);
    auto keep = me->shared_from_this();
    me->connectTimer_.release();
    if (me->phase_ == Phase::tcpConnecting || me->phase_ == Phase::handshaking) me->failAttempt("Connection timed out");
    return G_SOURCE_REMOVE;
  });
}

void MosquittoClient::failAttempt(const std::string& reason) {
  // The first cause reported ends the attempt, so one attempt gives at most one connectFailed. A
  // lost session belongs to endSession.
  if (phase_ == Phase::idle || phase_ == Phase::session) return;
  phase_ = Phase::idle;
  status_ = MqttConnectionState::disconnected;
  ssl_ = nullptr;
  stopTimersAndWatch();
  // Comes last, so that the handler sees a disconnected client and may call connect() at once;
  // connect() would return without effect if the status still said connecting.
  if (events_.connectFailed) events_.connectFailed(reason);
}

void MosquittoClient::endSession(bool solicited) {
  if (phase_ != Phase::session) return;
  phase_ = Phase::idle;
  status_ = MqttConnectionState::disconnected;
  ssl_ = nullptr;
  stopTimersAndWatch();
  // Acknowledgements from the ended session will not arrive any more, so these topics are dropped
  // without an event.
  pendingSubscribe_.clear();
  pendingUnsubscribe_.clear();
  // Set before the handler runs, so that disconnect() knows the end has been reported.
  disconnectedEmitted_ = true;
  if (events_.disconnected) events_.disconnected(solicited);
}

void MosquittoClient::onConnect(mosquitto*, void* self, int rc) {
  guardCallback("MQTT connect callback", [&] {
    auto* me = static_cast<MosquittoClient*>(self);
    // Ignores a result that comes after the attempt has already timed out or been stopped.
    if (me->phase_ != Phase::tcpConnecting && me->phase_ != Phase::handshaking) return;
    // A non-zero code is the broker's refusal, for example of the credentials.
    if (rc != 0) {
      me->failAttempt(mosquitto_connack_string(rc));
      return;
    }
    me->connectTimer_.remove();
    // Phase and status change before the event, so the handler can subscribe or publish straight
    // away.
    me->phase_ = Phase::session;
    me->status_ = MqttConnectionState::connected;
    if (me->events_.connected) me->events_.connected();
  });
}

void MosquittoClient::onDisconnect(mosquitto*, void* self, int rc) {
  guardCallback("MQTT disconnect callback", [&] {
    auto* me = static_cast<MosquittoClient*>(self);
    if (me->phase_ == Phase::session) {
      // An rc of 0 means that the client asked for the end. The flag also covers a requested stop
      // during which the socket closed with an error.
      me->endSession(rc == 0 || me->disconnectRequested_);
    } else if (me->phase_ != Phase::idle) {
      me->failAttempt(mosquitto_strerror(rc));
    }
  });
}

void MosquittoClient::onSubscribe(mosquitto*, void* self, int mid, int count, const int* granted) {
  guardCallback("MQTT subscribe callback", [&] {
    auto* me = static_cast<MosquittoClient*>(self);
    auto it = me->pendingSubscribe_.find(mid);
    if (it == me->pendingSubscribe_.end()) return;
    // Taken out of the map before the event, as the handler may subscribe again and change the
    // map.
    const std::string topic = std::move(it->second);
    me->pendingSubscribe_.erase(it);
    // A request holds one topic, so the first entry decides. In MQTT 3.1.1 0x80 is a refusal and 0
    // to 2 the granted QoS: {1} gives true, {0x80} false, and an empty list false.
    const bool ok = count > 0 && granted[0] != 0x80;
    if (me->events_.subscribed) me->events_.subscribed(topic, ok);
  });
}

void MosquittoClient::onUnsubscribe(mosquitto*, void* self, int mid) {
  guardCallback("MQTT unsubscribe callback", [&] {
    auto* me = static_cast<MosquittoClient*>(self);
    auto it = me->pendingUnsubscribe_.find(mid);
    if (it == me->pendingUnsubscribe_.end()) return;
    const std::string topic = std::move(it->second);
    me->pendingUnsubscribe_.erase(it);
    // An MQTT 3.1.1 UNSUBACK has no result code, so the event carries just the topic.
    if (me->events_.unsubscribed) me->events_.unsubscribed(topic);
  });
}

void MosquittoClient::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
  guardCallback("MQTT message callback", [&] {
    auto* me = static_cast<MosquittoClient*>(self);
    if (!me->events_.message) return;
    // The view points into memory that libmosquitto frees after the callback, so a handler must
    // copy what it keeps. The length comes from payloadlen, as the payload may contain zero bytes.
    me->events_.message(message->topic, std::string_view(static_cast<const char*>(message->payload),
                                                         static_cast<std::size_t>(message->payloadlen)));
  });
}

void MosquittoClient::onPublish(mosquitto*, void* self, int mid) {
  guardCallback("MQTT publish callback", [&] {
    auto* me = static_cast<MosquittoClient*>(self);
    // The id leads back to the topic given to publish; an id that is not in the map gives no
    // event.
    auto it = me->pendingPublish_.find(mid);
    if (it == me->pendingPublish_.end()) return;
    const std::string topic = std::move(it->second);
    me->pendingPublish_.erase(it);
    if (me->events_.published) me->events_.published(topic, 1);
  });
}

// libmosquitto has no callback for ping responses; its log line tells.
void MosquittoClient::onLog(mosquitto*, void* self, int, const char* text) {
  guardCallback("MQTT log callback", [&] {
    auto* me = static_cast<MosquittoClient*>(self);
    // Depends on the wording of the library's log line: with another text no pingResponse is
    // delivered.
    if (text && std::strstr(text, "received PINGRESP") && me->events_.pingResponse) me->events_.pingResponse();
  });
}

int MosquittoClient::onVerify(int preverifyOk, x509_store_ctx_st* store) {
  // OpenSSL calls this for the certificates of the chain in turn; one that passed its checks lets
  // the verification go on.
  if (preverifyOk) return 1;
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* me = ssl ? static_cast<MosquittoClient*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), contextIndex())) : nullptr;
  if (me && !me->badCertificateReported_) {
    // Several certificates or errors may fail in one handshake, so the flag limits the report to
    // one until connect() clears it. The refusal then breaks the handshake, and connectFailed
    // follows from the failed read.
    me->badCertificateReported_ = true;
    if (me->events_.badCertificate) me->events_.badCertificate();
  }
  return 0;  // refuse the certificate
}

void MosquittoClient::onTlsInfo(const ssl_st* ssl, int where, int) {
  if (!(where & SSL_CB_HANDSHAKE_DONE)) return;
  auto* me = static_cast<MosquittoClient*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), contextIndex()));
  // Borrowed from libmosquitto, which owns the object; drainTls uses it to ask for data already
  // decrypted.
  if (me) me->ssl_ = ssl;
}

}  // namespace quilo
