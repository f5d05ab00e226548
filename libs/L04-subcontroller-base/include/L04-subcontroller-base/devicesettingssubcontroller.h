#pragma once

#include <L04-subcontroller-base/subcontrollerbase.h>

#include <QVariant>

// The loudspeaker's sleep state, through its sleep feature. Not part of
// snapshots: pack() is null and unpack() applies nothing.
//
// The fetched state is written back to the loudspeaker at once, and shown
// only once the loudspeaker confirmed that write.
class DeviceSettingsSubcontroller : public SubcontrollerBase
{
    Q_OBJECT
    // Invalid without the sleep feature; true while the loudspeaker sleeps.
    Q_PROPERTY(QVariant sleepState READ sleepState WRITE setSleepState NOTIFY sleepStateChanged)

public:
    DeviceSettingsSubcontroller(const QJsonValue& config,
                                const std::shared_ptr<TransportFeaturePool>& pool);
    ~DeviceSettingsSubcontroller() override;

    QVariant sleepState() const;
    // Without the feature: finished with false, nothing sent.
    QFuture<bool> setSleepState(const QVariant& value);

    QJsonValue pack() override;
    QFuture<QStringList> unpack(const QJsonValue& json) override;
    void applyLastSettings(const QJsonValue& json) override;
    void initialaizeProperty(bool fetch) override;

public Q_SLOTS:
    // A state the loudspeaker has already.
    void setSleepState_internal(bool value);

Q_SIGNALS:
    void sleepStateChanged();

private:
    class Private;
    const std::unique_ptr<Private> d;
};
