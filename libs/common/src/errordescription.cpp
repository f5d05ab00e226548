/*
 * Turns outcomes into ErrorDescriptions and formats them as text. errorText puts the source in
 * front, so source "Updater" with text "Result is negative" reads "[Updater, Result is negative]",
 * and an empty source leaves the text bare.
 */
#include <common/errordescription.h>

#include <oca/enumkeys.h>

QString ErrorDescription::errorText() const
{
    if (const auto* failure = std::get_if<Error>(&error))
        return produceErrorText(failure->text);
    if (std::holds_alternative<EmptyResult>(error))
        return produceErrorText(QStringLiteral("Optional is empty (future canceled?)"));
    // Any alternative other than Error and EmptyResult.
    return produceErrorText(QStringLiteral("Everything is fine!"));
}

QString ErrorDescription::produceErrorText(const QString& text) const
{
    if (source.isEmpty())
        return text;
    return QLatin1Char('[') + source + QLatin1String(", ") + text + QLatin1Char(']');
}

namespace ErrorDescriptionInternal {

QString requestErrorText(oca::RequestError error)
{
    return oca::enumKey(error);
}

ErrorDescription describe(const char* source, ErrorDescription::Error error)
{
    return {QString::fromUtf8(source), std::move(error)};
}

} // namespace ErrorDescriptionInternal

ErrorDescription getErrorDescription(const char* source,
                                     const oca_dfu_field_update::FieldUpdateStatus& status)
{
    // An Ok status gives an empty description; otherwise the status message, when present, is
    // added in parentheses.
    if (status.response == oca_dfu_field_update::FieldUpdateResponse::Ok)
        return {};
    QString text = QStringLiteral("Result is negative");
    if (status.message)
        text += QLatin1String(" (") + *status.message + QLatin1Char(')');
    return ErrorDescriptionInternal::describe(source, {text});
}

ErrorDescription getErrorDescription(const char* source, bool result)
{
    // True yields an empty description.
    if (result)
        return {};
    return ErrorDescriptionInternal::describe(source, {QStringLiteral("Result is negative")});
}

// Every status reads as "success", whatever it holds.
QString extractResultImpl(const oca_dfu_field_update::FieldUpdateStatus&)
{
    return QStringLiteral("success");
}
