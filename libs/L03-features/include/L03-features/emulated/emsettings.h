#pragma once

#include <L01-base-types/uidtype.h>

#include <QString>
#include <QVariant>

namespace EmDeviceFeatures {

// The stored value of one feature of one emulated loudspeaker, kept in the
// application's settings under Devices/<uid>/Features/<feature>/value.
//
// Nothing is reported: a write that fails goes unnoticed, and a missing
// value loads as an invalid QVariant.
class EmSettings
{
public:
    EmSettings();
    virtual ~EmSettings();

    void setDeviceUID(const UidType& uid);
    void setFeatureName(const QString& name);

    virtual void save(const QVariant& value);
    virtual QVariant load() const;

private:
    UidType m_uid;
    QString m_featureName;
};

} // namespace EmDeviceFeatures
