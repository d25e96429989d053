// Pairing two stations of ours by a code from the sandbox backend over a real TLS mosquitto.
#include <gtest/gtest.h>

#include <chrono>

#include "base/service_registry.h"
#include "core/mqtt/mosquitto_client.h"
#include "core/mqtt/mqtt_provider_impl.h"
#include "core/mqtt/mqtt_test_support.h"
#include "model/exceptions.h"
#include "network/api_client.h"
#include "repository/device_repository.h"
#include "repository/mqtt_settings_sources.h"
#include "repository/notifications_repository.h"
#include "repository/pairing_repository.h"
#include "repository/server_settings_repository.h"
#include "repository/storage_repository.h"
#include "repository/user_repository.h"
#include "support/main_loop.h"
#include "support/memory_store.h"
#include "support/mosquitto.h"
#include "support/sandbox.h"
#include "usecase/produce_pairing_code_use_case.h"

namespace quilo {
namespace {

using namespace std::chrono_literals;
using test::LogRecorder;
using test::MosquittoBroker;
using test::runTask;
using test::runUntil;

// One device: its own store, backend repositories, broker connection and pairing repository.
struct Station {
  std::shared_ptr<test::MemoryStore> store = std::make_shared<test::MemoryStore>();
  std::shared_ptr<HttpClient> client;
  std::shared_ptr<StorageRepositoryImpl> storage;
  std::shared_ptr<UserRepositoryImpl> users;
  std::shared_ptr<DeviceRepositoryImpl> devices;
  std::shared_ptr<MqttProviderImpl> provider;
  std::shared_ptr<PairingRepositoryImpl> pairing;
  std::shared_ptr<ProducePairingCodeUseCase> produceCode;

  // Filled by the two listeners that station() registers. Counting auth events instead of keeping
  // a flag lets a test notice a second one.
  std::vector<PairingResponse> responses;
  int authEvents = 0;
  // Declared last, so destroyed first, while the vector and the counter that the callbacks write
  // to still exist.
  Subscription responseSubscription;
  Subscription authSubscription;

  // Flattens two levels of absence: an observable with no value and a value that holds no request
  // both come back as nullopt.
  std::optional<PairingRequest> pendingRequest() const {
    const auto& v = pairing->pairingRequest().value();
    return v ? *v : std::nullopt;
  }
};

class Pairing : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry is one instance for the whole process, so it is reset before and after a test;
    // otherwise entries would carry over from one test to the next.
    ServiceRegistry::instance().resetForTesting();
    logs = LogRecorder::install();
  }
  void TearDown() override {
    if (HasFailure()) {
      for (const auto& line : logs->lines("")) std::fprintf(stderr, "  log: %.300s\n", line.c_str());
    }
    // The members, the broker among them, are destroyed after TearDown, so the stations disconnect
    // while their broker is still there.
    for (auto& s : stations) s->provider->disconnect();
    LogRecorder::uninstall();
    ServiceRegistry::instance().resetForTesting();
  }

  // Wires one device from the bottom up: HTTP client, repositories, MQTT provider, then the
  // pairing repository that uses them. The fixture keeps a reference in stations so that TearDown
  // can disconnect it, even if the caller drops the returned pointer.
  std::shared_ptr<Station> station() {
    auto s = std::make_shared<Station>();
    s->client = getDio("quilo_lite/1.0.0 linux/1", ApiClientSettings{sandbox.baseUrl(), "en", sandbox.caFile()},
                       s->store, nullptr);
    s->storage = std::make_shared<StorageRepositoryImpl>(s->store);
    s->users = std::make_shared<UserRepositoryImpl>(s->client, s->storage, s->store);
    s->devices = std::make_shared<DeviceRepositoryImpl>(s->client, s->store);
    auto serverSettings = std::make_shared<BackendMqttServerSettingsSource>(
        std::make_shared<ServerSettingsRepositoryImpl>(s->client, s->store));
    auto mqttSettings = std::make_shared<MqttSettingsRepositoryImpl>(
        serverSettings, std::make_shared<BackendDeviceIdentitySource>(s->devices));
    auto options = MqttProviderOptions::defaults();
    options.extraCaFile = broker.caFile();
    // Scaled by the test factor: with a factor of 3 a connection gets three times the default time
    // before it counts as failed.
    options.connectTimeout *= test::slowdown();
    s->provider = MqttProviderImpl::create(std::make_shared<ManualNetworkConnectivity>(), options);
    std::shared_ptr<NotificationsRepository> notifications =
        std::make_shared<NotificationsRepositoryImpl>(s->client, s->store);
    s->pairing = std::make_shared<PairingRepositoryImpl>(
        s->client, s->store, s->devices, s->users, [notifications] { return notifications; }, mqttSettings,
        s->provider);
    s->produceCode = std::make_shared<ProducePairingCodeUseCase>(s->storage, s->devices, s->pairing);
    // The callbacks capture a plain pointer because the station owns the subscriptions. A
    // shared_ptr captured there could keep the station alive through its own member.
    Station* raw = s.get();
    s->responseSubscription = s->pairing->pairingResponse().listen([raw](const std::optional<PairingResponse>& r) {
      // The observable also publishes an empty value when it is cleared; skipping those leaves one
      // element for each response.
      if (r) raw->responses.push_back(*r);
    });
    s->authSubscription = s->pairing->authEvent().listen([raw](const Unit&) { ++raw->authEvents; });
    stations.push_back(s);
    return s;
  }

