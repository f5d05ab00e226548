/*
 * Emulates the loudspeaker's vendor objects on a FakeLoudspeaker by registering request handlers
 * over state held in Private: ranged integer scalars, texts, a biquad filter bank with per-filter
 * records, and trigger objects that only log calls. Each set handler checks its big-endian
 * parameters, stores the value and calls notify, which sends a property-changed event only for
 * subscribed objects and logs it. Tests reach the same state through set* methods, which never
 * notify, or change* methods, which do. Getter replies can be given a wrong checksum, a cut length
 * or extra trailing bytes.
 */
#include <fake_loudspeaker/fakelumoobjects.h>

#include <QDataStream>
#include <QVector>
#include <QtEndian>

#include <map>

namespace {

// Method IDs as {definition level, method index}; read as a property ID, the same pair names the
// property a getter reports (see notifyScalar).
constexpr OcaMethodID get4{4, 1};
constexpr OcaMethodID set4{4, 2};
constexpr OcaMethodID get5{5, 1};
constexpr OcaMethodID set5{5, 2};

// The filter bank's methods.
constexpr OcaUint16 GetMetaIndex = 1;
constexpr OcaUint16 SetMetaIndex = 2;
constexpr OcaUint16 GetDirectIndex = 3;
constexpr OcaUint16 SetDirectIndex = 4;
constexpr OcaUint16 GetSampleRateIndex = 5;
constexpr OcaUint16 ResetFilterIndex = 7;
constexpr OcaUint16 ResetAllIndex = 8;
constexpr OcaUint16 GetProfileFlagIndex = 9;
constexpr OcaUint16 SetProfileFlagIndex = 10;
constexpr OcaUint16 ChangesDoneIndex = 12;
constexpr OcaUint16 SaveIndex = 13;
constexpr OcaUint16 RestoreIndex = 14;

// "Current value changed", written after every notified value.
constexpr quint16 ChangeType = 1;

// Puts a stream into the wire format used for every parameter: big-endian integers, and floats
// written as 4-byte single precision.
QDataStream& writer(QDataStream& stream)
{
    stream.setByteOrder(QDataStream::BigEndian);
    stream.setFloatingPointPrecision(QDataStream::SinglePrecision);
    return stream;
}

// Writes value cut to the given width with no range check, so 300 written as UInt8 goes out as 44.
void writeRaw(QDataStream& out, FakeLumoObjects::Width width, qint64 value)
{
    switch (width) {
    case FakeLumoObjects::Width::Int8:
        out << qint8(value);
        break;
    case FakeLumoObjects::Width::UInt8:
        out << quint8(value);
        break;
    case FakeLumoObjects::Width::UInt16:
        out << quint16(value);
        break;
    }
}

// Reads one value of the given width, sign-extending only Int8; a short stream leaves 0 and sets
// the stream's status, which callers check.
qint64 readRaw(QDataStream& in, FakeLumoObjects::Width width)
{
    switch (width) {
    case FakeLumoObjects::Width::Int8: {
        qint8 value = 0;
        in >> value;
        return value;
    }
    case FakeLumoObjects::Width::UInt8: {
        quint8 value = 0;
        in >> value;
        return value;
    }
    case FakeLumoObjects::Width::UInt16: {
        quint16 value = 0;
        in >> value;
        return value;
    }
    }
    return 0;
}

// An OcaString: a count of code points, then the UTF-8 bytes.
void writeText(QDataStream& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    out << quint16(text.toUcs4().size());
    out.writeRawData(utf8.constData(), utf8.size());
}

// The text is always the last parameter: the bytes that remain, cut to the
// count of code points.
QString readText(QDataStream& in)
{
    quint16 count = 0;
    in >> count;
    const QByteArray bytes = in.device()->readAll();
    const QVector<uint> points = QString::fromUtf8(bytes).toUcs4().mid(0, count);
    return QString::fromUcs4(points.constData(), points.size());
}

// Fletcher-style checksum over 16-bit little-endian words, both sums wrapping at 65536, with the
// sum of sums in the high half; a trailing odd byte is ignored. Example: bytes 01 00 02 00 give
// words 1 and 2, so s1 goes 1 then 3, s2 goes 1 then 4, and the result is 0x00040003.
quint32 fletcher(const QByteArray& littleEndian)
{
    quint16 s1 = 0;
    quint16 s2 = 0;
    for (int i = 0; i + 1 < littleEndian.size(); i += 2) {
        const quint16 word = qFromLittleEndian<quint16>(littleEndian.constData() + i);
        s1 = quint16(s1 + word);
        s2 = quint16(s2 + s1);
    }
    return quint32(s2) << 16 | s1;
}

// Like writer but little-endian; checksums are computed over this encoding, not over the
// big-endian wire bytes.
QDataStream& littleEndian(QDataStream& stream)
{
    stream.setByteOrder(QDataStream::LittleEndian);
    stream.setFloatingPointPrecision(QDataStream::SinglePrecision);
    return stream;
}

FakeLoudspeaker::Reply replyWith(const QByteArray& bytes, quint8 count)
{
    return FakeLoudspeaker::Reply{0, Ocp1::Parameters{count, bytes}};
}

FakeLoudspeaker::Reply statusReply(OcaStatus status)
{
    return FakeLoudspeaker::Reply{status, Ocp1::Parameters::empty};
}

// The record reported for a filter never stored or since reset, sealed so its checksum matches its
// fields.
FakeLumoObjects::MetaRecord defaultMeta(quint32 filter)
{
    return FakeLumoObjects::sealed(
        FakeLumoObjects::MetaRecord{filter, 0, 1000.0f, 0.707f, 0.0f, 0});
}

// Only b0 is 1; every other coefficient is 0.
FakeLumoObjects::DirectRecord defaultDirect(quint32 filter)
{
    return FakeLumoObjects::sealed(
        FakeLumoObjects::DirectRecord{filter, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0});
}

} // namespace

