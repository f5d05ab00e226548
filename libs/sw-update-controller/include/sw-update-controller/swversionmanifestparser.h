#pragma once

#include <sw-update-controller/swupdateinfo.h>

#include <QByteArray>
#include <QString>

#include <optional>

// Reads the update manifest, a JSON object naming the latest release:
//
//     {"latest-version": "1.2.3", "info-url": "https://example.com/release"}
//
// Other members are ignored.
class SwVersionManifestParser
{
public:
    static const QString LatestVersionKey;
    static const QString InfoUrlKey;

    // The manifest's update information, or nothing (and an Error record
    // saying why) when the document is malformed, its version is not three
    // 32-bit parts or its page is not an absolute https address with a host.
    // Raises nothing.
    static std::optional<SwUpdateInfo> parseManifest(const QByteArray& data);
};
