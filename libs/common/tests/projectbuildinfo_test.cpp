/*
 * Checks ProjectBuildInfo against the default build values, both in C++ and through QML. The
 * checks cover the parsed version parts, the build flags, the absent source-control values and the
 * override of externalBuild. They also check that instance() points at the object only while it
 * lives, and that a QML engine reads the same object without taking ownership of it.
 */
#include <common/projectbuildinfo.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QVariant>

#include <gmock/gmock.h>

#include <memory>

namespace {

// The values of the shipped build, which the default build settings give.
TEST(ProjectBuildInfo, ReportsTheValuesOfTheBuild)
{
    const ProjectBuildInfo info;
    EXPECT_EQ(info.appBuildType(), "External");
    // The expected value comes from a compile definition, so it follows whatever build type the
    // tests were configured with.
    EXPECT_EQ(info.cmakeBuildType(), TESSEL_TEST_CMAKE_BUILD_TYPE);
    EXPECT_TRUE(info.externalBuild());
    EXPECT_EQ(info.versionStr(), "1.1.1.2452");
    EXPECT_EQ(info.versionMajor(), 1u);
    EXPECT_EQ(info.versionMinor(), 1u);
    EXPECT_EQ(info.versionPatch(), 1u);
    EXPECT_EQ(info.versionTweak(), 2452u);
    EXPECT_EQ(info.versionMajorStr(), "1");
    EXPECT_EQ(info.versionMinorStr(), "1");
    EXPECT_EQ(info.versionPatchStr(), "1");
    EXPECT_EQ(info.versionTweakStr(), "2452");
    EXPECT_TRUE(info.CIBuild());
    // The build carries no source-control data.
    EXPECT_FALSE(info.gitInfoPresent());
    // No source-control details: invalid values, not empty texts.
    EXPECT_FALSE(info.gitSHA().isValid());
    EXPECT_FALSE(info.gitBranch().isValid());
    EXPECT_FALSE(info.gitDate().isValid());
    EXPECT_FALSE(info.gitCommitMsg().isValid());
}

// A build told what it is overrides the build type, and keeps every other value.
TEST(ProjectBuildInfo, InternalBuildWhenToldSo)
{
    // The flag replaces only the derived externalBuild value. The build type text and the version
    // stay as built.
    const ProjectBuildInfo info(false);
    EXPECT_FALSE(info.externalBuild());
    // The override is also visible through the Qt property system, which is what QML reads.
    EXPECT_EQ(info.property("externalBuild"), QVariant(false));
    EXPECT_EQ(info.appBuildType(), "External");
    EXPECT_EQ(info.versionStr(), "1.1.1.2452");
}

TEST(ProjectBuildInfo, IsReachableOnlyWhileItLives)
{
    // This relies on no other ProjectBuildInfo being alive when the test starts.
    EXPECT_EQ(ProjectBuildInfo::instance(), nullptr);
    {
        ProjectBuildInfo info;
        EXPECT_EQ(ProjectBuildInfo::instance(), &info);
    }
    EXPECT_EQ(ProjectBuildInfo::instance(), nullptr);
}

// On a failed create the map holds only an "error" entry with the component's message, so the
// caller's first check prints the reason.
QVariantMap readInQml(QQmlEngine& engine)
{
    QQmlComponent component(&engine);
    // The version is joined the way the About popup does it, with the tweak part added only on CI
    // builds. Each undefined flag shows that QML gets undefined rather than an empty string, and
    // versionStr is expected not to be exposed to QML.
    component.setData(R"(
import QtQml 2.15
import BuildInfoTest 1.0
QtObject {
    property var values: ({
        appBuildType: ProjectBuildInfo.appBuildType,
        cmakeBuildType: ProjectBuildInfo.cmakeBuildType,
        externalBuild: ProjectBuildInfo.externalBuild,
        version: ProjectBuildInfo.versionMajorStr + "." + ProjectBuildInfo.versionMinorStr + "."
                 + ProjectBuildInfo.versionPatchStr
                 + (ProjectBuildInfo.CIBuild ? "." + ProjectBuildInfo.versionTweakStr : ""),
        gitInfoPresent: ProjectBuildInfo.gitInfoPresent,
        gitSHAUndefined: ProjectBuildInfo.gitSHA === undefined,
        gitBranchUndefined: ProjectBuildInfo.gitBranch === undefined,
        gitDateUndefined: ProjectBuildInfo.gitDate === undefined,
        gitCommitMsgUndefined: ProjectBuildInfo.gitCommitMsg === undefined,
        versionStrHidden: ProjectBuildInfo.versionStr === undefined
    })
})",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    if (!object)
        return {{"error", component.errorString()}};
    return object->property("values").toMap();
}

TEST(ProjectBuildInfo, IsTheSameQmlSingletonAndStaysWithItsOwner)
{
    // The URI must match the import in readInQml.
    ProjectBuildInfo::registerTypes("BuildInfoTest");
    auto info = std::make_unique<ProjectBuildInfo>();
    {
        QQmlEngine engine;
        const QVariantMap values = readInQml(engine);
        // An empty QVariant means the component was created.
        EXPECT_EQ(values.value("error"), QVariant())
            << values.value("error").toString().toStdString();
        EXPECT_EQ(values.value("appBuildType"), QVariant("External"));
        EXPECT_EQ(values.value("cmakeBuildType"), QVariant(TESSEL_TEST_CMAKE_BUILD_TYPE));
        EXPECT_EQ(values.value("externalBuild"), QVariant(true));
        // What the About popup shows.
        EXPECT_EQ(values.value("version"), QVariant("1.1.1.2452"));
        EXPECT_EQ(values.value("gitInfoPresent"), QVariant(false));
        EXPECT_EQ(values.value("gitSHAUndefined"), QVariant(true));
        EXPECT_EQ(values.value("gitBranchUndefined"), QVariant(true));
        EXPECT_EQ(values.value("gitDateUndefined"), QVariant(true));
        EXPECT_EQ(values.value("gitCommitMsgUndefined"), QVariant(true));
        EXPECT_EQ(values.value("versionStrHidden"), QVariant(true));
        // The engine must not own the object, or its garbage collection could delete it.
        EXPECT_EQ(QQmlEngine::objectOwnership(info.get()), QQmlEngine::CppOwnership);
    }
    // Destroying the engine left the object with its C++ owner.
    EXPECT_EQ(ProjectBuildInfo::instance(), info.get());
    info.reset();
    EXPECT_EQ(ProjectBuildInfo::instance(), nullptr);
}

} // namespace
