/*
 * Serves the loudspeaker's identity: its friendly name, serial number and model, plus an identify
 * trigger. Each call is a logged loudspeaker call handed to FEATURE_COMMAND with its texts and a
 * converter that takes the text out of the reply. The MAC address is the exception and is answered
 * locally. Friendly-name and reverse-identify notifications are forwarded as signals.
 */
#include <L03-features/DeviceFeatures/deviceinfo.h>

#include <L02-features-base/featurecommand.h>

#include <L01-base-types/lumowrapper.h>
#include <L01-base-types/valuetexts.h>

#include <futures/readyfuture.h>

LOG_MODULE("DF_DeviceInfo")

namespace DeviceFeatures {

namespace {

constexpr FeatureCommand::Texts getNameTexts{"Command: Get device name",
                                             "Command: Get device name. Reply got from oca lib",
                                             "DeviceInfo::getDeviceName"};
constexpr FeatureCommand::Texts setNameTexts{"Command: set device name",
                                             "Command: Set device name. Reply got from oca lib",
                                             "DeviceInfo::setDeviceName"};
constexpr FeatureCommand::Texts getSerialTexts{"Command: Get serial name",
                                               "Command: Get serial name. Reply got from oca lib",
                                               "DeviceInfo::getSerialNumber"};
constexpr FeatureCommand::Texts getModelTexts{"Command: Get device model",
                                              "Command: Get device model. Reply got from oca lib",
                                              "DeviceInfo::getModelName"};
constexpr FeatureCommand::Texts identifyTexts{"Command: Identify device",
                                              "Command: Identify device. Reply got from oca lib",
                                              "DeviceInfo::triggerIdentify"};

QString nameText(const lumo_oca::DeviceFriendlyName& name)
{
    // The friendly name converts to QString as it is returned.
    return name;
}

auto serialText(const oca::DeviceSerialNumber& serial)
{
    // The return type is whatever FeatureCommand::showResult gives for the serial number, hence
    // auto.
    return FeatureCommand::showResult(serial.serialNumber);
}

QString modelText(const oca::ModelDescription& description)
{
    return description.model;
}

} // namespace

DeviceInfo::DeviceInfo(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid)
    : IDeviceInfo(wrapper, uid)
{
    const LoggedOcaCalls::Context context = loggedOcaCallsContext();
    LOGGED_OCA_CONNECT_NOTIFICATION(context, friendlyNameChanged);
    LOGGED_OCA_CONNECT_NOTIFICATION(context, reverseIdentifyChanged);
    connect(context.device, &lumo_oca::LumoDevice::friendlyNameChanged, this,
            [this](const lumo_oca::DeviceFriendlyName& name) {
                LOG_VERB << "Notification: friendly name changed";
                Q_EMIT deviceNameChanged(name);
            });
    connect(context.device, &lumo_oca::LumoDevice::reverseIdentifyChanged, this,
            [this](lumo_oca::Identify identify) {
                LOG_VERB << "Notification: reverse identify changed";
                // Only Identify::On is reported as true; every other state is false.
                Q_EMIT reverseIdentifyChanged(identify == lumo_oca::Identify::On);
            });
}

DeviceInfo::~DeviceInfo() = default;

QStringList DeviceInfo::GetNames()
{
    return {QStringLiteral("IDeviceInfo"), QStringLiteral("DeviceInfo")};
}

QStringList DeviceInfo::names() const
{
    return GetNames();
}

QFuture<bool> DeviceInfo::setDeviceName(const QString& name)
{
    // The QString is wrapped in the device's name type before the call, and that wrapped value is
    // what is logged and sent.
    const lumo_oca::DeviceFriendlyName friendlyName(name);
    return FEATURE_COMMAND(
        setNameTexts, FeatureCommand::accepted,
        LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), setFriendlyName, friendlyName));
}

QFuture<QString> DeviceInfo::getDeviceName()
{
    return FEATURE_COMMAND(getNameTexts, nameText,
                           LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), getFriendlyName));
}

QFuture<QString> DeviceInfo::getMac()
{
    // Answered without any loudspeaker call: the same fixed text every time, as an
    // already-finished future.
    LOG_VERB << "Command: Get device mac";
    return QtTools::createReadyFuture(QStringLiteral("00:00:00:00:00:00"));
}

QFuture<QString> DeviceInfo::getSerialNumber()
{
    return FEATURE_COMMAND(getSerialTexts, serialText,
                           LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), getDeviceSerialNumber));
}

QFuture<QString> DeviceInfo::getModelName()
{
    return FEATURE_COMMAND(getModelTexts, modelText,
                           LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), getModelDescription));
}

QFuture<bool> DeviceInfo::triggerIdentify()
{
    return FEATURE_COMMAND(identifyTexts, FeatureCommand::accepted,
                           LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), triggerIdentify));
}

} // namespace DeviceFeatures
