/*
 * Gives a grid panel's QML controls one loudspeaker's mode controller, backplate, equaliser bands,
 * frequency stepping, SoundID state and common settings, each logging what the panel writes. The
 * property setters of the backplate and the mode controller share FakePanelValues::write. It logs
 * "name=value", shows the new value at once and, while refuseWrites is set, restores the old value
 * on the next event-loop turn. The report methods instead set a value as the loudspeaker would,
 * emitting the change signal but with no log entry and no refusal. FakePanelModeController owns
 * the backplate, advanced and SoundID parts as members and exposes them as constant properties.
 */
#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVector>

#include <algorithm>
#include <functional>

// Stand-ins for one loudspeaker's controllers as its grid panel binds to
// them, for the states a test must force: a refused write, a SoundID state.
// Module "PanelFakes" 1.0.

// A value of the loudspeaker: shown at once when written; a refused write
// brings the old value back one event-loop turn later, as a failed send does.
class FakePanelValues : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool refuseWrites MEMBER m_refuseWrites NOTIFY refuseWritesChanged)
    Q_PROPERTY(QStringList writes MEMBER m_writes NOTIFY writesChanged)
    Q_PROPERTY(int refusals MEMBER m_refusals NOTIFY refusalsChanged)

public:
    using QObject::QObject;

    Q_INVOKABLE void clearWrites()
    {
        m_writes.clear();
        Q_EMIT writesChanged();
    }

Q_SIGNALS:
    void refuseWritesChanged();
    void writesChanged();
    void refusalsChanged();

protected:
    // Logs the write, keeps the old value, then stores and notifies, so the panel sees its edit at
    // once. With refuseWrites set, a zero-delay timer on this object restores the kept value,
    // counts a refusal and notifies again. Whether to refuse is decided at write time. Example:
    // gain is 0.0, refuseWrites is true, setGain(3) runs. The log gains "gain=3" and gain reads 3;
    // after the next turn gain is 0.0 again and refusals has gone up by one. The lambda holds a
    // reference to the member field, which lives as long as this object, the timer's context.
    void write(const char* name, QVariant& field, const QVariant& value,
               const std::function<void()>& notify)
    {
        m_writes.append(QString::fromLatin1(name) + QLatin1Char('=') + value.toString());
        Q_EMIT writesChanged();
        const QVariant old = field;
        field = value;
        notify();
        if (!m_refuseWrites)
            return;
        QTimer::singleShot(0, this, [this, &field, old, notify] {
            field = old;
            ++m_refusals;
            notify();
            Q_EMIT refusalsChanged();
        });
    }

private:
    bool m_refuseWrites = false;
    QStringList m_writes;
    int m_refusals = 0;
};

class FakePanelBackplate : public FakePanelValues
{
    Q_OBJECT
    Q_PROPERTY(QVariant bass READ bass WRITE setBass NOTIFY bassChanged)
    Q_PROPERTY(QVariant desk READ desk WRITE setDesk NOTIFY deskChanged)
    Q_PROPERTY(QVariant presence READ presence WRITE setPresence NOTIFY presenceChanged)
    Q_PROPERTY(QVariant treble READ treble WRITE setTreble NOTIFY trebleChanged)

public:
    using FakePanelValues::FakePanelValues;

    QVariant bass() const { return m_bass; }
    QVariant desk() const { return m_desk; }
    QVariant presence() const { return m_presence; }
    QVariant treble() const { return m_treble; }
    void setBass(const QVariant& v)
    {
        write("bass", m_bass, v, [this] { Q_EMIT bassChanged(); });
    }
    void setDesk(const QVariant& v)
    {
        write("desk", m_desk, v, [this] { Q_EMIT deskChanged(); });
    }
    void setPresence(const QVariant& v)
    {
        write("presence", m_presence, v, [this] { Q_EMIT presenceChanged(); });
    }
    void setTreble(const QVariant& v)
    {
        write("treble", m_treble, v, [this] { Q_EMIT trebleChanged(); });
    }