// Holds all emulated state; handlers registered on the loudspeaker capture this pointer, so it
// must outlive their registration.
class FakeLumoObjects::Private
{
public:
    Private(FakeLumoObjects* q, FakeLoudspeaker* loudspeaker)
        : q(q)
        , loudspeaker(loudspeaker)
    {
    }

    void addScalar(OcaONo object, OcaMethodID getter, OcaMethodID setter, Width width, qint64 value,
                   qint64 lowest, qint64 highest);
    // A value the loudspeaker only reports.
    void addReportedValue(OcaONo object, OcaMethodID property, Width width);
    void addText(OcaONo object);
    void addTrigger(OcaONo object, OcaMethodID method);
    void addBiquads();

    std::optional<FakeLoudspeaker::Reply> biquadCommand(const Ocp1::Command& command);
    FakeLoudspeaker::Reply getterReply(const QByteArray& bytes, quint8 count) const;
    QByteArray encoded(const MetaRecord& record) const;
    QByteArray encoded(const DirectRecord& record) const;

    // Sends the value's notification when the object is subscribed.
    void notify(OcaONo object, OcaPropertyID property, const QByteArray& value);
    void notifyScalar(const Scalar& scalar);

    FakeLumoObjects* const q;
    FakeLoudspeaker* const loudspeaker;

    // Keyed by object number; at() on these maps throws std::out_of_range for an object that was
    // never added.
    std::map<OcaONo, Scalar> scalars;
    std::map<OcaONo, QString> texts;
    qint32 profileFlag = 0;
    qint32 sampleRate = 48000;
    // Only filters stored by a set or by the test; reads of other filters fall back to defaultMeta
    // or defaultDirect.
    std::map<quint32, MetaRecord> meta;
    std::map<quint32, DirectRecord> direct;

    // wrongChecksum changes encoded records in replies and notifications, replyLength and
    // replyTail change only getter replies; the stored state is never touched by them.
    bool wrongChecksum = false;
    std::optional<int> replyLength;
    QByteArray replyTail;

    // Logs in arrival order: calls to trigger objects and biquad actions, and the notifications
    // actually sent.
    QList<Trigger> triggers;
    QList<std::pair<OcaONo, OcaPropertyID>> notifications;
};

