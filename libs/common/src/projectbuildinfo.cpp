#include <common/projectbuildinfo.h>

// Every build we ship is external.
ProjectBuildInfo::ProjectBuildInfo() = default;

ProjectBuildInfo::ProjectBuildInfo(bool externalBuild)
    : m_externalBuild(externalBuild)
{
}

ProjectBuildInfo::~ProjectBuildInfo() = default;

bool ProjectBuildInfo::externalBuild() const
{
    return m_externalBuild;
}
