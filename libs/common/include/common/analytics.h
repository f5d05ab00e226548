#pragma once

#include <common/singleton.h>

#include <QObject>

#include <chrono>
#include <map>
#include <memory>
#include <string>

namespace velt {

// Event keys, segmentation keys and values, and user-detail keys of the
// usage analytics.
namespace AnalyticsVocabulary {
inline constexpr char DeviceAddedEvent[] = "device_added";
inline constexpr char DeviceInputChangedEvent[] = "device_input_changed";
inline constexpr char DeviceModeChangedEvent[] = "device_mode_changed";
inline constexpr char DeviceModel[] = "device_model";
inline constexpr char DeviceInput[] = "device_input";
inline constexpr char InputRca[] = "RCA";
inline constexpr char InputXlr[] = "XLR";
inline constexpr char DeviceModeFrom[] = "device_mode_from";
inline constexpr char DeviceModeTo[] = "device_mode_to";
inline constexpr char DevicePrefix[] = "device_";
inline constexpr char SystemDeviceCount[] = "system_device_count";
inline constexpr char SystemDeviceInputCountRca[] = "system_device_input_count_rca";
inline constexpr char SystemDeviceInputCountXlr[] = "system_device_input_count_xlr";
inline constexpr char SystemDeviceMode[] = "system_device_mode";
inline constexpr char SystemSetup[] = "system_setup";
} // namespace AnalyticsVocabulary

// The application's one access to the analytics kit. It sets the kit up,
// starts it when the user consents and stops it when consent is withdrawn;
// within one run it starts the kit at most once. Events and user details
// are handed over only with consent.
//
// The service's application key and endpoint come from the application's
// settings ("Analytics/appKey", "Analytics/endpoint"); without a valid
// pair the kit is never started. Neither is ever logged.
class Analytics : public QObject, public Singleton<Analytics>
{
    Q_OBJECT

public:
    // velt::AnalyticsSettings must exist.
    // At exit the kit sends what it keeps, the usage summary among it,
    // waiting this long at most before the application goes on.
    static constexpr std::chrono::milliseconds defaultExitWait{2000};

    explicit Analytics(const std::string& appVersion);
    // Stops the kit within the exit wait.
    ~Analytics() override;

    void setExitWait(std::chrono::milliseconds wait);

    void enableTracking();
    // Returns at once: the kit's request in flight is ended, nothing more
    // is sent.
    void disableTacking();

    void logEvent(const std::string& key, const std::map<std::string, std::string>& segmentation,
                  int count, int sum, int duration);
    void logUserData(const std::map<std::string, std::string>& details);

    // The device description handed to the kit.
    static std::string getInstanceID();
    static std::string os();
    static std::string osVersion();
    static std::string device();
    static std::string resolution();
    static std::string carrier();

private:
    class Session;

    std::string m_appKey;
    std::string m_endpoint;
    std::unique_ptr<Session> m_session;
    bool m_configured = false;
    bool m_startedOnce = false;
    std::chrono::milliseconds m_exitWait = defaultExitWait;
};

} // namespace velt
