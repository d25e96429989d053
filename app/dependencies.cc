/*
 * Builds the program's object graph by hand, from platform services through repositories to use
 * cases, and puts each object in the service registry under the type others ask for. Later steps
 * fetch their arguments with get<>(), so a step must come after whatever it fetches. Where
 * something registered further down is needed, a lambda looks it up at the time of the call
 * instead. Opening the key-value store is the one step the coroutine waits for; the rest runs
 * straight through.
 */
#include "dependencies.h"

#include "base/service_registry.h"
#include "core/discovery/device_discoverer.h"
#include "database/database_helper.h"
#include "helper/platform_helper.h"
#include "localization/localizations.h"
#include "network/api_client.h"
#include "network/image_loader.h"
#include "quilo/build_config.h"
#include "repository/app_log_repository.h"
#include "repository/device_repository.h"
#include "repository/mqtt_settings_sources.h"
#include "repository/notifications_repository.h"
#include "repository/pairing_repository.h"
#include "repository/preferences_store.h"
#include "repository/server_settings_repository.h"
#include "repository/storage_repository.h"
#include "repository/subjects_repository.h"
#include "repository/user_repository.h"
#include "service/configuration.h"
#include "service/notifications_service.h"
#include "usecase/account_use_cases.h"
#include "usecase/google_sign_in_desktop.h"
#include "usecase/produce_pairing_code_use_case.h"
#include "usecase/state_use_cases.h"
#include "usecase/subject_use_cases.h"

