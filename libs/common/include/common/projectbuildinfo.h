#pragma once

#include <common/singleton.h>

#include <QObject>

// The facts of the build. main() creates it first and destroys it last;
// everybody else reaches it through its Singleton instance.
//
// This build carries only what the log formatters consult: whether it is
// an external build, in which the exact filter coefficients stay out of
// the log.
class ProjectBuildInfo : public QObject, public Singleton<ProjectBuildInfo>
{
    Q_OBJECT
    Q_PROPERTY(bool externalBuild READ externalBuild CONSTANT)

public:
    ProjectBuildInfo();
    // A build that decides for itself, an internal one for tests.
    explicit ProjectBuildInfo(bool externalBuild);
    ~ProjectBuildInfo() override;

    bool externalBuild() const;

private:
    const bool m_externalBuild = true;
};