// Handlers look the scalar up on every call instead of capturing it, so later setValue or setRange
// calls are seen.
void FakeLumoObjects::Private::addScalar(OcaONo object, OcaMethodID getter, OcaMethodID setter,
                                         Width width, qint64 value, qint64 lowest, qint64 highest)
{
    scalars[object] = Scalar{object, getter, setter, width, value, lowest, highest};
    // Answers with three parameters, value, lowest and highest, each in the scalar's width.
    loudspeaker->setMethod(object, getter, [this, object](const Ocp1::Command&) {
        const Scalar& scalar = scalars.at(object);
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        writer(out);
        writeRaw(out, scalar.width, scalar.value);
        writeRaw(out, scalar.width, scalar.lowest);
        writeRaw(out, scalar.width, scalar.highest);
        return std::optional<FakeLoudspeaker::Reply>(getterReply(bytes, 3));
    });
    loudspeaker->setMethod(object, setter, [this, object](const Ocp1::Command& command) {
        Scalar& scalar = scalars.at(object);
        QDataStream in(command.parameters.data);
        writer(in);
        const qint64 value = readRaw(in, scalar.width);
        // Fewer bytes than the width answers ParameterError.
        if (in.status() != QDataStream::Ok)
            return std::optional<FakeLoudspeaker::Reply>(statusReply(ParameterError));
        // Example: InputGain allows -120..24, so a set of 30 answers ParameterOutOfRange, leaving
        // the value unchanged and sending nothing.
        if (value < scalar.lowest || value > scalar.highest)
            return std::optional<FakeLoudspeaker::Reply>(statusReply(ParameterOutOfRange));
        scalar.value = value;
        // Notifies even when the new value equals the old one.
        notifyScalar(scalar);
        return std::optional<FakeLoudspeaker::Reply>(FakeLoudspeaker::Reply{});
    });
}

// Adds the object without method handlers; only changeValue or setValue alter it. Getter and
// setter both hold property, so notifyScalar reports under that ID, and the 0..1 range is only
// what scalar() returns.
void FakeLumoObjects::Private::addReportedValue(OcaONo object, OcaMethodID property, Width width)
{
    scalars[object] = Scalar{object, property, property, width, 0, 0, 1};
    loudspeaker->addObject(object);
}

void FakeLumoObjects::Private::addText(OcaONo object)
{
    // Creates an empty entry so text() and the handlers' at() find the object.
    texts[object];
    loudspeaker->setMethod(object, get5, [this, object](const Ocp1::Command&) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        writer(out);
        writeText(out, texts.at(object));
        return std::optional<FakeLoudspeaker::Reply>(getterReply(bytes, 1));
    });
    // Goes through changeText so a remote set also notifies; the set always answers with success,
    // whatever readText parsed.
    loudspeaker->setMethod(object, set5, [this, object](const Ocp1::Command& command) {
        QDataStream in(command.parameters.data);
        writer(in);
        q->changeText(object, readText(in));
        return std::optional<FakeLoudspeaker::Reply>(FakeLoudspeaker::Reply{});
    });
}

void FakeLumoObjects::Private::addTrigger(OcaONo object, OcaMethodID method)
{
    // Logs the call with its raw parameters and changes no state.
    loudspeaker->setMethod(object, method, [this, object, method](const Ocp1::Command& command) {
        triggers.append(Trigger{object, method, command.parameters.data});
        return std::optional<FakeLoudspeaker::Reply>(FakeLoudspeaker::Reply{});
    });
}

void FakeLumoObjects::Private::addBiquads()
{
    // Each listed index at level 5 of Biquads is routed to the one dispatcher below.
    for (const OcaUint16 index :
         {GetMetaIndex, SetMetaIndex, GetDirectIndex, SetDirectIndex, GetSampleRateIndex,
          ResetFilterIndex, ResetAllIndex, GetProfileFlagIndex, SetProfileFlagIndex,
          ChangesDoneIndex, SaveIndex, RestoreIndex}) {
        loudspeaker->setMethod(
            Biquads, OcaMethodID{5, index},
            [this](const Ocp1::Command& command) { return biquadCommand(command); });
    }
}

