#pragma once

#include <oca/ocp1.h>
#include <oca/ocatypes.h>
#include <oca/requesterror.h>

#include <QByteArray>
#include <QDataStream>

#include <tuple>

// Method descriptors: one type per OCA method, giving
//   static constexpr OcaMethod method;       the target object and method id
//   using Parameters = std::tuple<...>;      the arguments in wire order (absent: none)
//   using Returns = std::tuple<...>;         the returned values in wire order (absent: none)
// OcaDeviceImpl::call() encodes and decodes through them. Every tuple
// element needs the Ocp1::Writer and Ocp1::Reader operators of its OCA data
// type, or else its QDataStream operators.

namespace oca {

// The arguments written back to back, big-endian with single-precision
// floats; the count is the number of arguments.
template <typename... Args>
Ocp1::Parameters encodeParameters(const std::tuple<Args...>& arguments)
{
    static_assert(sizeof...(Args) <= 255, "OCP.1 counts parameters in one byte");
    Ocp1::Writer writer;
    std::apply([&writer](const auto&... argument) { (Ocp1::writeValue(writer, argument), ...); },
               arguments);
    return Ocp1::Parameters{quint8(sizeof...(Args)), writer.take()};
}

// Reads the tuple's elements in order. The count is not consulted and the
// stream's status is ignored: values missing at the end read as zero and
// bytes beyond the tuple are left unread.
template <typename Tuple>
Tuple decodeReturns(const Ocp1::Parameters& parameters)
{
    Tuple values;
    Ocp1::Reader reader(parameters.data);
    std::apply([&reader](auto&... value) { (Ocp1::readValue(reader, value), ...); }, values);
    return values;
}

namespace object_model {

namespace device_manager {

constexpr OcaONo objectNumber = 1;

struct GetSerialNumber
{
    static constexpr OcaMethod method{objectNumber, {3, 3}};
    using Returns = std::tuple<OcaString>;
};

struct GetDeviceName
{
    static constexpr OcaMethod method{objectNumber, {3, 4}};
    using Returns = std::tuple<OcaString>;
};

struct GetModelDescription
{
    static constexpr OcaMethod method{objectNumber, {3, 6}};
    using Returns = std::tuple<OcaModelDescription>;
};

} // namespace device_manager

namespace subscription_manager {

constexpr OcaONo objectNumber = 4;

// Delivery mode "reliable": notifications come over the command connection.
constexpr OcaUint8 reliableDelivery = 1;

// event, subscriber, subscriber context, delivery mode, destination
struct AddSubscription
{
    static constexpr OcaMethod method{objectNumber, {3, 1}};
    using Parameters = std::tuple<OcaEvent, OcaMethod, OcaBlob, OcaUint8, OcaBlob>;
};

// event, subscriber
struct RemoveSubscription
{
    static constexpr OcaMethod method{objectNumber, {3, 2}};
    using Parameters = std::tuple<OcaEvent, OcaMethod>;
};

} // namespace subscription_manager

} // namespace object_model

} // namespace oca