  // A producer showing a fresh code and a consumer that has sent it back: requests are flowing.
  std::string startBoth(Station& producer, Station& consumer) {
    // The order matters: the producer needs its code before it can start, and the consumer needs
    // the text of that code.
    auto code = runTask(producer.produceCode->execute());
    EXPECT_TRUE(code.isSuccess());
    const std::string text = code.isSuccess() ? code.value() : "";
    // EXPECT and not ASSERT, since ASSERT returns without a value and this function returns a
    // string. A failed execute() leaves the text empty, so this check fails too.
    EXPECT_EQ(text.size(), 5u);
    EXPECT_TRUE(runTask(producer.pairing->startPairingAsProducer()).isSuccess());
    auto consuming = runTask(consumer.pairing->startPairingAsConsumer(text));
    EXPECT_TRUE(consuming.isSuccess());
    // The side that typed the code in is the "master" and the side that showed it is the "slave".
    EXPECT_EQ(consumer.pairing->role(), std::optional<std::string>("master"));
    EXPECT_EQ(producer.pairing->role(), std::optional<std::string>("slave"));
    return text;
  }

  // An exception_ptr can't be inspected directly, so it is rethrown and caught by type. Other
  // exceptions, and a BaseException without a response, give nullopt. The pointer must not be
  // null, so callers first assert that the result is a failure.
  static std::optional<std::int64_t> backendErrorCode(const std::exception_ptr& error) {
    try {
      std::rethrow_exception(error);
    } catch (const BaseException& e) {
      if (e.errorResponse()) return e.errorResponse()->errorCode;
    } catch (...) {
    }
    return std::nullopt;
  }

  MosquittoBroker broker;
  // Must stay below broker: members are initialised in order of declaration, and the sandbox is
  // built from the broker's client options.
  test::SandboxBackend sandbox{broker.clientOptions()};
  std::shared_ptr<LogRecorder> logs;
  std::vector<std::shared_ptr<Station>> stations;
};

TEST_F(Pairing, AcceptedRequestSignsBothInToTheCodesAccountAndStopDeletesTheCode) {
  auto producer = station();
  auto consumer = station();

  // Without a code there is nothing to announce.
  auto early = runTask(producer->pairing->startPairingAsProducer());
  ASSERT_TRUE(early.isFailure());
  // Rethrowing the stored exception lets the check see its type and not just that the start
  // failed.
  EXPECT_THROW(early.rethrowIfFailure(), MqttDisconnectedException);

  const std::string code = startBoth(*producer, *consumer);
  // startBoth returns before the request has arrived. It travels through the broker, so the loop
  // has to run until it shows up or the deadline passes.
  ASSERT_TRUE(runUntil([&] { return producer->pendingRequest().has_value(); }, 8s));
  EXPECT_EQ(producer->pendingRequest()->deviceName, consumer->devices->getDeviceInfo().name);
  EXPECT_EQ(producer->pendingRequest()->platform, "linux");
  EXPECT_EQ(producer->pendingRequest()->version, "1.3");
  EXPECT_TRUE(
      logs->has("Received pairing request from " + consumer->devices->getDeviceInfo().name + " platform linux"));

  // One confirmation sets off the rest: the response reaches the consumer, the acknowledgement
  // goes back, and both sides report an auth event.
  producer->pairing->confirmPairing();
  ASSERT_TRUE(runUntil([&] { return producer->authEvents == 1 && consumer->authEvents == 1; }, 8s));
  ASSERT_EQ(consumer->responses.size(), 1u);
  EXPECT_TRUE(consumer->responses[0].accepted);
  EXPECT_FALSE(consumer->pairing->requestTimerRunning());
  // The searched text has to match the logged line letter by letter, spelling included.
  EXPECT_TRUE(logs->has("Recieved pairing response from "));
  EXPECT_TRUE(logs->has("Pairing acked, pairing complete!"));

  // Both now hold the code's account, with a session of their own.
  auto producerUser = runTask(producer->storage->getUser()).value();
  auto consumerUser = runTask(consumer->storage->getUser()).value();
  // ASSERT, because the lines below dereference both users.
  ASSERT_TRUE(producerUser && consumerUser);
  EXPECT_EQ(producerUser->appUserUUID, consumerUser->appUserUUID);
  EXPECT_FALSE(producerUser->groupUUID.empty());
  EXPECT_EQ(producerUser->groupUUID, consumerUser->groupUUID);
  // The token is kept in two places, as an entry of its own and inside the stored user, and the
  // two must agree.
  EXPECT_EQ(consumer->store->getString("accessToken"), consumerUser->token.accessToken);
  EXPECT_NE(producerUser->token.accessToken, consumerUser->token.accessToken);
  // Finishing cleared both observables, and the echoed acknowledgement finished nothing twice.
  EXPECT_FALSE(producer->pendingRequest());
  EXPECT_FALSE(consumer->pairing->pairingResponse().value().value_or(std::nullopt));

  // Stopping deletes the code even after a completed pairing: it can no longer be consumed.
  EXPECT_TRUE(runTask(consumer->pairing->stopPairingAsConsumer()).isSuccess());
  EXPECT_TRUE(runTask(producer->pairing->stopPairingAsProducer()).isSuccess());
  EXPECT_FALSE(producer->pairing->role());
  EXPECT_FALSE(producer->pairing->messenger());
  auto late = runTask(station()->pairing->startPairingAsConsumer(code));
  ASSERT_TRUE(late.isFailure());
  // A nullopt from the helper never equals 21, so a failure without a backend response fails here
  // as well.
  EXPECT_EQ(backendErrorCode(late.exception()), 21);
  EXPECT_EQ(producer->authEvents, 1);
  EXPECT_EQ(consumer->authEvents, 1);
}

