#pragma once

// Saving and loading of records and Qt value types, as JSON values or as
// compact binary buffers.
//
// Plain values (bool, integers, floating-point numbers, enumerations) are
// stored bare. Every other value travels with a version: in JSON as
// {"content": C, "version": N}, in binary as one version byte before the
// content. With the protection flag set, the stored value is wrapped once
// more with a hash that the load checks: in JSON {"content": body, "hash":
// "decimal"}, in binary an 8-byte payload length, a 4-byte hash and the
// payload. A value saved protected must be loaded protected and vice versa.
//
// Loads throw std::runtime_error ("Integrity check failed!", "Can't load!
// Buffer is too large!") or std::out_of_range ("Out of range"). A failed JSON
// load, and a failed protected binary load, leave the target unchanged; an
// unprotected binary load may leave it partly filled.

#include <serialisation/binaryvalues.h>
#include <serialisation/buffer.h>
#include <serialisation/errors.h>
#include <serialisation/jsonvalues.h>
#include <serialisation/record.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QVector>

#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace StructIO {

template <typename T>
QJsonValue ssJsonSave(const T& value, bool protect);
template <typename T>
void ssJsonLoad(const QJsonValue& json, T& target, bool protect);
template <typename T>
Buffer ssSave(const T& value, bool protect);
template <typename T>
void ssLoad(BufferReader& reader, T& target, bool protect);

