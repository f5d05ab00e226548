#pragma once

#include <common/singleton.h>

#include <QObject>

class QScreen;

// Screen facts for the window-geometry code in QML: whether a stored window
// position still lies on a connected screen, and the primary screen.
//
// main() owns the one object; QML reaches it as the singleton instance
// "ScreenAvailableGeometry".
class ScreenAvailableGeometry : public QObject, public Singleton<ScreenAvailableGeometry>
{
    Q_OBJECT

public:
    ScreenAvailableGeometry();
    ~ScreenAvailableGeometry() override;

    // Registers the current instance as the QML singleton instance
    // "ScreenAvailableGeometry" 1.0 in module uri; construct it first.
    static void registerTypes(const char* uri);

    // Null when no screen is connected.
    Q_INVOKABLE QScreen* primaryScreen() const;
    // Tests the full screen geometry, so a menu-bar strip counts as visible.
    Q_INVOKABLE bool isVisibleVirtualPosition(int virtualX, int virtualY) const;
};
