#pragma once

#include "shellconstants.h"

#include <QJSEngine>
#include <QJSValue>
#include <QQmlEngine>

namespace ShellConstants {

// The QML singleton "ShellConstants" 1.0 in module uri: the maker's web
// pages, as the read-only texts supportUrl and privacyPolicyUrl.
inline void registerTypes(const char* uri)
{
    qmlRegisterSingletonType(uri, 1, 0, "ShellConstants", [](QQmlEngine*, QJSEngine* engine) {
        QJSValue constants = engine->newObject();
        constants.setProperty(QStringLiteral("supportUrl"), QString::fromLatin1(supportUrl));
        constants.setProperty(QStringLiteral("privacyPolicyUrl"),
                              QString::fromLatin1(privacyPolicyUrl));
        return constants;
    });
}

} // namespace ShellConstants
