#pragma once

#include <L05-device-controller/devicecontrollerinfo.h>

#include <common/singleton.h>

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The catalogue of the loudspeaker kinds the application controls, read
// once from the document embedded in the application and read-only
// afterwards.
//
// An entry ties a canonical-name pattern, a model code name, a firmware
// state and a device type to what the device factory needs: the display
// name, the features to create and the device configuration. The firmware
// state is part of the key, so an outdated loudspeaker gets an entry of its
// own (only the features needed to update it).
class DeviceInfoCollection : public Singleton<DeviceInfoCollection>
{
public:
    enum DeviceType : qint32 {
        Emulated = 0,
        Real = 1,
    };

    enum FwVersion : qint32 {
        UpToDate = 0,
        Outdated = 1,
    };

    struct DeviceDescription
    {
        // Searched for in a canonical name; empty matches every name.
        QString cnameSignature;
        // Compared exactly with the model name the device reports.
        QString codename;
        QString displayName;
        // Feature kinds in creation order.
        QStringList featuresList;
        FwVersion fwVersion = UpToDate;
        DeviceType deviceType = Emulated;
        // Handed to the device controller; Null when the entry names no
        // known configuration.
        QJsonValue config;
    };

    struct SearchResult
    {
        // More than one entry matched; info is then left default.
        bool isAmbiguous = false;
        DeviceControllerInfo info;
    };

    // The embedded document.
    static const QString documentPath;

    DeviceInfoCollection();
    // For tests: the catalogue of another document.
    explicit DeviceInfoCollection(const QString& document);
    ~DeviceInfoCollection();

    // Empties the catalogue and reads it again from the document. A
    // document that cannot be read or parsed gives an empty catalogue.
    void loadInformation();

    // Whether the canonical name can belong to a known device at all,
    // whatever its firmware state.
    std::optional<SearchResult> preliminarySearch(const QString& canonicalName,
                                                  DeviceType type) const;
    std::optional<SearchResult> preliminarySearch(const QString& canonicalName,
                                                  const QString& codename, DeviceType type) const;
    std::optional<SearchResult> preliminarySearchImpl(const QString& canonicalName,
                                                      const std::optional<QString>& codename,
                                                      DeviceType type) const;

    // The one entry of a device whose model and firmware state are known.
    std::optional<SearchResult> findDeviceInfo(const QString& canonicalName,
                                               const QString& codename, DeviceType type,
                                               FwVersion fwVersion) const;

    void registerDevice(const DeviceDescription& description);

    // The code names of the entries of a device type, in catalogue order,
    // each once.
    QStringList codenames(DeviceType type) const;

private:
    class Private;
    const std::unique_ptr<Private> d;
};
