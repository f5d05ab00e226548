/*
 * Exposes the values fixed at build time in ProjectBuildInfoValues to C++ and, as a QML singleton,
 * to QML. These are the version numbers as numbers and as texts, the build types, whether this is
 * a CI build, and the git details. The git details are invalid QVariants when the build has no git
 * info, so QML can tell a missing value from an empty text. externalBuild uses the value given to
 * the constructor where there is one.
 */
#include <common/projectbuildinfo.h>
#include <common/qmlsingletonprovider.h>

#include "projectbuildinfovalues.h"

#include <QQmlEngine>

namespace {

namespace Values = ProjectBuildInfoValues;

QVariant gitValue(const char* text)
{
    return Values::gitInfoPresent ? QVariant(QString::fromUtf8(text)) : QVariant();
}

} // namespace

ProjectBuildInfo::ProjectBuildInfo() = default;

ProjectBuildInfo::ProjectBuildInfo(bool externalBuild)
    : m_externalBuild(externalBuild)
{
}

ProjectBuildInfo::~ProjectBuildInfo() = default;

void ProjectBuildInfo::registerTypes(const char* uri)
{
    // Registered as version 1.0 under uri, with each instance made by qmlSingletonProvider.
    qmlRegisterSingletonType<ProjectBuildInfo>(uri, 1, 0, "ProjectBuildInfo",
                                               &qmlSingletonProvider<ProjectBuildInfo>);
}

QString ProjectBuildInfo::appBuildType() const
{
    return QString::fromUtf8(Values::appBuildType);
}

QString ProjectBuildInfo::cmakeBuildType() const
{
    return QString::fromUtf8(Values::cmakeBuildType);
}

bool ProjectBuildInfo::externalBuild() const
{
    // With no value given, the app build type decides. A default-constructed object in an
    // "External" build yields true. One constructed with false yields false whatever the build
    // type says.
    return m_externalBuild.value_or(appBuildType() == QLatin1String("External"));
}

QString ProjectBuildInfo::versionStr() const
{
    return QString::fromUtf8(Values::versionStr);
}

unsigned int ProjectBuildInfo::versionMajor() const
{
    return Values::versionMajor;
}

unsigned int ProjectBuildInfo::versionMinor() const
{
    return Values::versionMinor;
}

unsigned int ProjectBuildInfo::versionPatch() const
{
    return Values::versionPatch;
}

unsigned int ProjectBuildInfo::versionTweak() const
{
    return Values::versionTweak;
}

QString ProjectBuildInfo::versionMajorStr() const
{
    // Decimal text of the number: a major version of 3 gives "3".
    return QString::number(versionMajor());
}

QString ProjectBuildInfo::versionMinorStr() const
{
    return QString::number(versionMinor());
}

QString ProjectBuildInfo::versionPatchStr() const
{
    return QString::number(versionPatch());
}

QString ProjectBuildInfo::versionTweakStr() const
{
    return QString::number(versionTweak());
}

bool ProjectBuildInfo::CIBuild() const
{
    return Values::ciBuild;
}

bool ProjectBuildInfo::gitInfoPresent() const
{
    return Values::gitInfoPresent;
}

QVariant ProjectBuildInfo::gitSHA() const
{
    return gitValue(Values::gitSHA);
}

QVariant ProjectBuildInfo::gitBranch() const
{
    return gitValue(Values::gitBranch);
}

QVariant ProjectBuildInfo::gitDate() const
{
    return gitValue(Values::gitDate);
}

QVariant ProjectBuildInfo::gitCommitMsg() const
{
    return gitValue(Values::gitCommitMsg);
}

// The meta-object lives in this file, so that a test can build the class
// again against build values of its own.
#include "common/moc_projectbuildinfo.cpp"
