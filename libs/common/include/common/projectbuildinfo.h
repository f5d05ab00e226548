#pragma once

#include <common/singleton.h>

#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

// The facts of the build: build type, version, whether CI made it and which
// commit it came from. main() creates it first and destroys it last;
// everybody else reaches it through its Singleton instance, QML through the
// singleton "ProjectBuildInfo".
//
// Every value is a constant fixed when the build is configured. The
// source-control values are invalid when the build carries none
// (gitInfoPresent() is false), rather than empty texts.
class ProjectBuildInfo : public QObject, public Singleton<ProjectBuildInfo>
{
    Q_OBJECT
    Q_PROPERTY(QString appBuildType READ appBuildType CONSTANT)
    Q_PROPERTY(QString cmakeBuildType READ cmakeBuildType CONSTANT)
    Q_PROPERTY(bool externalBuild READ externalBuild CONSTANT)
    Q_PROPERTY(QString versionMajorStr READ versionMajorStr CONSTANT)
    Q_PROPERTY(QString versionMinorStr READ versionMinorStr CONSTANT)
    Q_PROPERTY(QString versionPatchStr READ versionPatchStr CONSTANT)
    Q_PROPERTY(QString versionTweakStr READ versionTweakStr CONSTANT)
    Q_PROPERTY(bool CIBuild READ CIBuild CONSTANT)
    Q_PROPERTY(bool gitInfoPresent READ gitInfoPresent CONSTANT)
    Q_PROPERTY(QVariant gitSHA READ gitSHA CONSTANT)
    Q_PROPERTY(QVariant gitBranch READ gitBranch CONSTANT)
    Q_PROPERTY(QVariant gitDate READ gitDate CONSTANT)
    Q_PROPERTY(QVariant gitCommitMsg READ gitCommitMsg CONSTANT)

public:
    ProjectBuildInfo();
    // A build that decides for itself, an internal one for tests.
    explicit ProjectBuildInfo(bool externalBuild);
    ~ProjectBuildInfo() override;

    // Registers the QML singleton "ProjectBuildInfo" 1.0 in module uri.
    static void registerTypes(const char* uri);

    QString appBuildType() const;
    QString cmakeBuildType() const;
    // Only the exact build type "External" counts.
    bool externalBuild() const;

    QString versionStr() const;
    unsigned int versionMajor() const;
    unsigned int versionMinor() const;
    unsigned int versionPatch() const;
    unsigned int versionTweak() const;
    QString versionMajorStr() const;
    QString versionMinorStr() const;
    QString versionPatchStr() const;
    QString versionTweakStr() const;

    bool CIBuild() const;

    bool gitInfoPresent() const;
    QVariant gitSHA() const;
    QVariant gitBranch() const;
    QVariant gitDate() const;
    QVariant gitCommitMsg() const;

private:
    // Set only by a build that decides for itself (tests).
    const std::optional<bool> m_externalBuild;
};
