#pragma once

class QQmlEngine;

namespace QmlAsync {
namespace Qml {

// Makes the module importable on engine: loads its resource and adds its
// import paths.
void init(QQmlEngine& engine);

} // namespace Qml
} // namespace QmlAsync
