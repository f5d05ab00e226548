#pragma once

// The text form of a loudspeaker call's outcome, as the call's result line
// and the features' error lines print it: "[" + source + ", " + text + "]".

#include <common/cutstring.h>

#include <oca-dfu/fieldupdate/fieldupdatestatus.h>
#include <oca/requesterror.h>

#include <QList>
#include <QString>

#include <optional>
#include <variant>

struct ErrorDescription
{
    // The call delivered what it was asked for.
    struct NoError
    {};
    // The call's future ended canceled, with no response.
    struct EmptyResult
    {};
    struct Error
    {
        QString text;
    };

    // The name of the call; empty when none was given.
    QString source;
    std::variant<NoError, EmptyResult, Error> error;

    bool isError() const { return !std::holds_alternative<NoError>(error); }

    QString errorText() const;
    // text framed with the source, or text alone without a source.
    QString produceErrorText(const QString& text) const;
};

namespace ErrorDescriptionInternal {

// The key of error in the oca namespace's meta-data; empty for a value
// outside the enumeration.
QString requestErrorText(oca::RequestError error);

ErrorDescription describe(const char* source, ErrorDescription::Error error);

} // namespace ErrorDescriptionInternal

template <typename T>
ErrorDescription getErrorDescription(const char* source,
                                     const oca::Response<T, oca::RequestError>& response)
{
    if (const auto* error = std::get_if<oca::RequestError>(&response))
        return ErrorDescriptionInternal::describe(
            source, {ErrorDescriptionInternal::requestErrorText(*error)});
    return {};
}

ErrorDescription getErrorDescription(const char* source,
                                     const oca_dfu_field_update::FieldUpdateStatus& status);
ErrorDescription getErrorDescription(const char* source, bool result);

// What the result logging reads from a finished future: nothing when it was
// canceled.
template <typename R>
ErrorDescription getErrorDescription(const char* source, const std::optional<R>& result)
{
    if (!result)
        return {QString::fromUtf8(source), ErrorDescription::EmptyResult{}};
    return getErrorDescription(source, *result);
}

// The outcome of a call made once per item: every failed item in list
// order, numbered from 0.
template <typename T>
ErrorDescription getErrorDescription(
    const char* source, const QList<std::optional<oca::Response<T, oca::RequestError>>>& results)
{
    QString items;
    for (int i = 0; i < results.size(); ++i) {
        const ErrorDescription item = getErrorDescription(nullptr, results.at(i));
        if (item.isError())
            items += QStringLiteral("(Item #%1: %2), ").arg(i).arg(item.errorText());
    }
    if (items.isEmpty())
        return {};
    return ErrorDescriptionInternal::describe(source, {cutString(items, 2)});
}

// The result text of a status that is no error.
QString extractResultImpl(const oca_dfu_field_update::FieldUpdateStatus& status);