    // Values the loudspeaker reports by itself.
    Q_INVOKABLE void report(const QString& band, int value)
    {
        // fields, names and notifiers are parallel arrays in the same band order, so the index
        // found in names selects both the member and its signal. An unknown band returns with no
        // change.
        QVariant* fields[] = {&m_bass, &m_desk, &m_presence, &m_treble};
        const QStringList names{QStringLiteral("bass"), QStringLiteral("desk"),
                                QStringLiteral("presence"), QStringLiteral("treble")};
        const int i = names.indexOf(band);
        if (i < 0)
            return;
        *fields[i] = value;
        using Signal = void (FakePanelBackplate::*)();
        const Signal notifiers[] = {
            &FakePanelBackplate::bassChanged, &FakePanelBackplate::deskChanged,
            &FakePanelBackplate::presenceChanged, &FakePanelBackplate::trebleChanged};
        Q_EMIT(this->*notifiers[i])();
    }

Q_SIGNALS:
    void bassChanged();
    void deskChanged();
    void presenceChanged();
    void trebleChanged();

private:
    QVariant m_bass = 0;
    QVariant m_desk = 0;
    QVariant m_presence = 0;
    QVariant m_treble = 0;
};

// The six bands with the real list's roles; gain and Q are editable as the
// filter type allows. Writes are recorded as "row:role=value".
class FakePanelBands : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QStringList writes MEMBER m_writes NOTIFY writesChanged)

public:
    enum Roles {
        EnabledBandRole = Qt::UserRole,
        FilterTypeRole,
        FrequencyRole,
        GainRole,
        QRole,
        GainEnabledRole,
        QEnabledRole,
    };

    explicit FakePanelBands(QObject* parent = nullptr)
        : QAbstractListModel(parent)
    {
        // This array fixes the row order, so tests address bands by rows 0 to 5.
        const int freqs[] = {100, 250, 1000, 2500, 5000, 10000};
        for (int f : freqs)
            m_bands.append({false, 1, f, 0.0, 0.7});
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // A flat list: only the invalid root index has rows.
        return parent.isValid() ? 0 : m_bands.size();
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // Rows past the end and roles outside the enumeration give an invalid QVariant.
        if (!index.isValid() || index.row() >= m_bands.size())
            return {};
        const Band& b = m_bands.at(index.row());
        switch (role) {
        case EnabledBandRole:
            return b.enabled;
        case FilterTypeRole:
            return b.type;
        case FrequencyRole:
            return b.f;
        case GainRole:
            return b.gain;
        case QRole:
            return b.q;
        // High and low pass have no gain.
        case GainEnabledRole:
            // Derived from the filter type, so it follows a filterType write at once.
            return b.type != 3 && b.type != 4;
        case QEnabledRole:
            return true;
        }
        return {};
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (!index.isValid() || index.row() >= m_bands.size())
            return false;
        // The write is logged before the role is checked. A write to gainEnabled or qEnabled
        // therefore appears in writes, although setData returns false and the band stays
        // unchanged. Example: setting gain 2.5 on row 3 logs "3:gain=2.5".
        m_writes.append(QStringLiteral("%1:%2=%3")
                            .arg(index.row())
                            .arg(QString::fromLatin1(roleNames().value(role)), value.toString()));
        Q_EMIT writesChanged();
        Band& b = m_bands[index.row()];
        switch (role) {
        case EnabledBandRole:
            b.enabled = value.toBool();
            break;
        case FilterTypeRole:
            b.type = value.toInt();
            break;
        case FrequencyRole:
            b.f = value.toInt();
            break;
        case GainRole:
            b.gain = value.toDouble();
            break;
        case QRole:
            b.q = value.toDouble();
            break;
        default:
            return false;
        }
        // A dataChanged with no role list marks every role of the row as changed, so views bound
        // to gainEnabled refresh after a filterType write.
        Q_EMIT dataChanged(index, index);
        return true;
    }

    QHash<int, QByteArray> roleNames() const override
    {
        return {{EnabledBandRole, "enabledBand"},
                {FilterTypeRole, "filterType"},
                {FrequencyRole, "f"},
                {GainRole, "gain"},
                {QRole, "q"},
                {GainEnabledRole, "gainEnabled"},
                {QEnabledRole, "qEnabled"}};
    }

    // A band as the loudspeaker reports it.
    Q_INVOKABLE void report(int row, const QString& role, const QVariant& value)
    {
        // An unknown role name maps to -1, so it is ignored, as is a row out of range.
        const int r = roleNames().key(role.toLatin1(), -1);
        if (r < 0 || row < 0 || row >= m_bands.size())
            return;
        setData(index(row), value, r);
        // Once the row and role are valid, setData always appends exactly one entry. Removing the
        // last entry leaves writes as they were before the report, but writesChanged still fires
        // twice.
        m_writes.removeLast();
        Q_EMIT writesChanged();
    }

    Q_INVOKABLE void clearWrites()
    {
        m_writes.clear();
        Q_EMIT writesChanged();
    }