std::optional<FakeLoudspeaker::Reply> FakeLumoObjects::Private::biquadCommand(
    const Ocp1::Command& command)
{
    QDataStream in(command.parameters.data);
    writer(in);
    const OcaUint16 index = command.methodId.methodIndex;
    switch (index) {
    // A missing or short filter index leaves filter 0, so that filter's record is returned; six
    // parameters: index, type, frequency, q, gain and checksum.
    case GetMetaIndex: {
        quint32 filter = 0;
        in >> filter;
        return getterReply(encoded(q->metaRecord(filter)), 6);
    }
    // Seven parameters: index, the five coefficients and checksum.
    case GetDirectIndex: {
        quint32 filter = 0;
        in >> filter;
        return getterReply(encoded(q->directRecord(filter)), 7);
    }
    case SetMetaIndex: {
        MetaRecord record;
        in >> record.index >> record.type >> record.frequency >> record.q >> record.gain >>
            record.checksum;
        // The checksum is recomputed over the little-endian fields; a mismatch or short data
        // rejects the set and stores nothing. The record is filed under its own index field.
        if (in.status() != QDataStream::Ok || record.checksum != checksum(record))
            return statusReply(ParameterError);
        q->changeMetaRecord(record);
        return FakeLoudspeaker::Reply{};
    }
    case SetDirectIndex: {
        DirectRecord record;
        in >> record.index >> record.a1 >> record.a2 >> record.b0 >> record.b1 >> record.b2 >>
            record.checksum;
        if (in.status() != QDataStream::Ok || record.checksum != checksum(record))
            return statusReply(ParameterError);
        q->changeDirectRecord(record);
        return FakeLoudspeaker::Reply{};
    }
    case GetSampleRateIndex: {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        writer(out) << sampleRate;
        return getterReply(bytes, 1);
    }
    case GetProfileFlagIndex: {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        writer(out) << profileFlag;
        return getterReply(bytes, 1);
    }
    // changeProfileFlag both stores and notifies.
    case SetProfileFlagIndex: {
        qint32 flag = 0;
        in >> flag;
        if (in.status() != QDataStream::Ok)
            return statusReply(ParameterError);
        q->changeProfileFlag(flag);
        return FakeLoudspeaker::Reply{};
    }
    // Erasing makes later reads of this filter return the defaults.
    case ResetFilterIndex: {
        quint32 filter = 0;
        in >> filter;
        meta.erase(filter);
        direct.erase(filter);
        break;
    }
    case ResetAllIndex:
        meta.clear();
        direct.clear();
        break;
    default:
        break;
    }
    // Only reset, reset-all, changes-done, save and restore get here; every get and set returned
    // above, so those are never logged.
    triggers.append(Trigger{Biquads, command.methodId, command.parameters.data});
    return FakeLoudspeaker::Reply{};
}

FakeLoudspeaker::Reply FakeLumoObjects::Private::getterReply(const QByteArray& bytes,
                                                             quint8 count) const
{
    // Example: with replyLength 2 and a one-byte tail, a 3-byte scalar reply becomes its first 2
    // bytes plus that byte, still declared as three parameters.
    QByteArray reply = replyLength ? bytes.left(*replyLength) : bytes;
    reply += replyTail;
    return replyWith(reply, count);
}

QByteArray FakeLumoObjects::Private::encoded(const MetaRecord& record) const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // XOR with 0x00010001 flips the lowest bit of each 16-bit half of the checksum, so both sums
    // mismatch; the stored record keeps its own checksum.
    writer(out) << record.index << record.type << record.frequency << record.q << record.gain
                << quint32(wrongChecksum ? record.checksum ^ 0x00010001 : record.checksum);
    return bytes;
}

QByteArray FakeLumoObjects::Private::encoded(const DirectRecord& record) const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    writer(out) << record.index << record.a1 << record.a2 << record.b0 << record.b1 << record.b2
                << quint32(wrongChecksum ? record.checksum ^ 0x00010001 : record.checksum);
    return bytes;
}

void FakeLumoObjects::Private::notify(OcaONo object, OcaPropertyID property,
                                      const QByteArray& value)
{
    // For an unsubscribed object nothing is sent and nothing is logged in notifications.
    if (!loudspeaker->subscribedObjects().contains(object))
        return;
    QByteArray data = value;
    QDataStream out(&data, QIODevice::Append);
    // Appended after the value in the same byte order.
    writer(out) << ChangeType;
    notifications.append({object, property});
    loudspeaker->sendPropertyChanged(object, property, data);
}