namespace Internal {

template <typename T>
struct IsSequence : std::false_type
{
};
template <typename E>
struct IsSequence<QVector<E>> : std::true_type
{
};
template <typename E>
struct IsSequence<QList<E>> : std::true_type
{
};

template <typename T>
struct IsMap : std::false_type
{
};
template <typename K, typename V>
struct IsMap<QMap<K, V>> : std::true_type
{
};

template <typename T>
struct IsOptional : std::false_type
{
};
template <typename E>
struct IsOptional<std::optional<E>> : std::true_type
{
};

template <typename>
constexpr bool AlwaysFalse = false;

// The envelopes, shared by every type.
QJsonValue jsonVersioned(QJsonValue content, unsigned char version);
QJsonValue jsonProtect(const QJsonValue& body);
// The body of a protected value whose hash matches; throws otherwise.
QJsonValue jsonCheckedBody(const QJsonValue& json);
// A stored version: an integral number in the int range, low 8 bits; 0 for
// anything else.
unsigned char jsonToVersion(const QJsonValue& json);
Buffer protect(Buffer&& body);
// A reader over the payload of a protected value whose hash matches; the
// outer reader moves past the whole envelope once its length is checked.
BufferReader checkedPayload(BufferReader& reader);

extern const QLatin1String ContentKey;
extern const QLatin1String VersionKey;
extern const QLatin1String HasValueKey;

// JSON save.

template <std::size_t Index, typename T, typename Fields>
void ssJsonSaveField(QJsonObject& object, const T& record, const Fields& fields)
{
    if constexpr (Index < std::tuple_size_v<Fields>) {
        const auto& declared = std::get<Index>(fields);
        object.insert(QLatin1String(declared.name), ssJsonSave(record.*(declared.member), false));
        ssJsonSaveField<Index + 1>(object, record, fields);
    }
}

template <typename T>
QJsonValue jsonSaveContent(const T& value)
{
    if constexpr (isPlain<T>) {
        return ssJsonSaveImpl(value);
    } else if constexpr (IsRecord<T>::value) {
        QJsonObject object;
        ssJsonSaveField<0>(object, value, T::ssFields());
        return object;
    } else if constexpr (IsSequence<T>::value) {
        QJsonArray array;
        for (const auto& element : value)
            array.append(ssJsonSave(element, false));
        return array;
    } else if constexpr (IsOptional<T>::value) {
        QJsonObject object;
        object.insert(HasValueKey, value.has_value());
        if (value)
            object.insert(ContentKey, ssJsonSave(*value, false));
        return object;
    } else if constexpr (IsMap<T>::value) {
        static_assert(AlwaysFalse<T>, "maps have a binary form only");
        return {};
    } else {
        return ssJsonSaveImpl(value);
    }
}

template <typename T>
QJsonValue jsonSaveBody(const T& value)
{
    if constexpr (isPlain<T>)
        return ssJsonSaveImpl(value);
    else
        return jsonVersioned(jsonSaveContent(value), versionOf<T>);
}

// JSON load. Values are read into default-constructed objects, which the
// public load assigns to its target once everything has been read.

template <typename T>
void jsonLoadBody(const QJsonValue& body, T& value);

template <std::size_t Index, typename T, typename Fields>
void ssJsonLoadField(const QJsonObject& object, T& record, const Fields& fields)
{
    if constexpr (Index < std::tuple_size_v<Fields>) {
        const auto& declared = std::get<Index>(fields);
        // An absent key reads as undefined: an error for an integer, an
        // empty text for a text, and so on.
        jsonLoadBody(object.value(QLatin1String(declared.name)), record.*(declared.member));
        ssJsonLoadField<Index + 1>(object, record, fields);
    }
}

template <typename T>
void jsonLoadContent(const QJsonValue& content, T& value)
{
    if constexpr (isPlain<T>) {
        ssJsonLoadImpl(content, value);
    } else if constexpr (IsRecord<T>::value) {
        ssJsonLoadField<0>(content.toObject(), value, T::ssFields());
    } else if constexpr (IsSequence<T>::value) {
        const QJsonArray array = content.toArray();
        T sequence;
        for (const QJsonValue& stored : array) {
            typename T::value_type element{};
            jsonLoadBody(stored, element);
            sequence.append(std::move(element));
        }
        value = std::move(sequence);
    } else if constexpr (IsOptional<T>::value) {
        const QJsonObject object = content.toObject();
        if (object.value(HasValueKey).toBool(false)) {
            typename T::value_type contained{};
            jsonLoadBody(object.value(ContentKey), contained);
            value = std::move(contained);
        } else {
            value.reset();
        }
    } else if constexpr (IsMap<T>::value) {
        static_assert(AlwaysFalse<T>, "maps have a binary form only");
    } else {
        ssJsonLoadImpl(content, value);
    }
}

template <typename T, std::size_t Index = 0>
void jsonLoadOlder(unsigned char version, const QJsonValue& content, T& value)
{
    using Older = typename HistoryOf<T>::type;
    if constexpr (Index < Older::size) {
        if (version != Index) {
            jsonLoadOlder<T, Index + 1>(version, content, value);
            return;
        }
        typename Layout<Index, Older>::type old{};
        jsonLoadContent(content, old);
        value = T::ssConvert(std::move(old));
    }
}

template <typename T>
void jsonLoadBody(const QJsonValue& body, T& value)
{
    if constexpr (isPlain<T>) {
        ssJsonLoadImpl(body, value);
    } else {
        const QJsonObject object = body.toObject();
        const QJsonValue content = object.value(ContentKey);
        using Older = typename HistoryOf<T>::type;
        if constexpr (Older::size == 0) {
            jsonLoadContent(content, value);
        } else {
            const unsigned char version = jsonToVersion(object.value(VersionKey));
            if (version == Older::size)
                jsonLoadContent(content, value);
            else if (version < Older::size)
                jsonLoadOlder<T>(version, content, value);
            // A version newer than this program knows reads nothing.
        }
    }
}

// Binary save. Nested values are written straight into their parent's
// buffer.

template <typename T>
void saveBody(Buffer& buffer, const T& value);

template <std::size_t Index, typename T, typename Fields>
void saveField(Buffer& buffer, const T& record, const Fields& fields)
{
    if constexpr (Index < std::tuple_size_v<Fields>) {
        saveBody(buffer, record.*(std::get<Index>(fields).member));
        saveField<Index + 1>(buffer, record, fields);
    }
}

template <typename T>
void saveContent(Buffer& buffer, const T& value)
{
    if constexpr (isPlain<T>) {
        savePlain(buffer, value);
    } else if constexpr (IsRecord<T>::value) {
        saveField<0>(buffer, value, T::ssFields());
    } else if constexpr (IsSequence<T>::value) {
        writeRaw(buffer, static_cast<quint64>(value.size()));
        for (const auto& element : value)
            saveBody(buffer, element);
    } else if constexpr (IsOptional<T>::value) {
        const unsigned char present = value ? 1 : 0;
        buffer.write(&present, 1);
        if (value)
            saveBody(buffer, *value);
    } else if constexpr (IsMap<T>::value) {
        saveBody(buffer, value.keys());
        saveBody(buffer, value.values());
    } else {
        buffer += ssSaveImpl(value);
    }
}

template <typename T>
void saveBody(Buffer& buffer, const T& value)
{
    if constexpr (!isPlain<T>) {
        const unsigned char version = versionOf<T>;
        buffer.write(&version, 1);
    }
    saveContent(buffer, value);
}

// Binary load.

template <typename T>
void loadBody(BufferReader& reader, T& value);

template <std::size_t Index, typename T, typename Fields>
void loadField(BufferReader& reader, T& record, const Fields& fields)
{
    if constexpr (Index < std::tuple_size_v<Fields>) {
        loadBody(reader, record.*(std::get<Index>(fields).member));
        loadField<Index + 1>(reader, record, fields);
    }
}

template <typename T>
void loadContent(BufferReader& reader, T& value)
{
    if constexpr (isPlain<T>) {
        loadPlain(reader, value);
    } else if constexpr (IsRecord<T>::value) {
        loadField<0>(reader, value, T::ssFields());
    } else if constexpr (IsSequence<T>::value) {
        const auto count = readRaw<quint64>(reader);
        // Every element takes at least one byte, so a count beyond the bytes
        // left is damaged data; nothing is reserved from it either way.
        if (count > reader.bytesAvailable())
            throwOutOfRange();
        T sequence;
        for (quint64 i = 0; i < count; ++i) {
            typename T::value_type element{};
            loadBody(reader, element);
            sequence.append(std::move(element));
        }
        value = std::move(sequence);
    } else if constexpr (IsOptional<T>::value) {
        if (readRaw<unsigned char>(reader) != 0) {
            typename T::value_type contained{};
            loadBody(reader, contained);
            value = std::move(contained);
        } else {
            value.reset();
        }
    } else if constexpr (IsMap<T>::value) {
        QList<typename T::key_type> keys;
        QList<typename T::mapped_type> values;
        loadBody(reader, keys);
        loadBody(reader, values);
        // Keys without values, or values without keys, are damaged data.
        if (keys.size() != values.size())
            throwIntegrity();
        T map;
        for (int i = 0; i < keys.size(); ++i)
            map.insert(keys.at(i), values.at(i));
        value = std::move(map);
    } else {
        ssLoadImpl(reader, value);
    }
}

template <typename T, std::size_t Index = 0>
void loadOlder(unsigned char version, BufferReader& reader, T& value)
{
    using Older = typename HistoryOf<T>::type;
    if constexpr (Index < Older::size) {
        if (version != Index) {
            loadOlder<T, Index + 1>(version, reader, value);
            return;
        }
        typename Layout<Index, Older>::type old{};
        loadContent(reader, old);
        value = T::ssConvert(std::move(old));
    }
}

template <typename T>
void loadBody(BufferReader& reader, T& value)
{
    if constexpr (isPlain<T>) {
        loadPlain(reader, value);
    } else {
        const auto version = readRaw<unsigned char>(reader);
        using Older = typename HistoryOf<T>::type;
        if constexpr (Older::size == 0) {
            loadContent(reader, value);
        } else {
            if (version == Older::size)
                loadContent(reader, value);
            else if (version < Older::size)
                loadOlder<T>(version, reader, value);
            // A version newer than this program knows reads nothing more.
        }
    }
}

} // namespace Internal

