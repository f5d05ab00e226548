#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

#include <optional>
#include <string>

// A release version major.minor.patch of the program, ordered part by part.
class SwVersion
{
    Q_GADGET

public:
    SwVersion() = default;
    SwVersion(unsigned int major, unsigned int minor, unsigned int patch);

    unsigned int major() const { return m_major; }
    unsigned int minor() const { return m_minor; }
    unsigned int patch() const { return m_patch; }

    // Reads exactly three runs of ASCII digits joined by dots; leading zeros
    // are dropped. Any other text gives no value. Throws std::out_of_range
    // ("Version value is out-of-range!") for a part above 4294967295.
    static std::optional<SwVersion> fromString(const std::string& text);

    std::string toString() const;
    Q_INVOKABLE QString toQString() const;

    friend bool operator==(const SwVersion& lhs, const SwVersion& rhs);
    friend bool operator!=(const SwVersion& lhs, const SwVersion& rhs) { return !(lhs == rhs); }
    friend bool operator<(const SwVersion& lhs, const SwVersion& rhs);
    friend bool operator>(const SwVersion& lhs, const SwVersion& rhs) { return rhs < lhs; }
    friend bool operator<=(const SwVersion& lhs, const SwVersion& rhs) { return !(rhs < lhs); }
    friend bool operator>=(const SwVersion& lhs, const SwVersion& rhs) { return !(lhs < rhs); }

private:
    unsigned int m_major = 0;
    unsigned int m_minor = 0;
    unsigned int m_patch = 0;
};

Q_DECLARE_METATYPE(SwVersion)
