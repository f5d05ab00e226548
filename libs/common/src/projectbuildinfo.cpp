#include <common/projectbuildinfo.h>

ProjectBuildInfo::ProjectBuildInfo() = default;

ProjectBuildInfo::~ProjectBuildInfo() = default;

bool ProjectBuildInfo::externalBuild() const
{
    // Every build we ship is external.
    return true;
}
