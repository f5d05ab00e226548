/*
 * Formats loudspeaker values, device descriptions and firmware-update results as text for log
 * records, with one stream operator per type. Most operators write the type's name and then its
 * fields in parentheses, separated by commas. Each returns the same record, so calls can chain.
 * The two enumeration operators instead pass a number and an optional key name to
 * Internal::logEnumeration. The BiquadDirect operator asks the build information on every call
 * whether its coefficients may appear.
 */
#include <L01-base-types/valuetexts.h>

#include <common/projectbuildinfo.h>

#include <QMetaEnum>

namespace Logging {

Record&& operator<<(Record&& record, const lumo_oca::SignalDelay& delay)
{
    // NoQuotes is switched on only inside the inner block, where the guard lives, and the closing
    // parenthesis is written after that block ends. The delay's text therefore reads as
    // SignalDelay(2.5 ms), with no quotes around 2.5 ms.
    std::move(record) << "SignalDelay(";
    {
        Internal::FlagsGuard guard(record);
        record.flagsOn(Record::NoQuotes);
        std::move(record) << delay.toString();
    }
    return std::move(record) << ")";
}

Record&& operator<<(Record&& record, const lumo_oca::InputGain& gain)
{
    return std::move(record) << "InputGain(" << static_cast<float>(gain) << ")";
}

Record&& operator<<(Record&& record, const lumo_oca::DeviceFriendlyName& name)
{
    return std::move(record) << static_cast<const QString&>(name);
}

Record&& operator<<(Record&& record, const lumo_oca::BiquadMeta& biquad)
{
    return std::move(record) << "BiquadMeta(" << biquad.index << ", " << biquad.type << ", "
                             << biquad.frequency << ", " << biquad.q << ", " << biquad.gain << ")";
}

Record&& operator<<(Record&& record, const lumo_oca::BiquadDirect& biquad)
{
    std::move(record) << "BiquadDirect(" << biquad.index;
    // The exact coefficients are the maker's tuning: only internal builds
    // may show them.
    const ProjectBuildInfo* buildInfo = ProjectBuildInfo::instance();
    // A missing build-info instance is treated like an external build, so the coefficients are
    // hidden.
    if (buildInfo && !buildInfo->externalBuild()) {
        std::move(record) << ", " << biquad.a1 << ", " << biquad.a2 << ", " << biquad.b0 << ", "
                          << biquad.b1 << ", " << biquad.b2;
    } else {
        std::move(record) << ", exact coeffs hidden";
    }
    return std::move(record) << ")";
}

Record&& operator<<(Record&& record, oca::DeviceState state)
{
    // A value outside the three listed states keeps name null, and it reaches logEnumeration with
    // its number only.
    const char* name = nullptr;
    switch (state) {
    case oca::DeviceState::Disconnected:
        name = "Disconnected";
        break;
    case oca::DeviceState::Connecting:
        name = "Connecting";
        break;
    case oca::DeviceState::Connected:
        name = "Connected";
        break;
    }
    const auto value = static_cast<qint32>(state);
    Internal::logEnumeration(record, "State", name, value, static_cast<quint32>(value), true);
    return std::move(record);
}

Record&& operator<<(Record&& record, const oca::ModelDescription& description)
{
    return std::move(record) << "ModelDescription(" << description.manufacturer << ", "
                             << description.model << ", " << description.version << ")";
}

Record&& operator<<(Record&& record, const oca::DeviceSerialNumber& serialNumber)
{
    return std::move(record) << serialNumber.serialNumber;
}

Record&& operator<<(Record&& record, oca_dfu::DfuReason reason)
{
    // A flag value's key is the keys of its bits; bits without a key leave
    // it without one.
    static const QMetaEnum metaEnum = QMetaEnum::fromType<oca_dfu::DfuReason>();
    // The flag set is taken as its plain integer so the meta-enum can look it up. The same bits
    // are then logged both as a signed and as an unsigned number.
    const auto value = static_cast<quint32>(oca_dfu::DfuReason::Int(reason));
    const char* key = metaEnum.valueToKey(int(value));
    // keys is declared outside the branch because key may point into its buffer, and that buffer
    // must stay valid until logEnumeration has run.
    QByteArray keys;
    if (!key) {
        // For a combination of flags, valueToKeys joins the names of the set bits. The names are
        // kept only if keysToValue turns them back into exactly value.
        keys = metaEnum.valueToKeys(int(value));
        if (!keys.isEmpty() && quint32(metaEnum.keysToValue(keys.constData())) == value)
            key = keys.constData();
    }
    Internal::logEnumeration(record, metaEnum.name(), key, qint32(value), value, false);
    return std::move(record);
}

Record&& operator<<(Record&& record, const oca_dfu::DfuResponse& response)
{
    return std::move(record) << "DfuResponse(" << response.reason << ", " << response.info << ", "
                             << response.value << ", " << response.aux << ")";
}

Record&& operator<<(Record&& record, const oca_dfu::DfuVersionResult& version)
{
    // The time stamp is written in ISO 8601 form with milliseconds.
    return std::move(record) << "DfuVersionResult(" << version.version << ", "
                             << version.dateTime.toString(Qt::ISODateWithMs) << ")";
}

Record&& operator<<(Record&& record, const oca_dfu::DfuTaskResult& result)
{
    return std::move(record) << "DfuTaskResult(" << result.state << ", " << result.reason << ", "
                             << result.message << ", " << result.version << ")";
}

Record&& operator<<(Record&& record, const oca_dfu_field_update::FieldUpdateStatus& status)
{
    return std::move(record) << "FieldUpdateStatus(" << status.response << ", " << status.message
                             << ")";
}

} // namespace Logging
