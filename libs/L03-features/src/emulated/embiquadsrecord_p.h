#pragma once

// The stored form of the emulated filter bank: the serialisation library's
// protected JSON record, version 1; version 0 lacks the persisted copy.

#include <L03-features/emulated/embiquadssettings.h>

#include <QJsonValue>

#include <optional>

namespace EmDeviceFeatures {
namespace BiquadsRecord {

QJsonValue write(const EmBiquadsSettings::StoredState& state);

// The state a stored record holds; empty, after an Error line, when the
// record is damaged. Never throws.
std::optional<EmBiquadsSettings::StoredState> read(const QJsonValue& stored);

} // namespace BiquadsRecord
} // namespace EmDeviceFeatures