void FakeLumoObjects::Private::notifyScalar(const Scalar& scalar)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    writer(out);
    writeRaw(out, scalar.width, scalar.value);
    // The property ID reuses the getter's ID: get5 {5,1} becomes property {5,1}.
    notify(scalar.object, OcaPropertyID{scalar.getter.defLevel, scalar.getter.methodIndex}, bytes);
}

FakeLumoObjects::FakeLumoObjects(FakeLoudspeaker* loudspeaker, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this, loudspeaker))
{
    // Initial value and range per scalar, e.g. OutputMode starts at 1 within 1..5 and
    // FrontLedBrightness at 128 within 0..255.
    d->addScalar(InputGain, get5, set5, Width::Int8, 0, -120, 24);
    d->addScalar(SelectedInput, get4, set4, Width::UInt16, 0, 0, 4);
    d->addScalar(OutputMode, get4, set4, Width::UInt16, 1, 1, 5);
    d->addScalar(SignalDelay, get5, set5, Width::UInt8, 0, 0, 100);
    d->addScalar(BassEqBand, get5, set5, Width::Int8, 0, -2, 1);
    d->addScalar(DeskEqBand, get5, set5, Width::Int8, 0, -2, 0);
    d->addScalar(PresenceEqBand, get5, set5, Width::Int8, 0, -1, 1);
    d->addScalar(TrebleEqBand, get5, set5, Width::Int8, 0, -1, 1);
    d->addScalar(Voicing, get4, set4, Width::UInt16, 0, 0, 2);
    d->addScalar(Sleep, get4, set4, Width::UInt16, 0, 0, 1);
    d->addScalar(FrontLedBrightness, get4, set4, Width::UInt16, 128, 0, 255);
    d->addScalar(RearLedEnable, get4, set4, Width::UInt16, 1, 0, 1);
    d->addScalar(FrontLedMode, get4, set4, Width::UInt16, 0, 0, 1);
    d->addScalar(SpeakerGroup, get5, set5, Width::UInt8, 0, 0, 255);
    // Set by the loudspeaker's own button.
    d->addReportedValue(ReverseIdentify, get5, Width::Int8);
    d->addText(FriendlyName);
    d->addText(PairedControllerId);
    d->addTrigger(IdentifyTrigger, set5);
    d->addTrigger(FactoryDefaults, set4);
    d->addBiquads();
}

// Runs before d is destroyed, so no registered handler is left pointing at freed Private state.
FakeLumoObjects::~FakeLumoObjects()
{
    // The handlers refer to this object.
    for (const OcaONo object :
         {InputGain,       SelectedInput,   OutputMode,         SignalDelay,   BassEqBand,
          DeskEqBand,      PresenceEqBand,  TrebleEqBand,       Voicing,       Biquads,
          Sleep,           FactoryDefaults, FrontLedBrightness, RearLedEnable, FrontLedMode,
          IdentifyTrigger, ReverseIdentify, FriendlyName,       SpeakerGroup,  PairedControllerId})
        d->loudspeaker->removeObject(object);
}

// Fletcher sum over the little-endian encoding of every field except the checksum itself; the set
// handlers compare against this value.
quint32 FakeLumoObjects::checksum(const MetaRecord& record)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    littleEndian(out) << record.index << record.type << record.frequency << record.q << record.gain;
    return fletcher(bytes);
}

quint32 FakeLumoObjects::checksum(const DirectRecord& record)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    littleEndian(out) << record.index << record.a1 << record.a2 << record.b0 << record.b1
                      << record.b2;
    return fletcher(bytes);
}

// Returns a copy with checksum filled from the other fields; a field changed afterwards needs
// sealing again.
FakeLumoObjects::MetaRecord FakeLumoObjects::sealed(MetaRecord record)
{
    record.checksum = checksum(record);
    return record;
}

FakeLumoObjects::DirectRecord FakeLumoObjects::sealed(DirectRecord record)
{
    record.checksum = checksum(record);
    return record;
}

FakeLumoObjects::Scalar FakeLumoObjects::scalar(OcaONo object) const
{
    return d->scalars.at(object);
}

