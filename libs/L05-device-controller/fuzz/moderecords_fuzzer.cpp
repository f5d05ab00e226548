// Stored "Backplate", "AdvanceEQ" and "SoundId" records of any shape
// through the Backplate, Advance and SoundID readers, with their
// properties enabled and disabled, and as last settings: no crash or
// out-of-bounds access, the band list keeps its six bands, band i in row i,
// and whatever SoundID profile was kept packs into a record that reads
// back. The same input is also read as a whole device settings record by
// the mode controller, as a snapshot for a target mode and as last
// settings.
//
// The first byte steers: bit 0 wraps the JSON that follows as the content
// of a protected record with the matching hash, so that the input gets past
// the hash check; bit 1 wraps it in a version envelope first. For the
// device settings record the same bits wrap each of its members instead,
// and bits 3 to 5 choose the target mode. The features answer every call at
// once, with success.

#include <L05-device-controller/advancemodesubcontroller.h>
#include <L05-device-controller/backplatemodesubcontroller.h>
#include <L05-device-controller/eqbandparameterslist.h>
#include <L05-device-controller/modecontroller.h>
#include <L05-device-controller/soundidmodesubcontroller.h>

#include <fake_features/fakefeatures.h>

#include <serialisation/structio.h>

#include <tessel_test/logcapture.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void ignoreMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void checkBands(const AdvanceModeSubcontroller& advance)
{
    const auto* list = qobject_cast<const EQBandParametersList*>(advance.bandsList());
    check(list != nullptr);
    const QVector<EQBandParametersList::BandParameter>& bands = list->getBands();
    check(bands.size() == EQBandParametersList::BandCount);
    for (int row = 0; row < bands.size(); ++row) {
        check(bands.at(row).index == row);
        for (int role = EQBandParametersList::EnabledBandRole;
             role <= EQBandParametersList::QEnabledRole; ++role)
            check(list->data(list->index(row), role).isValid());
    }
}

void feed(const QJsonValue& record, bool enabled)
{
    fake_features::FakeFeatureSet device;
    const auto crossMode =
        std::make_shared<CrossModeFunctionSubcontroller>(QJsonValue(), device.pool);
    const QJsonObject config{{QStringLiteral("EQMinFreq"), 20},
                             {QStringLiteral("EQMaxFreq"), 20000}};
    {
        BackplateModeSubcontroller backplate(crossMode, config, device.pool, UidType());
        if (enabled)
            backplate.enableProperties();
        backplate.unpack(record);
        backplate.applyLastSettings(record);
        // Whatever was kept packs into a record that reads back.
        const QJsonValue packed = backplate.pack();
        BackplateModeSubcontrollerData::Settings settings;
        StructIO::ssJsonLoad(packed, settings, true);
        settle();
    }
    {
        AdvanceModeSubcontroller advance(crossMode, config, device.pool, UidType());
        if (enabled)
            advance.enableProperties();
        advance.unpack(record);
        checkBands(advance);
        advance.applyLastSettings(record);
        checkBands(advance);
        advance.unpack(advance.pack());
        checkBands(advance);
        advance.applyBands();
        settle();
    }
    {
        SoundIdModeSubcontroller soundId(crossMode, config, device.pool, UidType());
        if (enabled)
            soundId.enableProperties();
        soundId.unpack(record);
        settle();
        soundId.applyLastSettings(record);
        SoundIdModeSubcontrollerData::ChannelProfile profile;
        StructIO::ssJsonLoad(soundId.pack(), profile, true);
        soundId.applyCurrentProfile();
        settle();
    }
    settle();
}

QJsonValue wrapped(QJsonValue value, uint8_t control)
{
    if (control & 0x2)
        value = StructIO::Internal::jsonVersioned(value, 0);
    if (control & 0x1)
        value = StructIO::Internal::jsonProtect(value);
    return value;
}

// The parts of an object, each wrapped as the control byte says.
QJsonValue deviceRecord(const QJsonValue& input, uint8_t control)
{
    if (!input.isObject())
        return input;
    QJsonObject record = input.toObject();
    for (auto it = record.begin(); it != record.end(); ++it)
        it.value() = wrapped(it.value(), control);
    return record;
}

void feedModeController(const QJsonValue& record, ModeController::DeviceMode mode)
{
    fake_features::FakeFeatureSet device;
    const QJsonObject config{{QStringLiteral("EQMinFreq"), 20},
                             {QStringLiteral("EQMaxFreq"), 20000}};
    ModeController controller(config, device.pool, UidType());
    const QFuture<QStringList> applied = controller.unpack(record, mode);
    settle();
    check(applied.isFinished());
    check(!controller.applySnapshotInProcessing());
    controller.applyLastSettings(record);
    check(controller.pack().toObject().size() == 4);
    settle();
}

} // namespace

// QJsonDocument::fromJson of Qt 5.15 leaks on some texts with repeated keys,
// and matching those leaks to a suppression is slow enough to starve the
// run. The unit tests check the readers for leaks under the same sanitizer.
extern "C" int __lsan_is_turned_off()
{
    return 1;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Futures and deferred deletions need an application object; it lives
    // as long as the process.
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler(ignoreMessages);
    // Log records go somewhere instead of waiting for a logger.
    tessel_test::LogCapture::instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t control = data[0];
    const QByteArray text(reinterpret_cast<const char*>(data + 1), int(size - 1));

    const QJsonDocument document = QJsonDocument::fromJson(text);
    QJsonValue input;
    if (document.isObject())
        input = document.object();
    else if (document.isArray())
        input = document.array();
    else
        input = QString::fromUtf8(text);
    const QJsonValue record = wrapped(input, control);

    feed(record, true);
    feed(record, false);
    feedModeController(deviceRecord(input, control),
                       static_cast<ModeController::DeviceMode>((control >> 3) % 6));
    tessel_test::LogCapture::instance().clear();
    return 0;
}