// The JSON form of value; protected, it carries the hash of its body.
template <typename T>
QJsonValue ssJsonSave(const T& value, bool protect)
{
    QJsonValue body = Internal::jsonSaveBody(value);
    return protect ? Internal::jsonProtect(body) : body;
}

// Replaces target with the value json holds, or throws and leaves it as it
// was.
template <typename T>
void ssJsonLoad(const QJsonValue& json, T& target, bool protect)
{
    T value{};
    Internal::jsonLoadBody(protect ? Internal::jsonCheckedBody(json) : json, value);
    target = std::move(value);
}

// The binary form of value; protected, it is wrapped in the length and hash
// envelope.
template <typename T>
Buffer ssSave(const T& value, bool protect)
{
    Buffer body;
    Internal::saveBody(body, value);
    return protect ? Internal::protect(std::move(body)) : body;
}

// Reads a value from reader into target and advances the reader past it.
// Protected, the target is replaced only when the whole value was read;
// unprotected, a failure may leave it partly filled.
template <typename T>
void ssLoad(BufferReader& reader, T& target, bool protect)
{
    if (!protect) {
        Internal::loadBody(reader, target);
        return;
    }
    BufferReader payload = Internal::checkedPayload(reader);
    T value{};
    Internal::loadBody(payload, value);
    target = std::move(value);
}

} // namespace StructIO
