// ProjectBuildInfo built against build values other than the shipped ones
// (see CMakeLists.txt): what it derives from them.

#include <common/projectbuildinfo.h>

#include <QVariant>

#include <gmock/gmock.h>

namespace {

// "external" in lower case does not count as the external build, so the comparison is exact.
TEST(ProjectBuildInfoVariant, OnlyTheExactExternalBuildTypeCounts)
{
    const ProjectBuildInfo info;
    EXPECT_EQ(info.appBuildType(), "external");
    EXPECT_FALSE(info.externalBuild());
    // Unless the build is told otherwise.
    EXPECT_TRUE(ProjectBuildInfo(true).externalBuild());
}

// The parts are parsed as numbers and then formatted again, so "07" reads as 7 and "7". 4000000000
// needs the full unsigned 32-bit range. This build is not a CI build.
TEST(ProjectBuildInfoVariant, VersionPartsAreDecimalTextsOfTheirOwn)
{
    const ProjectBuildInfo info;
    EXPECT_EQ(info.versionStr(), "10.0.07.4000000000");
    EXPECT_EQ(info.versionMajor(), 10u);
    EXPECT_EQ(info.versionMinor(), 0u);
    EXPECT_EQ(info.versionPatch(), 7u);
    EXPECT_EQ(info.versionTweak(), 4000000000u);
    EXPECT_EQ(info.versionMajorStr(), "10");
    EXPECT_EQ(info.versionMinorStr(), "0");
    EXPECT_EQ(info.versionPatchStr(), "7");
    EXPECT_EQ(info.versionTweakStr(), "4000000000");
    EXPECT_FALSE(info.CIBuild());
}

// Non-ASCII text, a quote, a backslash and a newline all come through unchanged.
TEST(ProjectBuildInfoVariant, SourceControlValuesAreTextsWhenPresent)
{
    const ProjectBuildInfo info;
    EXPECT_TRUE(info.gitInfoPresent());
    EXPECT_EQ(info.gitSHA(), QVariant("0123abcd"));
    EXPECT_EQ(info.gitBranch(), QVariant("feature/ä"));
    EXPECT_EQ(info.gitDate(), QVariant("2026-12-14 10:00:00 +0000"));
    EXPECT_EQ(info.gitCommitMsg(), QVariant("Quote \" and \\ stay\nSecond line"));
}

} // namespace
