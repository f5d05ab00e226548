/*
 * Implements the ten fakes and the set that builds them. Each constructor first registers a
 * default reply for every method it answers. Each interface method then passes its method name and
 * its formatted arguments to the feature's FakeCalls, and gets its future back from there.
 * FakeFeatureSet creates only the kinds asked for, all on its one shared log. It adds them to its
 * pool in a fixed order; add() appends further features after them.
 */
#include <fake_features/fakefeatures.h>

#include <L01-base-types/uidtype.h>

namespace fake_features {

namespace {

// Turns the macros' stringized method names and the literal names below into QStrings. Each name
// must match, character for character, the one a test passes to reply().
QString s(const char* text)
{
    return QString::fromLatin1(text);
}

} // namespace

// A null log is allowed: FakeCalls then makes a log of its own. names keeps the interface's name
// first and the class name second.
FakeFeature::FakeFeature(const std::shared_ptr<FakeCallLog>& log, QStringList names)
    : m_calls(log)
    , m_names(std::move(names))
{
}

FakeFeature::~FakeFeature() = default;

// Every reply is made up front, so that a setter answers true and a test may
// ask for a reply before the first call.
#define FAKE_SETTER(method) m_calls.reply<bool>(s(#method), true)
// type must be the same type the method later passes to m_calls.call<...>. A mismatch is the case
// that wrongType() reports before it aborts.
#define FAKE_GETTER(type, method, value) m_calls.reply<type>(s(#method), value)

// The interface base gets an empty first argument and a default UidType. GetNames().constFirst()
// takes the first of the interface's names, which becomes the fake's first name.
FakeBPEQ::FakeBPEQ(const std::shared_ptr<FakeCallLog>& log, const QString& className)
    : IBPEQ({}, UidType())
    , FakeFeature(log, {GetNames().constFirst(), className})
{
    FAKE_GETTER(int, getBass, 0);
    FAKE_GETTER(int, getDesk, 0);
    FAKE_GETTER(int, getPresence, 0);
    FAKE_GETTER(int, getTreble, 0);
    // The setters are registered after the getters. Each starts out answering true until a test
    // changes its reply.
    FAKE_SETTER(setBass);
    FAKE_SETTER(setDesk);
    FAKE_SETTER(setPresence);
    FAKE_SETTER(setTreble);
}

QFuture<int> FakeBPEQ::getBass()
{
    return m_calls.call<int>(s("getBass"));
}

QFuture<bool> FakeBPEQ::setBass(int level)
{
    return m_calls.call<bool>(s("setBass"), fakeArgument(level));
}

QFuture<int> FakeBPEQ::getDesk()
{
    return m_calls.call<int>(s("getDesk"));
}

QFuture<bool> FakeBPEQ::setDesk(int level)
{
    return m_calls.call<bool>(s("setDesk"), fakeArgument(level));
}

QFuture<int> FakeBPEQ::getPresence()
{
    return m_calls.call<int>(s("getPresence"));
}

QFuture<bool> FakeBPEQ::setPresence(int level)
{
    return m_calls.call<bool>(s("setPresence"), fakeArgument(level));
}

QFuture<int> FakeBPEQ::getTreble()
{
    return m_calls.call<int>(s("getTreble"));
}

QFuture<bool> FakeBPEQ::setTreble(int level)
{
    return m_calls.call<bool>(s("setTreble"), fakeArgument(level));
}

FakeBiquadsSettings::FakeBiquadsSettings(const std::shared_ptr<FakeCallLog>& log,
                                         const QString& className)
    : IBiquadsSettings({}, UidType())
    , FakeFeature(log, {GetNames().constFirst(), className})
{
    // A default-constructed BandParameter is the answer for every index, because the index is only
    // logged.
    FAKE_GETTER(BandParameter, getFilterMetaCoeffs, BandParameter());
    FAKE_GETTER(lumo_oca::BiquadDirect, getFilterDirectCoeffs, lumo_oca::BiquadDirect());
    // By default the answer holds six default-constructed coefficient sets.
    FAKE_GETTER(QVector<lumo_oca::BiquadDirect>, getAllFiltersDirectCoeffs,
                QVector<lumo_oca::BiquadDirect>(6));
    FAKE_GETTER(ProfileFlag, getFilterProfileFlag, Advance);
    FAKE_SETTER(storeFiltersCoeffs);
    FAKE_SETTER(restoreFiltersCoeffs);
    FAKE_SETTER(resetFiltersCoeffs);
    // applySentCoeffsToDSP and setFilterProfileFlag return a success flag, so they share the
    // setter default of true.
    FAKE_SETTER(applySentCoeffsToDSP);
    FAKE_SETTER(setFilterProfileFlag);
    // These two are registered under their public names, without "Impl". A test therefore asks for
    // reply<bool>("setFilterMetaCoeffs"), even though the code below lives in the Impl overrides.
    FAKE_SETTER(setFilterMetaCoeffs);
    FAKE_SETTER(setAllFiltersDirectCoeffs);
}

QFuture<FakeBiquadsSettings::BandParameter> FakeBiquadsSettings::getFilterMetaCoeffs(int index)
{
    return m_calls.call<BandParameter>(s("getFilterMetaCoeffs"), fakeArgument(index));
}

QFuture<lumo_oca::BiquadDirect> FakeBiquadsSettings::getFilterDirectCoeffs(int index)
{
    return m_calls.call<lumo_oca::BiquadDirect>(s("getFilterDirectCoeffs"), fakeArgument(index));
}

QFuture<QVector<lumo_oca::BiquadDirect>> FakeBiquadsSettings::getAllFiltersDirectCoeffs()
{
    return m_calls.call<QVector<lumo_oca::BiquadDirect>>(s("getAllFiltersDirectCoeffs"));
}

QFuture<bool> FakeBiquadsSettings::storeFiltersCoeffs()
{
    return m_calls.call<bool>(s("storeFiltersCoeffs"));
}

QFuture<bool> FakeBiquadsSettings::restoreFiltersCoeffs()
{
    return m_calls.call<bool>(s("restoreFiltersCoeffs"));
}

QFuture<bool> FakeBiquadsSettings::resetFiltersCoeffs()
{
    return m_calls.call<bool>(s("resetFiltersCoeffs"));
}

QFuture<bool> FakeBiquadsSettings::applySentCoeffsToDSP(int band)
{
    return m_calls.call<bool>(s("applySentCoeffsToDSP"), fakeArgument(band));
}

QFuture<FakeBiquadsSettings::ProfileFlag> FakeBiquadsSettings::getFilterProfileFlag()
{
    return m_calls.call<ProfileFlag>(s("getFilterProfileFlag"));
}

QFuture<bool> FakeBiquadsSettings::setFilterProfileFlag(ProfileFlag flag)
{
    // Enum arguments are logged as their integer value, so a test compares against the number and
    // not the enumerator name.
    return m_calls.call<bool>(s("setFilterProfileFlag"), fakeArgument(int(flag)));
}

QFuture<bool> FakeBiquadsSettings::setFilterMetaCoeffsImpl(const BandParameter& param)
{
    // index and type are logged as integers. f goes through QString::number directly rather than
    // fakeArgument, so it takes that function's default formatting. g and q are converted to
    // double and printed with 15 significant digits.
    const QStringList arguments{fakeArgument(int(param.index)), fakeArgument(param.enabled),
                                fakeArgument(int(param.type)),  QString::number(param.f),
                                fakeArgument(double(param.g)),  fakeArgument(double(param.q))};
    return m_calls.call<bool>(s("setFilterMetaCoeffs"), arguments.join(QStringLiteral(", ")));
}

QFuture<bool> FakeBiquadsSettings::setAllFiltersDirectCoeffsImpl(
    const QVector<lumo_oca::BiquadDirect>& coeffs)
{
    // Only the number of coefficient sets is logged, not their values. Six sets log as
    // "setAllFiltersDirectCoeffs(6)".
    return m_calls.call<bool>(s("setAllFiltersDirectCoeffs"), fakeArgument(int(coeffs.size())));
}

FakeDelay::FakeDelay(const std::shared_ptr<FakeCallLog>& log, const QString& className)
    : IDelay({}, UidType())
    , FakeFeature(log, {GetNames().constFirst(), className})
{
    FAKE_GETTER(double, getMillisecondDelay, 0.0);
    FAKE_SETTER(setMillisecondDelay);
}

QFuture<double> FakeDelay::getMillisecondDelay()
{
    return m_calls.call<double>(s("getMillisecondDelay"));
}

QFuture<bool> FakeDelay::setMillisecondDelay(double delay)
{
    return m_calls.call<bool>(s("setMillisecondDelay"), fakeArgument(delay));
}

FakeDeviceInfo::FakeDeviceInfo(const std::shared_ptr<FakeCallLog>& log, const QString& className)
    : IDeviceInfo({}, UidType())
    , FakeFeature(log, {GetNames().constFirst(), className})
{
    FAKE_GETTER(QString, getDeviceName, QString());
    FAKE_GETTER(QString, getMac, QString());
    FAKE_GETTER(QString, getSerialNumber, QString());
    FAKE_GETTER(QString, getModelName, QString());
    FAKE_SETTER(setDeviceName);
    FAKE_SETTER(triggerIdentify);
}

QFuture<bool> FakeDeviceInfo::setDeviceName(const QString& name)
{
    return m_calls.call<bool>(s("setDeviceName"), fakeArgument(name));
}

QFuture<QString> FakeDeviceInfo::getDeviceName()
{
    return m_calls.call<QString>(s("getDeviceName"));
}

QFuture<QString> FakeDeviceInfo::getMac()
{
    return m_calls.call<QString>(s("getMac"));
}

QFuture<QString> FakeDeviceInfo::getSerialNumber()
{
    return m_calls.call<QString>(s("getSerialNumber"));
}

QFuture<QString> FakeDeviceInfo::getModelName()
{
    return m_calls.call<QString>(s("getModelName"));
}

QFuture<bool> FakeDeviceInfo::triggerIdentify()
{
    return m_calls.call<bool>(s("triggerIdentify"));
}

FakeDeviceServices::FakeDeviceServices(const std::shared_ptr<FakeCallLog>& log,
                                       const QString& className)
    : IDeviceServices({}, UidType())
    , FakeFeature(log, {GetNames().constFirst(), className})
{
    // The default firmware date is an invalid QDate, since the date is not set.
    FAKE_GETTER(QDate, getFwDate, QDate());
    FAKE_SETTER(reset);
    FAKE_SETTER(reboot);
    FAKE_SETTER(performFwUpdate);
}

QFuture<bool> FakeDeviceServices::reset()
{
    return m_calls.call<bool>(s("reset"));
}

QFuture<bool> FakeDeviceServices::reboot()
{
    return m_calls.call<bool>(s("reboot"));
}

QFuture<QDate> FakeDeviceServices::getFwDate()
{
    return m_calls.call<QDate>(s("getFwDate"));
}

QFuture<bool> FakeDeviceServices::performFwUpdate()
{
    return m_calls.call<bool>(s("performFwUpdate"));
}

// Returns nothing and has no reply to look up, so the call is only written to the log, as
// "reconnectToDevice()".
void FakeDeviceServices::reconnectToDevice()
{
    m_calls.logCall(s("reconnectToDevice"), QString());
}

// The value is stored before the signal, so a slot that reads fwUpdateState() during the
// notification already sees the new state.
void FakeDeviceServices::setFwUpdateState(FwUpdateState state)
{
    m_state = state;
    Q_EMIT fwUpdateStateChanged(state);
}

// Same order as setFwUpdateState: a connected slot calling fwUpdateProgress() gets the value just
// emitted.
void FakeDeviceServices::setFwUpdateProgress(double progress)
{
    m_progress = progress;
    Q_EMIT fwUpdateProgressChanged(progress);
}

FakeInputGain::FakeInputGain(const std::shared_ptr<FakeCallLog>& log, const QString& className)
    : IInputGain({}, UidType())
    , FakeFeature(log, {GetNames().constFirst(), className})
{
    FAKE_GETTER(double, getGain, 0.0);
    FAKE_SETTER(setGain);
}

QFuture<double> FakeInputGain::getGain()
{
    return m_calls.call<double>(s("getGain"));
}

QFuture<bool> FakeInputGain::setGain(double gain)
{
    return m_calls.call<bool>(s("setGain"), fakeArgument(gain));
}

FakeInputSelection::FakeInputSelection(const std::shared_ptr<FakeCallLog>& log,
                                       const QString& className)
    : IInputSelection({}, UidType())
    , FakeFeature(log, {GetNames().constFirst(), className})
{
    // Until a test sets another reply, getSelectedInput answers XLR. Likewise getOutputMode
    // answers Normal, getVoicing answers Pure and getSleepState answers false.
    FAKE_GETTER(Input, getSelectedInput, XLR);
    FAKE_SETTER(selectInput);
}

QFuture<FakeInputSelection::Input> FakeInputSelection::getSelectedInput()
{
    return m_calls.call<Input>(s("getSelectedInput"));
}

QFuture<bool> FakeInputSelection::selectInput(Input input)
{
    // The Input value goes into the log as its integer, like the other enum setters.
    return m_calls.call<bool>(s("selectInput"), fakeArgument(int(input)));
}

FakeOutputMode::FakeOutputMode(const std::shared_ptr<FakeCallLog>& log, const QString& className)
    : IOutputMode({}, UidType())
    , FakeFeature(log, {GetNames().constFirst(), className})
{
    FAKE_GETTER(Mode, getOutputMode, Normal);
    FAKE_SETTER(setOutputMode);
}

QFuture<FakeOutputMode::Mode> FakeOutputMode::getOutputMode()
{
    return m_calls.call<Mode>(s("getOutputMode"));
}

QFuture<bool> FakeOutputMode::setOutputMode(Mode mode)
{
    return m_calls.call<bool>(s("setOutputMode"), fakeArgument(int(mode)));
}

FakeSleep::FakeSleep(const std::shared_ptr<FakeCallLog>& log, const QString& className)
    : ISleep({}, UidType())
    , FakeFeature(log, {GetNames().constFirst(), className})
{
    FAKE_GETTER(bool, getSleepState, false);
    FAKE_SETTER(setSleepState);
}

QFuture<bool> FakeSleep::getSleepState()
{
    return m_calls.call<bool>(s("getSleepState"));
}

QFuture<bool> FakeSleep::setSleepState(bool sleepState)
{
    return m_calls.call<bool>(s("setSleepState"), fakeArgument(sleepState));
}

FakeVoicing::FakeVoicing(const std::shared_ptr<FakeCallLog>& log, const QString& className)
    : IVoicing({}, UidType())
    , FakeFeature(log, {GetNames().constFirst(), className})
{
    FAKE_GETTER(Option, getVoicing, Pure);
    FAKE_SETTER(setVoicing);
}

QFuture<FakeVoicing::Option> FakeVoicing::getVoicing()
{
    return m_calls.call<Option>(s("getVoicing"));
}

QFuture<bool> FakeVoicing::setVoicing(Option option)
{
    return m_calls.call<bool>(s("setVoicing"), fakeArgument(int(option)));
}

#undef FAKE_SETTER
#undef FAKE_GETTER

namespace {

// If kind is not in kinds, the fake's pointer stays empty and the pool is untouched. Otherwise the
// fake is built on the shared log with its default class name. The same object is both held in the
// set's member and added to the pool, so the test's handle and the pool's feature are one.
template <typename Fake>
void make(FakeFeatureSet::Kinds kinds, FakeFeatureSet::Kind kind,
          const std::shared_ptr<FakeCallLog>& log, std::shared_ptr<Fake>& fake,
          TransportFeaturePool& pool)
{
    if (!kinds.testFlag(kind))
        return;
    fake = std::make_shared<Fake>(log);
    pool.addFeature(fake);
}

} // namespace

// The order of these calls is the order of the features in the pool. For example,
// FakeFeatureSet(InputGain | Sleep) fills only inputGain and sleep, with inputGain first.
FakeFeatureSet::FakeFeatureSet(Kinds kinds)
{
    make(kinds, BPEQ, log, bpeq, *pool);
    make(kinds, BiquadsSettings, log, biquadsSettings, *pool);
    make(kinds, Delay, log, delay, *pool);
    make(kinds, DeviceInfo, log, deviceInfo, *pool);
    make(kinds, DeviceServices, log, deviceServices, *pool);
    make(kinds, InputGain, log, inputGain, *pool);
    make(kinds, InputSelection, log, inputSelection, *pool);
    make(kinds, OutputMode, log, outputMode, *pool);
    make(kinds, Sleep, log, sleep, *pool);
    make(kinds, Voicing, log, voicing, *pool);
}

FakeFeatureSet::~FakeFeatureSet() = default;

// The feature goes straight into the pool. It shares the set's log only if the test built it with
// that log.
void FakeFeatureSet::add(const std::shared_ptr<IDeviceFeature>& feature)
{
    pool->addFeature(feature);
}

} // namespace fake_features
