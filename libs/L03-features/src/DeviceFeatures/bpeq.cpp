/*
 * Exposes the loudspeaker's four tone bands (bass, desk, presence and treble) as integer levels.
 * Each getter and setter makes one logged call and passes it, with log texts and a converter, to
 * FEATURE_COMMAND. Setters turn a level into a band with toBand, and getters turn a band back with
 * toLevel, so only even levels survive a round trip. The constructor forwards the device's
 * band-change notifications as level signals through the same conversion.
 */
#include <L03-features/DeviceFeatures/bpeq.h>

#include <L02-features-base/featurecommand.h>

#include <L01-base-types/lumowrapper.h>
#include <L01-base-types/valuetexts.h>

LOG_MODULE("DF_BaseEQ")

namespace DeviceFeatures {

namespace {

constexpr FeatureCommand::Texts getBassTexts{
    "Command: Get bass level", "Command: Get bass level. Reply got from oca lib", "BPEQ::getBass"};
constexpr FeatureCommand::Texts setBassTexts{
    "Command: Set bass level", "Command: Set bass level. Reply got from oca lib", "BPEQ::setBass"};
constexpr FeatureCommand::Texts getDeskTexts{
    "Command: Get desk level", "Command: Get desk level. Reply got from oca lib", "BPEQ::getDesk"};
constexpr FeatureCommand::Texts setDeskTexts{
    "Command: Set desk level", "Command: Set desk level. Reply got from oca lib", "BPEQ::setDesk"};
constexpr FeatureCommand::Texts getPresenceTexts{
    "Command: Get presence level", "Command: Get presence level. Reply got from oca lib",
    "BPEQ::getPresence"};
// The error line's spelling is the one the log readers know.
constexpr FeatureCommand::Texts setPresenceTexts{
    "Command: Set presence level", "Command: Set presence level. Reply got from oca lib",
    "BPEQ::setPresence", "... going to return result", "... error returnde: "};
constexpr FeatureCommand::Texts getTrebleTexts{"Command: Get treble level",
                                               "Command: Get treble level. Reply got from oca lib",
                                               "BPEQ::getTreble"};
constexpr FeatureCommand::Texts setTrebleTexts{"Command: Set treble level",
                                               "Command: Set treble level. Reply got from oca lib",
                                               "BPEQ::setTreble"};

// Halved toward zero; the low byte of the quotient, so 300 gives -106.
template <typename Band>
Band toBand(int level)
{
    return static_cast<Band>(static_cast<qint8>(static_cast<quint8>(level / 2)));
}

// Reads the band as a signed byte and doubles it. Together with toBand, a level of 7 is sent as 3
// and reads back as 6, and -7 reads back as -6.
template <typename Band>
int toLevel(Band band)
{
    return 2 * int(static_cast<qint8>(band));
}

} // namespace

// Every band notification is registered for logging and re-emitted as a level, so listeners see
// the same scale as the getters.
BPEQ::BPEQ(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid)
    : IBPEQ(wrapper, uid)
{
    const LoggedOcaCalls::Context context = loggedOcaCallsContext();
    LOGGED_OCA_CONNECT_NOTIFICATION(context, bassEqBandChanged);
    LOGGED_OCA_CONNECT_NOTIFICATION(context, deskEqBandChanged);
    LOGGED_OCA_CONNECT_NOTIFICATION(context, presenceEqBandChanged);
    LOGGED_OCA_CONNECT_NOTIFICATION(context, trebleEqBandChanged);
    connect(context.device, &lumo_oca::LumoDevice::bassEqBandChanged, this,
            [this](lumo_oca::BassEqBand band) { Q_EMIT bassChanged(toLevel(band)); });
    connect(context.device, &lumo_oca::LumoDevice::deskEqBandChanged, this,
            [this](lumo_oca::DeskEqBand band) { Q_EMIT deskChanged(toLevel(band)); });
    connect(context.device, &lumo_oca::LumoDevice::presenceEqBandChanged, this,
            [this](lumo_oca::PresenceEqBand band) { Q_EMIT presenceChanged(toLevel(band)); });
    connect(context.device, &lumo_oca::LumoDevice::trebleEqBandChanged, this,
            [this](lumo_oca::TrebleEqBand band) { Q_EMIT trebleChanged(toLevel(band)); });
}

BPEQ::~BPEQ() = default;

QStringList BPEQ::GetNames()
{
    return {QStringLiteral("IBPEQ"), QStringLiteral("BPEQ")};
}

QStringList BPEQ::names() const
{
    return GetNames();
}

QFuture<int> BPEQ::getBass()
{
    // The converter is the band type's toLevel, so every reply becomes an even level.
    return FEATURE_COMMAND(getBassTexts, toLevel<lumo_oca::BassEqBand>,
                           LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), getBassEqBand));
}

QFuture<bool> BPEQ::setBass(int level)
{
    // Converted before the call, so the device receives half the requested level, rounded toward
    // zero.
    const auto band = toBand<lumo_oca::BassEqBand>(level);
    return FEATURE_COMMAND(setBassTexts, FeatureCommand::accepted,
                           LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), setBassEqBand, band));
}

QFuture<int> BPEQ::getDesk()
{
    return FEATURE_COMMAND(getDeskTexts, toLevel<lumo_oca::DeskEqBand>,
                           LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), getDeskEqBand));
}

QFuture<bool> BPEQ::setDesk(int level)
{
    const auto band = toBand<lumo_oca::DeskEqBand>(level);
    return FEATURE_COMMAND(setDeskTexts, FeatureCommand::accepted,
                           LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), setDeskEqBand, band));
}

QFuture<int> BPEQ::getPresence()
{
    return FEATURE_COMMAND(getPresenceTexts, toLevel<lumo_oca::PresenceEqBand>,
                           LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), getPresenceEqBand));
}

QFuture<bool> BPEQ::setPresence(int level)
{
    // Same halving as the other setters. A level of 1 is sent as 0, exactly as a level of 0 is.
    const auto band = toBand<lumo_oca::PresenceEqBand>(level);
    return FEATURE_COMMAND(
        setPresenceTexts, FeatureCommand::accepted,
        LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), setPresenceEqBand, band));
}

QFuture<int> BPEQ::getTreble()
{
    // As with every getter here, the reply is doubled.
    return FEATURE_COMMAND(getTrebleTexts, toLevel<lumo_oca::TrebleEqBand>,
                           LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), getTrebleEqBand));
}

QFuture<bool> BPEQ::setTreble(int level)
{
    const auto band = toBand<lumo_oca::TrebleEqBand>(level);
    return FEATURE_COMMAND(setTrebleTexts, FeatureCommand::accepted,
                           LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), setTrebleEqBand, band));
}

} // namespace DeviceFeatures
