#pragma once

#include <oca/enumkeys.h>

#include <QLoggingCategory>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <optional>

// Every enumeration of the oca_dfu_field_update namespace that the
// meta-object system must know lives here: a namespace can carry only one
// Q_NAMESPACE.
namespace oca_dfu_field_update {
Q_NAMESPACE

// Outcome of every field-update operation.
enum class FieldUpdateResponse : qint32 {
    Ok = 0,
    NothingToDo = 1,
    NotInitialised = 2,
    FolderNotFound = 3,
    CantFindManifest = 4,
    ManifestVersionError = 5,
    ParseError = 6,
    DfuFileError = 7,
    CommunicationError = 8,
    HwNotEligible = 9,
    FwNotEligible = 10,
    WrongSeries = 11,
    NoDevice = 12,
    Error = 13, // reserved
};
Q_ENUM_NS(FieldUpdateResponse)

// Product lines a package may be meant for.
enum class DeviceSeries : qint32 {
    Unknown = 0,
    VeltLumo = 1,
};
Q_ENUM_NS(DeviceSeries)

// The message is present on every error and on NothingToDo.
struct FieldUpdateStatus
{
    FieldUpdateResponse response = FieldUpdateResponse::Ok;
    std::optional<QString> message;
};

bool operator==(const FieldUpdateStatus& a, const FieldUpdateStatus& b);
bool operator!=(const FieldUpdateStatus& a, const FieldUpdateStatus& b);

// "lumo.fieldUpdate": every level off unless the logging rules enable it.
Q_DECLARE_LOGGING_CATEGORY(fieldUpdate)

// The key text of an enumeration value known to the meta-object system,
// e.g. "App" for DfuFlashSegment::App; flag values join their keys with '|'.
template <typename T>
QString displayEnum(T value)
{
    return oca::enumKeys(value);
}

} // namespace oca_dfu_field_update

Q_DECLARE_METATYPE(oca_dfu_field_update::FieldUpdateStatus)
