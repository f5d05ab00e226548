#pragma once

class QQmlEngine;

namespace QtTools {
namespace Qml {

// Registers the whole QML module "QtTools" 1.0 for engine: the components
// and image provider of QmlControls::init, then every native type and
// singleton. Call once per engine before loading QML; the last engine
// given is the one JsTransformer converts values with.
void registerAll(QQmlEngine& engine);

} // namespace Qml
} // namespace QtTools
