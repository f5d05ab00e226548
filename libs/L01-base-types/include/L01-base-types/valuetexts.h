#pragma once

// How the loudspeaker's values, the OCA client's and the firmware update's
// are written into log records: the call, result and notification lines
// and the connection state line show them in these forms.

#include <logging/record.h>
#include <logging/values.h>

#include <lumo-oca/lumotypes.h>
#include <oca-dfu/dfuagent.h>
#include <oca-dfu/dfuprotocol.h>
#include <oca-dfu/fieldupdate/fieldupdatestatus.h>
#include <oca/devicevalues.h>
#include <oca/ocadeviceimpl.h>

namespace Logging {

// "SignalDelay(2.5 ms)": the delay's own text, never quoted.
Record&& operator<<(Record&& record, const lumo_oca::SignalDelay& delay);
// "InputGain(-3.500000)": the gain in decibels.
Record&& operator<<(Record&& record, const lumo_oca::InputGain& gain);
// The name as a text value.
Record&& operator<<(Record&& record, const lumo_oca::DeviceFriendlyName& name);
// "BiquadMeta(" + index, type, frequency, q and gain + ")".
Record&& operator<<(Record&& record, const lumo_oca::BiquadMeta& biquad);
// "BiquadDirect(" + the index, then the five coefficients only in an
// internal build; otherwise ", exact coeffs hidden" + ")".
Record&& operator<<(Record&& record, const lumo_oca::BiquadDirect& biquad);

// "State(2, Connected)"; a value without a name prints "out-of-range" and
// raises the record to at least Warn.
Record&& operator<<(Record&& record, oca::DeviceState state);
// "ModelDescription(" + the three texts + ")".
Record&& operator<<(Record&& record, const oca::ModelDescription& description);
// The serial number as a text value.
Record&& operator<<(Record&& record, const oca::DeviceSerialNumber& serialNumber);

// "DfuReason(" + the number + ", " + its keys + ")".
Record&& operator<<(Record&& record, oca_dfu::DfuReason reason);
Record&& operator<<(Record&& record, const oca_dfu::DfuResponse& response);
// The version and its date and time in ISO 8601 with milliseconds.
Record&& operator<<(Record&& record, const oca_dfu::DfuVersionResult& version);
Record&& operator<<(Record&& record, const oca_dfu::DfuTaskResult& result);
Record&& operator<<(Record&& record, const oca_dfu_field_update::FieldUpdateStatus& status);

} // namespace Logging
