#pragma once

#include <common/singleton.h>

#include <QObject>

#include <memory>

// Tells QML when the user starts and ends a live resize of a window with the
// mouse, an AppKit event that Qt does not report. Only macOS has a source
// of these events; elsewhere the object exists and stays silent.
//
// main() owns the one object; QML reaches it as the singleton instance
// "MacOSScreenGeometryNotifier".
class MacOSScreenGeometryNotifier : public QObject, public Singleton<MacOSScreenGeometryNotifier>
{
    Q_OBJECT

public:
    MacOSScreenGeometryNotifier();
    ~MacOSScreenGeometryNotifier() override;

    // Registers the current instance as the QML singleton instance
    // "MacOSScreenGeometryNotifier" 1.0 in module uri; construct it first.
    static void registerTypes(const char* uri);

Q_SIGNALS:
    void liveResizeAboutToStart();
    void liveResizeEnded();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
