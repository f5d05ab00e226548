#pragma once

#include <sw-update-controller/swversion.h>

#include <QMetaType>
#include <QObject>
#include <QString>

// What the update manifest says about the latest release: its version and
// the https page that tells about it.
struct SwUpdateInfo
{
    Q_GADGET
    Q_PROPERTY(SwVersion version MEMBER version)
    Q_PROPERTY(QString infoUrl MEMBER infoUrl)

public:
    SwVersion version;
    QString infoUrl;
};

Q_DECLARE_METATYPE(SwUpdateInfo)