Q_SIGNALS:
    void writesChanged();

private:
    struct Band
    {
        bool enabled;
        int type;
        int f;
        double gain;
        double q;
    };
    QVector<Band> m_bands;
    QStringList m_writes;
};

// Steps along a fixed third-octave scale from 20 Hz to 20 kHz as the real
// subcontroller steps along its own.
class FakePanelAdvance : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QAbstractListModel* bandsList READ bandsList CONSTANT)
    Q_PROPERTY(int minFreq READ minFreq CONSTANT)
    Q_PROPERTY(int maxFreq READ maxFreq CONSTANT)

public:
    explicit FakePanelAdvance(QObject* parent = nullptr)
        : QObject(parent)
        , m_bands(this)
    {
    }

    QAbstractListModel* bandsList() { return &m_bands; }
    // These are the ends of m_scale, 20 and 20000. The scale must stay sorted in ascending order
    // for the binary searches below.
    int minFreq() const { return m_scale.front(); }
    int maxFreq() const { return m_scale.back(); }

    Q_INVOKABLE int incrementFreq(int baseFreq) const
    {
        if (baseFreq < minFreq() || baseFreq > maxFreq())
            return -1;
        // upper_bound finds the first step strictly above baseFreq, so values on and off the scale
        // both move up: 1000 gives 1250, 1100 gives 1250, and 20000 stays 20000. Values outside 20
        // to 20000 return -1.
        const auto it = std::upper_bound(m_scale.cbegin(), m_scale.cend(), baseFreq);
        return it == m_scale.cend() ? baseFreq : *it;
    }

    Q_INVOKABLE int decrementFreq(int baseFreq) const
    {
        if (baseFreq < minFreq() || baseFreq > maxFreq())
            return -1;
        // lower_bound finds the first step not below baseFreq, and the step before it is returned:
        // 1000 gives 800, 1100 gives 1000, and 20 stays 20.
        const auto it = std::lower_bound(m_scale.cbegin(), m_scale.cend(), baseFreq);
        return it == m_scale.cbegin() ? baseFreq : *(it - 1);
    }

private:
    FakePanelBands m_bands;
    const QVector<int> m_scale{20,   25,   31,   40,   50,   63,    80,    100,   125,  160,  200,
                               250,  315,  400,  500,  630,  800,   1000,  1250,  1600, 2000, 2500,
                               3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};
};

class FakePanelSoundId : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant isChannel MEMBER m_isChannel NOTIFY isChannelChanged)
    Q_PROPERTY(QVariant channelName MEMBER m_channelName NOTIFY channelNameChanged)

public:
    using QObject::QObject;

Q_SIGNALS:
    void isChannelChanged();
    void channelNameChanged();

private:
    // Both start as not a channel with an empty name. A QML assignment is stored as given and
    // emits its notify signal.
    QVariant m_isChannel = false;
    QVariant m_channelName = QString();
};

