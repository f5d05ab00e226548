#pragma once

#include <serialisation/errors.h>

#include <QMetaEnum>

#include <type_traits>

namespace StructIO {
namespace Internal {

// True for an enumeration declared with Q_ENUM or Q_ENUM_NS.
template <typename E>
constexpr bool isQEnum = std::is_enum_v<E>&& QtPrivate::IsQEnumHelper<E>::Value;

// Only an enumeration with a fixed underlying type can be list-initialised
// from an integer.
template <typename E, typename = void>
struct HasFixedUnderlyingType : std::false_type
{
};
template <typename E>
struct HasFixedUnderlyingType<E, std::void_t<decltype(E{std::underlying_type_t<E>{}})>>
    : std::true_type
{
};

// Whether value lies in the range an enumeration without a fixed underlying
// type can hold: the smallest bit range covering all its enumerators.
bool enumRangeContains(const QMetaEnum& metaEnum, long long value);

// Turns a stored integer into an enumeration value, cut to the enumeration's
// width. An enumeration without a fixed underlying type cannot hold values
// outside its enumerators' bit range, so those fail with "Out of range"
// instead of producing an undefined value.
template <typename E>
E enumFromInteger(long long value)
{
    using Underlying = std::underlying_type_t<E>;
    const auto cut = static_cast<Underlying>(value);
    if constexpr (!HasFixedUnderlyingType<E>::value) {
        static_assert(isQEnum<E>,
                      "a stored enumeration needs a fixed underlying type or Q_ENUM, "
                      "so that every stored value can be checked");
        if (!enumRangeContains(QMetaEnum::fromType<E>(), static_cast<long long>(cut)))
            throwOutOfRange();
    }
    return static_cast<E>(cut);
}

} // namespace Internal
} // namespace StructIO
