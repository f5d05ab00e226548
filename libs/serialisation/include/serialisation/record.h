#pragma once

// How a record declares its stored layout.
//
// A record lists its fields, in stored order, with the JSON key of each:
//
//     struct PanelRecord
//     {
//         QString displayName;
//         QPoint position;
//
//         static constexpr auto ssFields()
//         {
//             return StructIO::fields(StructIO::field("displayName", &PanelRecord::displayName),
//                                     StructIO::field("position", &PanelRecord::position));
//         }
//     };
//
// The binary form stores neither names nor a count, so the order is the
// binary layout: append new fields only through a new version.
//
// A record whose layout changed names its older layouts, oldest first, and
// converts each of them; its version is the number of older layouts:
//
//     struct DevicesRecord
//     {
//         QList<Device> devices;
//         bool emulated = false;
//
//         static constexpr auto ssFields() { ... }
//         using ssHistory = StructIO::History<QList<Device>>; // version 0
//         static DevicesRecord ssConvert(const QList<Device> &old);
//     };
//
// Each older layout is converted straight to the current record, so the
// older layouts of one record must be distinct types.

#include <cstddef>
#include <tuple>
#include <type_traits>

namespace StructIO {

template <typename Record, typename Member>
struct Field
{
    const char* name;
    Member Record::*member;
};

template <typename Record, typename Member>
constexpr Field<Record, Member> field(const char* name, Member Record::*member)
{
    return {name, member};
}

template <typename... Fields>
constexpr std::tuple<Fields...> fields(Fields... declared)
{
    return std::tuple<Fields...>(declared...);
}

// The older layouts of a record, version 0 first.
template <typename... Layouts>
struct History
{
    static constexpr std::size_t size = sizeof...(Layouts);
    static_assert(size < 256, "a version is stored in one byte");
};

namespace Internal {

template <typename T, typename = void>
struct IsRecord : std::false_type
{
};
template <typename T>
struct IsRecord<T, std::void_t<decltype(T::ssFields())>> : std::true_type
{
};

template <typename T, typename = void>
struct HistoryOf
{
    using type = History<>;
};
template <typename T>
struct HistoryOf<T, std::void_t<typename T::ssHistory>>
{
    using type = typename T::ssHistory;
};

template <std::size_t Index, typename HistoryType>
struct Layout;
template <std::size_t Index, typename... Layouts>
struct Layout<Index, History<Layouts...>>
{
    using type = std::tuple_element_t<Index, std::tuple<Layouts...>>;
};

// The version a value of type T is stored with.
template <typename T>
constexpr unsigned char versionOf = static_cast<unsigned char>(HistoryOf<T>::type::size);

} // namespace Internal
} // namespace StructIO