class FakePanelModeController : public FakePanelValues
{
    Q_OBJECT
    Q_PROPERTY(int mode MEMBER m_mode NOTIFY modeChanged)
    Q_PROPERTY(QVariant input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(QVariant gain READ gain WRITE setGain NOTIFY gainChanged)
    Q_PROPERTY(QVariant delay READ delay WRITE setDelay NOTIFY delayChanged)
    Q_PROPERTY(QVariant mute READ mute WRITE setMute NOTIFY muteChanged)
    Q_PROPERTY(bool switchModeInProcessing MEMBER m_switching NOTIFY switchModeInProcessingChanged)
    Q_PROPERTY(
        bool applySnapshotInProcessing MEMBER m_applying NOTIFY applySnapshotInProcessingChanged)
    Q_PROPERTY(QObject* bpSubcontroller READ bpSubcontroller CONSTANT)
    Q_PROPERTY(QObject* advanceSubcontroller READ advanceSubcontroller CONSTANT)
    Q_PROPERTY(QObject* soundIdSubcontroller READ soundIdSubcontroller CONSTANT)

public:
    // The three parts are members that take this as parent, so they live exactly as long as the
    // controller.
    explicit FakePanelModeController(QObject* parent = nullptr)
        : FakePanelValues(parent)
        , m_bp(this)
        , m_advance(this)
        , m_soundId(this)
    {
    }

    QVariant input() const { return m_input; }
    QVariant gain() const { return m_gain; }
    QVariant delay() const { return m_delay; }
    QVariant mute() const { return m_mute; }
    void setInput(const QVariant& v)
    {
        write("input", m_input, v, [this] { Q_EMIT inputChanged(); });
    }
    void setGain(const QVariant& v)
    {
        write("gain", m_gain, v, [this] { Q_EMIT gainChanged(); });
    }
    void setDelay(const QVariant& v)
    {
        write("delay", m_delay, v, [this] { Q_EMIT delayChanged(); });
    }
    void setMute(const QVariant& v)
    {
        write("mute", m_mute, v, [this] { Q_EMIT muteChanged(); });
    }

    QObject* bpSubcontroller() { return &m_bp; }
    QObject* advanceSubcontroller() { return &m_advance; }
    QObject* soundIdSubcontroller() { return &m_soundId; }

    // A value the loudspeaker reports by itself: a notification or a
    // restored set-up.
    Q_INVOKABLE void report(const QString& name, const QVariant& value)
    {
        // Names other than input, gain, delay and mute are ignored. A report bypasses the write
        // log and refuseWrites, but a refusal still pending from an earlier setter restores its
        // old value over the report on the next turn.
        if (name == QLatin1String("input")) {
            m_input = value;
            Q_EMIT inputChanged();
        } else if (name == QLatin1String("gain")) {
            m_gain = value;
            Q_EMIT gainChanged();
        } else if (name == QLatin1String("delay")) {
            m_delay = value;
            Q_EMIT delayChanged();
        } else if (name == QLatin1String("mute")) {
            m_mute = value;
            Q_EMIT muteChanged();
        }
    }

Q_SIGNALS:
    void modeChanged();
    void inputChanged();
    void gainChanged();
    void delayChanged();
    void muteChanged();
    void switchModeInProcessingChanged();
    void applySnapshotInProcessingChanged();

private:
    // mode and the two processing flags are plain members: assigned directly, never logged and
    // never refused, unlike input, gain, delay and mute.
    int m_mode = 1;
    QVariant m_input = 0;
    QVariant m_gain = 0.0;
    QVariant m_delay = 0.0;
    QVariant m_mute = false;
    bool m_switching = false;
    bool m_applying = false;
    FakePanelBackplate m_bp;
    FakePanelAdvance m_advance;
    FakePanelSoundId m_soundId;
};

class FakePanelCommonSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant deviceName MEMBER m_deviceName NOTIFY deviceNameChanged)
    Q_PROPERTY(QVariant serialNumber MEMBER m_serialNumber NOTIFY serialNumberChanged)

public:
    using QObject::QObject;

Q_SIGNALS:
    void deviceNameChanged();
    void serialNumberChanged();

private:
    // Defaults for a settings object used on its own; FakeDevice replaces deviceName with its uid.
    QVariant m_deviceName = QStringLiteral("Studio L");
    QVariant m_serialNumber = QStringLiteral("L1234567");
};