namespace quilo {

std::string getUserAgent() { return std::string("quilo_lite/") + build::kAppVersion + " linux/" + build::kBuildNumber; }

// Each constructor may look up services registered before it: keep this order.
Task<void> initDependencies() {
  const std::string userAgent = getUserAgent();  // 0: awaited first, used by the HTTP client

  registerSingletonSafe<PlatformHelper>(PlatformHelper::instance());  // 1

  // 2. The key-value store: opening reads the file and asks for the Secret Service.
  if (!getIfRegistered<KeyValueStore>()) {
    auto opening = PreferencesStore::open(PreferencesStore::Options{});
    std::shared_ptr<KeyValueStore> opened = co_await opening;
    // The check above matters on a second run: registering would turn the new store away, but only
    // after the file had been opened again.
    registerSingletonSafe<KeyValueStore>(opened);
  }
  // Read back from the registry, so a store that was registered beforehand is the one used below.
  auto store = get<KeyValueStore>();

  // The first instance() call starts the worker thread; the database file itself waits for the
  // first job.
  registerSingletonSafe<DatabaseHelper>(DatabaseHelper::instance());  // 3

  // 4. The HTTP client. A refused sign-in refresh runs clean data, registered below (row 21).
  registerSingletonSafe<HttpClient>(getDio(
      userAgent,
      ApiClientSettings{configuration().baseUrl, PlatformHelper::instance()->languageCode(), build::kExtraCaFile},
      store, []() -> Task<void> {
        // Looked up when the refresh is refused, not now: the use case needs repositories that in
        // turn need this client, so it cannot exist yet. Until it is registered the callback does
        // nothing.
        if (auto cleanData = getIfRegistered<CleanDataUseCase>()) {
          auto cleaning = cleanData->execute();
          co_await cleaning;
        }
      }));
  auto client = get<HttpClient>();

  registerSingletonSafe<GoogleSignInHelper>(
      std::make_shared<GoogleSignInHelperDesktop>(get<HttpClient>(), GoogleSignInSettings::fromBuild()));  // 5

  registerSingletonSafe<DeviceDiscoverer>(DeviceDiscovererImpl::create());  // 6

  registerSingletonSafe<StorageRepository>(std::make_shared<StorageRepositoryImpl>(store));  // 7
  auto devices = std::make_shared<DeviceRepositoryImpl>(client, store);
  // The discoverer (6) exists before the repository (8), so it gets the device directory through a
  // setter. The variable keeps its concrete type for that call and is then registered as
  // DeviceRepository.
  get<DeviceDiscoverer>()->setDeviceDirectory(devices);
  registerSingletonSafe<DeviceRepository>(devices);  // 8
  registerSingletonSafe<UserRepository>(
      std::make_shared<UserRepositoryImpl>(client, get<StorageRepository>(), store));                              // 9
  registerSingletonSafe<ServerSettingsRepository>(std::make_shared<ServerSettingsRepositoryImpl>(client, store));  // 10
  registerSingletonSafe<MqttSettingsRepository>(std::make_shared<MqttSettingsRepositoryImpl>(
      std::make_shared<BackendMqttServerSettingsSource>(get<ServerSettingsRepository>()),
      std::make_shared<BackendDeviceIdentitySource>(get<DeviceRepository>())));  // 11
  // NotificationsRepository comes only at step 17, so it is passed as a lookup that gives whatever
  // is registered when called; the other repositories (8, 9 and 11) are already there.
  registerSingletonSafe<PairingRepository>(std::make_shared<PairingRepositoryImpl>(
      client, store, get<DeviceRepository>(), get<UserRepository>(),
      [] { return getIfRegistered<NotificationsRepository>(); }, get<MqttSettingsRepository>()));      // 12
  registerSingletonSafe<SubjectsRepository>(std::make_shared<SubjectsRepositoryImpl>(client, store));  // 13
  registerSingletonSafe<DeviceDiscoveryRepository>(
      std::make_shared<DeviceDiscoveryRepositoryImpl>(get<DeviceDiscoverer>()));                                  // 14
  registerSingletonSafe<AiAssistantRepository>(std::make_shared<AiAssistantRepositoryImpl>());                    // 15
  registerSingletonSafe<FeedbackRepository>(std::make_shared<FeedbackRepositoryImpl>(client, store));             // 16
  registerSingletonSafe<NotificationsRepository>(std::make_shared<NotificationsRepositoryImpl>(client, store));   // 17
  registerSingletonSafe<AppLogRepository>(std::make_shared<AppLogReposiotryImpl>(get<DatabaseHelper>(), store));  // 18
  registerSingletonSafe<SubjectNotificationsRepository>(
      std::make_shared<SubjectNotificationsRepositoryImpl>(client, store));               // 19
  registerSingletonSafe<NotificationsService>(std::make_shared<NotificationsService>());  // 20
  // Needs steps 7, 8, 9 and 13; from here on the HTTP client's refused-refresh callback finds
  // something to run.
  registerSingletonSafe<CleanDataUseCase>(std::make_shared<CleanDataUseCase>(
      get<StorageRepository>(), get<DeviceRepository>(), get<SubjectsRepository>(), get<UserRepository>()));  // 21
  // The discoverer is looked up at logout, while the Google helper is fetched now and held by the
  // hook.
  registerSingletonSafe<LogoutUseCase>(std::make_shared<LogoutUseCase>(
      get<DeviceRepository>(), get<UserRepository>(), get<CleanDataUseCase>(),
      LogoutHooks{[] { get<DeviceDiscoverer>()->disconnectFromGroup(); },
                  [google = get<GoogleSignInHelper>()] { return google->signOut(); }}));  // 22
  registerSingletonSafe<ProducePairingCodeUseCase>(std::make_shared<ProducePairingCodeUseCase>(
      get<StorageRepository>(), get<DeviceRepository>(), get<PairingRepository>()));  // 23
  registerSingletonSafe<GetDevicesWithStateUseCase>(std::make_shared<GetDevicesWithStateUseCase>(
      get<UserRepository>(), get<DeviceRepository>(), get<DeviceDiscoverer>()));  // 24
  // Takes discovery through the repository of step 14, unlike the device use case above, which
  // uses the discoverer itself.
  registerSingletonSafe<GetSubjectsWithStateUseCase>(std::make_shared<GetSubjectsWithStateUseCase>(
      get<UserRepository>(), get<SubjectsRepository>(), get<DeviceDiscoveryRepository>()));  // 25
  registerSingletonSafe<SaveSubjectUseCase>(
      std::make_shared<SaveSubjectUseCase>(get<UserRepository>(), get<SubjectsRepository>()));  // 26
  registerSingletonSafe<RegisterUserUseCase>(std::make_shared<RegisterUserUseCase>(
      get<DeviceRepository>(), get<UserRepository>(), get<StorageRepository>()));  // 27
  // Joins the log repository (18), which is built on the database helper, with the feedback
  // repository (16).
  registerSingletonSafe<SendFeedbackUseCase>(
      std::make_shared<SendFeedbackUseCase>(get<AppLogRepository>(), get<FeedbackRepository>()));  // 28
  // Pictures from the backend, with TLS checked as for the API client.
  registerSingletonSafe<ImageLoader>(std::make_shared<ImageLoader>(build::kExtraCaFile));
}

}  // namespace quilo
