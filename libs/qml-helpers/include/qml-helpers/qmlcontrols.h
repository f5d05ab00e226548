#pragma once

class QQmlEngine;

namespace QmlControls {

// Makes the module's QML components (Assert, Rectangle2, Repeater2), the
// native types they use and the "QtTools-Scaled" image provider available
// to engine.
void init(QQmlEngine& engine);

} // namespace QmlControls
