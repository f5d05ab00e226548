/*
 * Tests reading a field update package folder through FieldUpdate::createFromFolder, which yields
 * either a FieldUpdate or a FieldUpdateStatus inside a QFuture. The read and readOk helpers wait
 * for that future and unpack the variant. One test reads the embedded package end to end and
 * checks that the work ran off the main thread. A table of broken packages, each built by a setup
 * function on a temporary PackageFolder, checks the exact status code and message for every
 * failure and that the same message is logged as an error. The remaining tests cover accepted
 * spellings, skipped assets, how later rules replace earlier ones, and that a copied manifest root
 * stays usable.
 */
#include "fieldupdatetestsupport.h"

#include <QCoreApplication>
#include <QFuture>

#include <gtest/gtest.h>

#include <functional>

using oca_dfu::DfuFlashSegment;
using oca_dfu_field_update::FieldUpdate;
using oca_dfu_field_update::FieldUpdateResponse;
using oca_dfu_field_update::FieldUpdateStatus;
using namespace fieldupdate_test;

namespace {

using ReadResult = std::variant<FieldUpdateStatus, FieldUpdate>;

// Blocks until the read finishes. Exactly one result is expected, since the future carries a
// single variant.
ReadResult read(const QDir& folder)
{
    QFuture<ReadResult> future = FieldUpdate::createFromFolder(folder);
    future.waitForFinished();
    EXPECT_EQ(future.resultCount(), 1);
    return future.result();
}

// Reads a package that must parse. On a status it records a non-fatal failure that prints the
// status, and returns an empty update with version 0 so the calling test can go on.
FieldUpdate readOk(const QDir& folder)
{
    ReadResult result = read(folder);
    if (const auto* status = std::get_if<FieldUpdateStatus>(&result)) {
        ADD_FAILURE() << testing::PrintToString(*status);
        return FieldUpdate({}, {}, {}, {}, {}, 0);
    }
    return std::get<FieldUpdate>(std::move(result));
}

// Smallest valid assets and eligible sections, reused by the cases that only vary the manifest's
// other parts.
const QByteArray AppAsset = R"(<assets><app file="app.bin" version="0x12bec6c0"/></assets>)";
const QByteArray Eligible = R"(<eligible><hw model="all" min_version="v1.0"/></eligible>)";

// Reads the embedded package and checks every parsed field plus the log. The final loop proves the
// parse ran on a worker thread and not on the application's main thread.
TEST(FieldUpdateReader, ReadsTheEmbeddedPackageOnTheThreadPool)
{
    LogCapture log;
    const FieldUpdate update = readOk(QDir(EmbeddedPackage));

    EXPECT_EQ(update.vendor, QStringLiteral("Velt"));
    EXPECT_EQ(update.series, QStringLiteral("Lumo"));
    EXPECT_EQ(update.version, AppVersion);
    EXPECT_EQ(update.assets.keys(),
              (QList<DfuFlashSegment>{DfuFlashSegment::Bootloader, DfuFlashSegment::Tuning,
                                      DfuFlashSegment::App}));

    // Expected values for each asset in the embedded package. Only the minimum limit is set by its
    // rules, so the maximum and installed versions must stay unset.
    const struct
    {
        DfuFlashSegment segment;
        uint version;
        uint minVersion;
    } expected[] = {
        {DfuFlashSegment::Bootloader, BootVersion, 0x08A4C8D1},
        {DfuFlashSegment::Tuning, TuningVersion, 0x065C1659},
        {DfuFlashSegment::App, AppVersion, 0x065C415A},
    };
    for (const auto& row : expected) {
        // Labels any failure inside the loop with the segment being checked.
        SCOPED_TRACE(testing::PrintToString(row.segment));
        const FieldUpdate::SegmentData& entry = update.assets.value(row.segment);
        ASSERT_TRUE(entry.file);
        EXPECT_EQ(entry.file->getSegment(), row.segment);
        EXPECT_EQ(entry.file->getVersion(), row.version);
        EXPECT_FALSE(entry.file->getData().isEmpty());
        EXPECT_EQ(entry.minVersion, row.minVersion);
        EXPECT_EQ(entry.maxVersion, std::nullopt);
        EXPECT_EQ(entry.installedVersion, std::nullopt);
    }
    // The bootloader's descriptor names an image shorter than its file.
    EXPECT_EQ(update.assets.value(DfuFlashSegment::Bootloader).file->getData().size(), 15540);

    EXPECT_EQ(update.hwData.models, QStringList{QStringLiteral("all")});
    EXPECT_EQ(update.hwData.minVersion, QVersionNumber(1, 0));
    EXPECT_EQ(update.hwData.maxVersion, std::nullopt);
    // The procedure element is kept unparsed in manifestRoot, and four child nodes are expected.
    EXPECT_EQ(
        update.manifestRoot.firstChildElement(QStringLiteral("procedure")).childNodes().count(), 4);

    EXPECT_TRUE(log.contains(QStringLiteral("Info: Manifest version = 1")));
    EXPECT_TRUE(log.contains(QStringLiteral("Info: Field update version = 0x12bec6c0")));
    EXPECT_TRUE(log.contains(QStringLiteral("Info: Vendor = Velt")));
    EXPECT_TRUE(log.contains(QStringLiteral("Info: Series = Lumo")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("Info: Read asset \"bootloader\". Version = 0x08e888c9.")));
    // Without this check, an empty capture would let the thread loop pass with nothing tested.
    ASSERT_FALSE(log.threads().isEmpty());
    for (QThread* thread : log.threads())
        EXPECT_NE(thread, QCoreApplication::instance()->thread());
}

TEST(FieldUpdateReader, MissingFolder)
{
    // A path that does not exist gives FolderNotFound, and the message embeds the path as given.
    const QString path = QStringLiteral("/nonexistent/tessel-package");
    EXPECT_EQ(std::get<FieldUpdateStatus>(read(QDir(path))),
              (FieldUpdateStatus{FieldUpdateResponse::FolderNotFound,
                                 QStringLiteral("Folder %1 does not exist.").arg(path)}));
}

// One broken-package row: a name used in test names, a setup that damages a fresh folder, and the
// expected status code and message.
struct BrokenCase
{
    const char* name;
    std::function<void(const PackageFolder&)> setup;
    FieldUpdateResponse response;
    QString message;
};

// Lets gtest print a row by its name instead of dumping the raw bytes of the struct and its
// std::function.
void PrintTo(const BrokenCase& c, std::ostream* out)
{
    *out << c.name;
}

class BrokenPackage : public testing::TestWithParam<BrokenCase>
{};

// Every row starts from a folder that already holds a valid app.bin, so the setup only has to add
// or break what the case is about.
TEST_P(BrokenPackage, FailsWithItsStatus)
{
    PackageFolder folder;
    folder.write(QStringLiteral("app.bin"), imageFile(DfuFlashSegment::App, AppVersion));
    GetParam().setup(folder);
    // Capture starts after setup, so it only records lines from the read. The status message must
    // also appear as an "Error: " line.
    LogCapture log;
    const ReadResult result = read(folder.dir());
    ASSERT_TRUE(std::holds_alternative<FieldUpdateStatus>(result));
    EXPECT_EQ(std::get<FieldUpdateStatus>(result),
              (FieldUpdateStatus{GetParam().response, GetParam().message}));
    EXPECT_TRUE(log.contains(QStringLiteral("Error: ") + GetParam().message))
        << log.lines().join('\n').toStdString();
}

// Captures the XML by value so the returned function stays valid after the argument is gone.
std::function<void(const PackageFolder&)> withManifest(const QByteArray& xml)
{
    return [xml](const PackageFolder& folder) { folder.writeManifest(xml); };
}

std::function<void(const PackageFolder&)> withBody(const QByteArray& inner)
{
    // Wraps the given body in manifest()'s default root element.
    return withManifest(manifest(inner));
}

std::function<void(const PackageFolder&)> withRoot(const QByteArray& attributes)
{
    // Keeps a valid body and varies only the root attributes.
    return withManifest(manifest(AppAsset + Eligible, attributes));
}

// Writes the given bytes to image.bin and a manifest whose only asset element is the one given, so
// each file-level failure can be tested on its own.
std::function<void(const PackageFolder&)> withImage(const QByteArray& assetElement,
                                                    const QByteArray& bytes)
{
    return [=](const PackageFolder& folder) {
        folder.write(QStringLiteral("image.bin"), bytes);
        folder.writeManifest(manifest("<assets>" + assetElement + "</assets>" + Eligible));
    };
}

using R = FieldUpdateResponse;

// %1 gets the manifest_version attribute text. An absent attribute gives an empty string, and
// "0x1" shows the value must be decimal.
const QString AnyVersionError = QStringLiteral("Manifest version \"%1\" is not supported");

INSTANTIATE_TEST_SUITE_P(
    Table, BrokenPackage,
    testing::Values(
        BrokenCase{"NoManifest", [](const PackageFolder&) {}, R::CantFindManifest,
                   QStringLiteral("Could not read manifest.")},
        BrokenCase{"NotXml", withManifest("this is not xml"), R::ParseError,
                   QStringLiteral("Parse error: Could not find fwupdate element.")},
        BrokenCase{"EmptyManifest", withManifest(""), R::ParseError,
                   QStringLiteral("Parse error: Could not find fwupdate element.")},
        // A syntax error after the root's start tag rejects the whole manifest.
        BrokenCase{
            "TruncatedManifest",
            withManifest(
                R"(<fwupdate version="1" manifest_version="1" vendor="Velt" series="Lumo"><assets>)"),
            R::ParseError, QStringLiteral("Parse error: Could not find fwupdate element.")},
        BrokenCase{"WrongRoot", withManifest("<package version=\"1\"/>"), R::ParseError,
                   QStringLiteral("Parse error: Root element it not \"fwupdate\".")},
        BrokenCase{"ManifestVersion2",
                   withRoot(R"(version="1" manifest_version="2" vendor="Velt" series="Lumo")"),
                   R::ManifestVersionError, AnyVersionError.arg(2)},
        BrokenCase{"ManifestVersionAbsent", withRoot(R"(version="1" vendor="Velt" series="Lumo")"),
                   R::ManifestVersionError, AnyVersionError.arg(QString())},
        BrokenCase{"ManifestVersionNotDecimal",
                   withRoot(R"(version="1" manifest_version="0x1" vendor="V" series="L")"),
                   R::ManifestVersionError, AnyVersionError.arg(QStringLiteral("0x1"))},
        BrokenCase{"NoVersion", withRoot(R"(manifest_version="1" vendor="Velt" series="Lumo")"),
                   R::ParseError,
                   QStringLiteral("Parse error: Could not read field update version.")},
        BrokenCase{"VersionNotHex",
                   withRoot(R"(version="zz" manifest_version="1" vendor="Velt" series="Lumo")"),
                   R::ParseError,
                   QStringLiteral("Parse error: Could not read field update version.")},
        BrokenCase{"BlankVendor",
                   withRoot(R"(version="1" manifest_version="1" vendor="  " series="Lumo")"),
                   R::ParseError, QStringLiteral("Parse error: Could not read vendor attribute.")},
        BrokenCase{"NoSeries", withRoot(R"(version="1" manifest_version="1" vendor="Velt")"),
                   R::ParseError, QStringLiteral("Parse error: Could not read series attribute.")},
        BrokenCase{"NoAssets", withBody(Eligible), R::ParseError,
                   QStringLiteral("Parse error: Could not find \"assets\" element.")},
        BrokenCase{"AssetsInOtherCase", withBody("<Assets/>" + Eligible), R::ParseError,
                   QStringLiteral("Parse error: Could not find \"assets\" element.")},
        BrokenCase{"NoEligible", withBody(AppAsset), R::ParseError,
                   QStringLiteral("Parse error: Could not find \"eligible\" element.")},
        BrokenCase{"MissingFile",
                   withBody(R"(<assets><app file="missing.bin" version="1"/></assets>)" + Eligible),
                   R::DfuFileError, QStringLiteral("File not found.")},
        BrokenCase{"AbsolutePath",
                   [](const PackageFolder& folder) {
                       // An absolute path is refused even though it points at a real file inside
                       // the package folder.
                       const QString outside = folder.path() + QStringLiteral("/app.bin");
                       folder.writeManifest(manifest("<assets><app file=\"" + outside.toUtf8() +
                                                     "\" version=\"0x12bec6c0\"/></assets>" +
                                                     Eligible));
                   },
                   R::DfuFileError, QStringLiteral("File not found.")},
        BrokenCase{"PathOutOfFolder",
                   [](const PackageFolder& folder) {
                       // A valid image in a sibling folder.
                       static const PackageFolder sibling;
                       // The sibling is static so it lasts for the rest of the run. Its app.bin is
                       // valid, so the only thing wrong is that "sub/../../" climbs out of the
                       // package folder.
                       sibling.write(QStringLiteral("app.bin"),
                                     imageFile(DfuFlashSegment::App, AppVersion));
                       const QString name = QDir(sibling.path()).dirName();
                       folder.writeManifest(
                           manifest("<assets><app file=\"sub/../../" + name.toUtf8() +
                                    "/app.bin\" version=\"0x12bec6c0\"/></assets>" + Eligible));
                   },
                   R::DfuFileError, QStringLiteral("File not found.")},
        BrokenCase{"EmptyFile", withImage(R"(<app file="image.bin" version="1"/>)", QByteArray()),
                   R::DfuFileError, QStringLiteral("File is empty.")},
        // Larger than any flash: refused before a byte of it is read.
        BrokenCase{"SparseImageOfOnePointFiveGB",
                   [](const PackageFolder& folder) {
                       // resize sets the file to 1536 × 1024 × 1024 = 1,610,612,736 bytes without
                       // writing data.
                       QFile image(folder.dir().filePath(QStringLiteral("image.bin")));
                       ASSERT_TRUE(image.open(QIODevice::WriteOnly));
                       ASSERT_TRUE(image.resize(qint64(1536) * 1024 * 1024));
                       folder.writeManifest(manifest(
                           R"(<assets><app file="image.bin" version="1"/></assets>)" + Eligible));
                   },
                   R::DfuFileError, QStringLiteral("File is too large.")},
        BrokenCase{"FileIsAFolder",
                   [](const PackageFolder& folder) {
                       // A directory named image.bin exists, so the read gets past the existence
                       // check and fails only when it tries to open it.
                       QDir(folder.path()).mkdir(QStringLiteral("image.bin"));
                       folder.writeManifest(manifest(
                           R"(<assets><app file="image.bin" version="1"/></assets>)" + Eligible));
                   },
                   R::DfuFileError, QStringLiteral("Could not open file for reading.")},
        BrokenCase{
            "NoSegmentInFile",
            withImage(R"(<app file="image.bin" version="0x12bec6c0"/>)",
                      imageFile(600, AppVersion, TagBase)),
            R::DfuFileError,
            QStringLiteral(
                "Asset \"app\": No segment specified and no segment information found in file.")},
        BrokenCase{"BadChecksum",
                   withImage(R"(<APP file="image.bin" version="0x12bec6c0"/>)",
                             [] {
                                 // XOR with 0x55 flips bits of byte 3 and leaves the length
                                 // unchanged. The uppercase tag "APP" shows the message quotes the
                                 // tag as written.
                                 QByteArray bytes = imageFile(DfuFlashSegment::App, AppVersion);
                                 bytes[3] = char(bytes[3] ^ 0x55);
                                 return bytes;
                             }()),
                   R::DfuFileError, QStringLiteral("Asset \"APP\": Checksum mismatch.")},
        BrokenCase{"SegmentMismatch",
                   withImage(R"(<tuning file="image.bin" version="0x12bec6c0"/>)",
                             imageFile(DfuFlashSegment::App, AppVersion)),
                   R::DfuFileError,
                   QStringLiteral("Asset \"tuning\": Segment descriptor does not match the file.")},
        BrokenCase{"VersionMismatch",
                   withImage(R"(<app file="image.bin" version="0x12bec6c1"/>)",
                             imageFile(DfuFlashSegment::App, AppVersion)),
                   R::DfuFileError,
                   QStringLiteral("Asset \"app\": Version does not match the file.")},
        BrokenCase{"HwMinVersion",
                   withBody(AppAsset + R"(<eligible><hw model="all" min_version="v"/></eligible>)"),
                   R::ParseError,
                   QStringLiteral("Error while parsing \"min_version\" of node \"hw\"")},
        BrokenCase{
            "HwMaxVersion", withBody(AppAsset + R"(<eligible><HW max_version="vabc"/></eligible>)"),
            R::ParseError, QStringLiteral("Error while parsing \"max_version\" of node \"hw\"")},
        BrokenCase{
            "FwMinVersion",
            withBody(AppAsset + R"(<eligible><fw asset="App" min_version="zz"/></eligible>)"),
            R::ParseError, QStringLiteral("Error while parsing \"min_version\" of \"App\"")},
        BrokenCase{
            "FwMaxVersion",
            withBody(AppAsset + R"(<eligible><Fw asset="bolo" max_version="x"/></eligible>)"),
            R::ParseError, QStringLiteral("Error while parsing \"max_version\" of \"bolo\"")}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

// Root tag matching ignores case, a manifest_version of "01" counts as 1, the vendor is trimmed,
// and the version may omit 0x or carry trailing text.
TEST(FieldUpdateReader, AcceptsRootAndVersionVariants)
{
    const struct
    {
        QByteArray root;
        uint version;
    } cases[] = {
        {R"(FWUPDATE version="0x12bec6c0" manifest_version="01" vendor=" Velt " series="Lumo")",
         AppVersion},
        {R"(fwupdate version="12bec6c0" manifest_version="1" vendor="Velt" series="L")",
         AppVersion},
        {R"(fwUpdate version="0x12bec6c0 build 7" manifest_version="1" vendor="Velt" series="L")",
         AppVersion},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root.toStdString());
        PackageFolder folder;
        folder.write(QStringLiteral("app.bin"), imageFile(DfuFlashSegment::App, AppVersion));
        // The close tag reuses the open tag's exact spelling, the text before the first space, so
        // the XML stays well formed whatever the case.
        const QByteArray tag = c.root.left(c.root.indexOf(' '));
        folder.writeManifest("<" + c.root + ">" + AppAsset + Eligible + "</" + tag + ">");
        const FieldUpdate update = readOk(folder.dir());
        EXPECT_EQ(update.version, c.version);
        EXPECT_EQ(update.vendor, QStringLiteral("Velt"));
        EXPECT_TRUE(update.assets.value(DfuFlashSegment::App).file);
    }
}

// Each asset element here has one defect: an unknown tag, no file, a non-hex version, or an empty
// file name. Each one is skipped without error, so the read succeeds with no assets.
TEST(FieldUpdateReader, SkipsAssetsItCannotName)
{
    PackageFolder folder;
    folder.write(QStringLiteral("app.bin"), imageFile(DfuFlashSegment::App, AppVersion));
    folder.writeManifest(manifest(R"(<assets>
        <firmware file="app.bin" version="0x12bec6c0"/>
        <app version="0x12bec6c0"/>
        <app file="app.bin" version="zz"/>
        <app file="" version="0x12bec6c0"/>
    </assets>)" + Eligible));
    const FieldUpdate update = readOk(folder.dir());
    EXPECT_TRUE(update.assets.isEmpty());
}

// A later asset element for the same segment replaces the earlier file, so the App entry holds the
// sub/app.bin image. The path "sub/../sub/app.bin" is accepted because it stays inside the folder.
TEST(FieldUpdateReader, AssetsAndRulesFillOneTable)
{
    PackageFolder folder;
    folder.write(QStringLiteral("boot.bin"), imageFile(DfuFlashSegment::Bootloader, BootVersion));
    folder.write(QStringLiteral("app-old.bin"), imageFile(DfuFlashSegment::App, AppVersion - 1));
    QDir(folder.path()).mkdir(QStringLiteral("sub"));
    folder.write(QStringLiteral("sub/app.bin"), imageFile(DfuFlashSegment::App, AppVersion));
    folder.writeManifest(manifest(R"(<assets>
        <bolo file="boot.bin" version="0x08e888c9"/>
        <app file="app-old.bin" version="0x12bec6bf"/>
        <app file="sub/../sub/app.bin" version="0x12bec6c0"/>
    </assets>
    <eligible>
        <hw model="LS-1, LS-2" min_version="v1.0" max_version="HW 3.1"/>
        <hw model=" " min_version="2"/>
        <other/>
        <fw asset="gold" min_version="0x10" max_version="0x20"/>
        <fw asset="app" min_version="0x1"/>
        <fw asset="App" max_version="0x2"/>
        <fw asset="flash" min_version="0x3"/>
    </eligible>)"));
    const FieldUpdate update = readOk(folder.dir());

    EXPECT_EQ(update.assets.value(DfuFlashSegment::Bootloader).file->getVersion(), BootVersion);
    EXPECT_EQ(update.assets.value(DfuFlashSegment::App).file->getVersion(), AppVersion);

    // The second "hw" keeps the models and replaces both limits.
    EXPECT_EQ(update.hwData.models, (QStringList{QStringLiteral("LS-1"), QStringLiteral(" LS-2")}));
    EXPECT_EQ(update.hwData.minVersion, QVersionNumber(2));
    EXPECT_EQ(update.hwData.maxVersion, std::nullopt);

    // A rule alone creates an entry with no file, so the table holds Bootloader, App and Gold. The
    // "flash" rule and the <other/> element add nothing, giving size 3.
    const FieldUpdate::SegmentData gold = update.assets.value(DfuFlashSegment::Gold);
    EXPECT_FALSE(gold.file);
    EXPECT_EQ(gold.minVersion, 0x10u);
    EXPECT_EQ(gold.maxVersion, 0x20u);
    // A later rule for the same segment replaces both limits.
    EXPECT_EQ(update.assets.value(DfuFlashSegment::App).minVersion, std::nullopt);
    EXPECT_EQ(update.assets.value(DfuFlashSegment::App).maxVersion, 0x2u);
    EXPECT_EQ(update.assets.size(), 3);
}

// The copy is taken inside the inner scope, and the update it came from is destroyed before the
// checks.
TEST(FieldUpdateReader, ManifestRootOutlivesTheReader)
{
    FieldUpdate copy({}, {}, {}, {}, {}, 0);
    {
        const FieldUpdate update = readOk(QDir(EmbeddedPackage));
        copy = update;
    }
    const QDomElement procedure = copy.manifestRoot.firstChildElement(QStringLiteral("procedure"));
    ASSERT_FALSE(procedure.isNull());
    // The element still reaches its owning document after the source update is gone, so that
    // document is shared with the copy, not owned by the reader alone.
    EXPECT_EQ(procedure.ownerDocument().documentElement().tagName(), QStringLiteral("fwupdate"));
    EXPECT_EQ(procedure.firstChildElement().attribute(QStringLiteral("asset")),
              QStringLiteral("app"));
}

} // namespace