TEST_F(Pairing, ConsumerRepeatsItsRequestEachPeriodUntilDeclined) {
  auto producer = station();
  auto consumer = station();
  // A short period, so that the repeats come well within the deadlines of a busy machine; a
  // timer never fires early, so each request comes no sooner than its number of periods.
  constexpr auto kPeriod = 300ms;
  // Set before startBoth starts the consumer, so that the first wait already uses the short
  // period.
  consumer->pairing->setRequestInterval(kPeriod);

  // Taken before the consumer starts. The measured times can therefore be longer than the real
  // waits but not shorter, which keeps the lower bounds below valid.
  const auto started = std::chrono::steady_clock::now();
  startBoth(*producer, *consumer);
  ASSERT_FALSE(runTask(consumer->storage->getUser()).value());  // consuming alone stores nothing

  // A plain client on the group's pairing topic times the consumer's requests.
  std::vector<std::chrono::steady_clock::time_point> requests;
  bool subscribed = false;
  MosquittoClient::Events events;
  events.subscribed = [&](const std::string&, bool) { subscribed = true; };
  events.message = [&](const std::string&, std::string_view payload) {
    // With exceptions turned off, broken JSON gives a discarded value, which is no object and is
    // skipped like messages of another subtype.
    auto j = nlohmann::json::parse(payload, nullptr, false);
    if (j.is_object() && j.value("subtype", "") == "request") requests.push_back(std::chrono::steady_clock::now());
  };
  bool connected = false;
  events.connected = [&] { connected = true; };
  // The watcher has a client id of its own, because an MQTT broker drops an existing connection
  // when a new one arrives with the same id.
  auto watcher = MosquittoClient::create({.clientId = "pairing-watcher",
                                          .host = "127.0.0.1",
                                          .port = broker.port(),
                                          .user = MosquittoBroker::kUser,
                                          .password = MosquittoBroker::kPassword,
                                          .extraCaFile = broker.caFile()},
                                         events);
  watcher->connect();
  ASSERT_TRUE(runUntil([&] { return connected; }));
  const auto& settings = consumer->provider->settings();
  ASSERT_TRUE(settings);
  watcher->subscribe("quilo3/" + settings->groupId + "/pairing", 1);
  ASSERT_TRUE(runUntil([&] { return subscribed; }));

  ASSERT_TRUE(runUntil([&] { return requests.size() >= 3; }, 10s));
  // The first one waits a period too.
  for (std::size_t i = 0; i < requests.size(); ++i) {
    // With 300 ms the third request, i = 2, may not come before 900 ms. If the watcher subscribed
    // late and missed some, its entry i is really a later request, so the bound still holds.
    EXPECT_GE(requests[i] - started, kPeriod * static_cast<int>(i + 1)) << "request " << i;
  }
  // The producer's user sees the first request only; repeats do not replace it.
  EXPECT_EQ(logs->count("Received pairing request from "), 1);
  ASSERT_TRUE(producer->pendingRequest());

  producer->pairing->declinePairing();
  // Checked without running the loop: declining clears the request at once, before the answer
  // reaches the consumer.
  EXPECT_FALSE(producer->pendingRequest());  // a new request may now be shown
  ASSERT_TRUE(runUntil([&] { return !consumer->responses.empty(); }, 8s));
  EXPECT_FALSE(consumer->responses[0].accepted);
  EXPECT_FALSE(consumer->pairing->requestTimerRunning());
  EXPECT_EQ(consumer->authEvents, 0);
  EXPECT_EQ(producer->authEvents, 0);
  EXPECT_FALSE(consumer->store->containsKey("user"));
  EXPECT_FALSE(producer->store->containsKey("user"));

  watcher->disconnect();
  EXPECT_TRUE(runTask(consumer->pairing->stopPairingAsConsumer()).isSuccess());
  EXPECT_FALSE(consumer->pairing->role());
  EXPECT_FALSE(consumer->pairing->pairingResponse().value().value_or(std::nullopt));
}

}  // namespace
}  // namespace quilo