qint64 FakeLumoObjects::value(OcaONo object) const
{
    return d->scalars.at(object).value;
}

// Stores without notifying and without a range check; changeValue notifies.
void FakeLumoObjects::setValue(OcaONo object, qint64 value)
{
    d->scalars.at(object).value = value;
}

// The current value is not moved into the new range.
void FakeLumoObjects::setRange(OcaONo object, qint64 lowest, qint64 highest)
{
    Scalar& scalar = d->scalars.at(object);
    scalar.lowest = lowest;
    scalar.highest = highest;
}

QString FakeLumoObjects::text(OcaONo object) const
{
    return d->texts.at(object);
}

// Unlike changeText, sends no notification.
void FakeLumoObjects::setText(OcaONo object, const QString& text)
{
    d->texts.at(object) = text;
}

qint32 FakeLumoObjects::profileFlag() const
{
    return d->profileFlag;
}

// Unlike changeProfileFlag, sends no notification.
void FakeLumoObjects::setProfileFlag(qint32 flag)
{
    d->profileFlag = flag;
}

qint32 FakeLumoObjects::sampleRate() const
{
    return d->sampleRate;
}

// Read only by the GetSampleRate reply; no notification exists for it.
void FakeLumoObjects::setSampleRate(qint32 rate)
{
    d->sampleRate = rate;
}

// The default is returned without being stored.
FakeLumoObjects::MetaRecord FakeLumoObjects::metaRecord(quint32 filter) const
{
    const auto found = d->meta.find(filter);
    return found != d->meta.end() ? found->second : defaultMeta(filter);
}

FakeLumoObjects::DirectRecord FakeLumoObjects::directRecord(quint32 filter) const
{
    const auto found = d->direct.find(filter);
    return found != d->direct.end() ? found->second : defaultDirect(filter);
}

// Stored as given, checksum included, so a test can hold a record whose checksum does not match
// its fields.
void FakeLumoObjects::setMetaRecord(const MetaRecord& record)
{
    d->meta[record.index] = record;
}

void FakeLumoObjects::setDirectRecord(const DirectRecord& record)
{
    d->direct[record.index] = record;
}

void FakeLumoObjects::changeValue(OcaONo object, qint64 value)
{
    Scalar& scalar = d->scalars.at(object);
    scalar.value = value;
    d->notifyScalar(scalar);
}

void FakeLumoObjects::changeText(OcaONo object, const QString& text)
{
    d->texts.at(object) = text;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    writer(out);
    writeText(out, text);
    // {5,1} matches get5, the method the text getter is registered under.
    d->notify(object, OcaPropertyID{5, 1}, bytes);
}

void FakeLumoObjects::changeProfileFlag(qint32 flag)
{
    d->profileFlag = flag;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    writer(out) << flag;
    d->notify(Biquads, OcaPropertyID{5, GetProfileFlagIndex}, bytes);
}

void FakeLumoObjects::changeMetaRecord(const MetaRecord& record)
{
    setMetaRecord(record);
    // The notified record passes through encoded, so setWrongChecksum affects it too.
    d->notify(Biquads, OcaPropertyID{5, GetMetaIndex}, d->encoded(record));
}

void FakeLumoObjects::changeDirectRecord(const DirectRecord& record)
{
    setDirectRecord(record);
    d->notify(Biquads, OcaPropertyID{5, GetDirectIndex}, d->encoded(record));
}

void FakeLumoObjects::setWrongChecksum(bool wrong)
{
    d->wrongChecksum = wrong;
}

// nullopt sends getter replies whole; a value cuts them to that many bytes before the tail is
// added.
void FakeLumoObjects::setReplyLength(std::optional<int> bytes)
{
    d->replyLength = bytes;
}

void FakeLumoObjects::setReplyTail(const QByteArray& tail)
{
    d->replyTail = tail;
}

// Copies in call order; neither list is ever cleared here.
QList<FakeLumoObjects::Trigger> FakeLumoObjects::triggers() const
{
    return d->triggers;
}

QList<std::pair<OcaONo, OcaPropertyID>> FakeLumoObjects::notificationsSent() const
{
    return d->notifications;
}
