/*
 * Checks the QmlAsync Init registry. It covers which QVariant types the registry accepts and wraps
 * as futures, its tests for conditions and nulls, and the meta-types, singletons and QML module it
 * sets up. It also covers how registering a type replaces a converter or a creator. The fixture
 * owns init and engine, and resetting init ends the singletons. QFuture<qint64> serves as a future
 * type the registry does not support unless a test registers a creator for it.
 */
#include "qmlasynctest.h"
#include "testtarget.h"

#include <QFile>

#include <functional>

// Lets QFuture<qint64> be stored in a QVariant with its own type id, without making it known to
// the registry.
Q_DECLARE_METATYPE(QFuture<qint64>)

namespace {

using QmlAsync::Condition;
using QmlAsync::ConditionPtr;
using QmlAsync::FutureWrapper;
using QmlAsync::Init;
using QmlAsync::QF;
using namespace QmlAsyncTest;

class InitTest : public QmlAsyncFixture
{};

template <typename T>
QVariant pendingFuture()
{
    // A default-constructed future, which is enough to test recognition by type.
    return QVariant::fromValue(QFuture<T>());
}

struct SupportedCase
{
    const char* typeName;
    std::function<QVariant()> value;
};

void PrintTo(const SupportedCase& c, std::ostream* os)
{
    *os << c.typeName;
}

class InitSupported : public InitTest, public testing::WithParamInterface<SupportedCase>
{};

TEST_P(InitSupported, RecognisedUnderItsName)
{
    const QVariant value = GetParam().value();
    EXPECT_STREQ(value.typeName(), GetParam().typeName);
    // The type name resolves through QMetaType to the same id the variant carries, so the type is
    // registered under exactly that name.
    EXPECT_EQ(QMetaType::type(GetParam().typeName), value.userType());
    EXPECT_TRUE(registry().isSupportedFuture(value));
    EXPECT_TRUE(registry().createFutureWrapper(value));
}

const SupportedCase supportedCases[] = {
    {"QFuture<QString>", pendingFuture<QString>},
    {"QFuture<int>", pendingFuture<int>},
    {"QFuture<void>", pendingFuture<void>},
    {"QFuture<bool>", pendingFuture<bool>},
    {"QFuture<float>", pendingFuture<float>},
    {"QFuture<double>", pendingFuture<double>},
    {"QFuture<QByteArray>", pendingFuture<QByteArray>},
    {"QFuture<QVariant>", pendingFuture<QVariant>},
    {"QFuture<QVariantMap>", pendingFuture<QVariantMap>},
    {"QFuture<QSize>", pendingFuture<QSize>},
};

INSTANTIATE_TEST_SUITE_P(Types, InitSupported, testing::ValuesIn(supportedCases),
                         [](const auto& info) {
                             // Skips the eight characters of "QFuture<" and drops the closing ">",
                             // so "QFuture<int>" gives the test name "int".
                             std::string name = info.param.typeName + 8;
                             name.pop_back();
                             return name;
                         });

struct UnsupportedCase
{
    const char* name;
    std::function<QVariant()> value;
};

void PrintTo(const UnsupportedCase& c, std::ostream* os)
{
    *os << c.name;
}

class InitUnsupported : public InitTest, public testing::WithParamInterface<UnsupportedCase>
{};

TEST_P(InitUnsupported, NoWrapper)
{
    const QVariant value = GetParam().value();
    EXPECT_FALSE(registry().isSupportedFuture(value));
    EXPECT_FALSE(registry().createFutureWrapper(value));
}

// None of these counts as a future: plain values, nulls, a future of an unregistered type, a
// condition pointer, or a list holding a supported future.
const UnsupportedCase unsupportedCases[] = {
    {"Invalid", [] { return QVariant(); }},
    {"Double", [] { return QVariant(2.5); }},
    {"Null", [] { return QVariant::fromValue(nullptr); }},
    {"FutureOfAnUnregisteredType", pendingFuture<qint64>},
    {"Condition", [] { return QVariant::fromValue(ConditionPtr()); }},
    {"ListOfFutures", [] { return QVariant(QVariantList{pendingFuture<int>()}); }},
};

INSTANTIATE_TEST_SUITE_P(Values, InitUnsupported, testing::ValuesIn(unsupportedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InitTest, CopiesOfOneFutureCompareEqual)
{
    Source<int> source;
    Source<int> other;
    // Variants of the same future compare equal and those of different futures do not, also for
    // void futures.
    EXPECT_EQ(source.variant(), source.variant());
    EXPECT_NE(source.variant(), other.variant());
    Source<void> nothing;
    EXPECT_EQ(nothing.variant(), nothing.variant());
    EXPECT_NE(nothing.variant(), source.variant());
}

TEST_F(InitTest, ConditionAndNullTests)
{
    Target target;
    const QVariant condition = QVariant::fromValue(std::make_shared<Condition>(&target));
    EXPECT_TRUE(Init::isCondition(condition));
    // A null ConditionPtr still counts as a condition, since the test goes by type.
    EXPECT_TRUE(Init::isCondition(QVariant::fromValue(ConditionPtr())));
    EXPECT_FALSE(Init::isCondition(QVariant(1)));
    EXPECT_FALSE(Init::isCondition(QVariant()));
    EXPECT_STREQ(condition.typeName(), "QmlAsync::ConditionPtr");

    EXPECT_TRUE(Init::isNull(QVariant()));
    EXPECT_TRUE(Init::isNull(QVariant::fromValue(nullptr)));
    // The int 0 is not null; only an invalid variant and nullptr are.
    EXPECT_FALSE(Init::isNull(QVariant(0)));
    EXPECT_FALSE(Init::isNull(condition));
}

TEST_F(InitTest, MetaTypesOfTheModule)
{
    for (const char* name :
         {"QF::WatcherState", "QF::Comparison", "QF::CombineTrigger", "QmlAsync::ConditionPtr"})
        EXPECT_NE(QMetaType::type(name), QMetaType::UnknownType) << name;
}

TEST_F(InitTest, SingletonsLiveWithInit)
{
    EXPECT_EQ(Init::instance(), init.get());
    EXPECT_TRUE(QF::instance());
    EXPECT_TRUE(QmlAsync::QmlAsync::instance());
    // Destroying Init clears all three instances.
    init.reset();
    EXPECT_FALSE(Init::instance());
    EXPECT_FALSE(QF::instance());
    EXPECT_FALSE(QmlAsync::QmlAsync::instance());
}

TEST_F(InitTest, QmlSeesTheSingletonsWithoutOwningThem)
{
    QObject* root = create("QtObject { property QtObject qf: QF; property QtObject helper: "
                           "QmlAsync }");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->property("qf").value<QObject*>(), QF::instance());
    EXPECT_EQ(root->property("helper").value<QObject*>(), QmlAsync::QmlAsync::instance());
    // QML reads the singletons but C++ keeps ownership, so the engine's garbage collector will not
    // delete them.
    EXPECT_EQ(QQmlEngine::objectOwnership(QF::instance()), QQmlEngine::CppOwnership);
    EXPECT_EQ(QQmlEngine::objectOwnership(QmlAsync::QmlAsync::instance()),
              QQmlEngine::CppOwnership);
}

TEST_F(InitTest, EngineUntilItQuits)
{
    EXPECT_EQ(registry().engine(), &engine);
    QObject* root = create("QtObject { function quit() { Qt.quit() } }");
    ASSERT_TRUE(root);
    QMetaObject::invokeMethod(root, "quit");
    // After Qt.quit the registry no longer reports the engine.
    EXPECT_EQ(registry().engine(), nullptr);
}

TEST_F(InitTest, ImportPathsAndModuleResource)
{
    // The engine keeps ":/QmlAsync" in its URL form: both paths are one.
    EXPECT_EQ(engine.importPathList().count("qrc:/QmlAsync"), 1);
    EXPECT_EQ(engine.importPathList().first(), "qrc:/QmlAsync");

    QFile qmldir(":/QmlAsync/QmlAsync/qmldir");
    ASSERT_TRUE(qmldir.open(QIODevice::ReadOnly));
    // The module resource holds a qmldir that declares the QmlAsync module.
    EXPECT_EQ(qmldir.readAll(), QByteArray("module QmlAsync\n"));
}

TEST_F(InitTest, ModuleImportsWithEveryType)
{
    QObject* root = create(R"(
        QtObject {
            property QtObject watcher: QmlFutureWatcher {}
            property QtObject promise: QmlPromise {}
            property QtObject condition: QmlCondition {}
            property int finishedFulfilled: QF.FinishedFulfilled
            property int all: QF.All
            property int notEqual: QF.NotEqual
        }
    )");
    ASSERT_TRUE(root);
    // These pin the enum values that QML sees for QF.FinishedFulfilled, QF.All and QF.NotEqual.
    EXPECT_EQ(root->property("finishedFulfilled").toInt(), 5);
    EXPECT_EQ(root->property("all").toInt(), 1);
    EXPECT_EQ(root->property("notEqual").toInt(), 1);
}

TEST_F(InitTest, ReplacedConverterForNewWrappersOnly)
{
    Source<int> source;
    source.start().finish(21);
    const auto before = registry().createFutureWrapper(source.variant());
    registry().registerType<int>(
        std::function<QVariant(const int&)>([](const int& value) { return value * 2; }));
    const auto after = registry().createFutureWrapper(source.variant());

    // The wrapper made before keeps the old converter, and the raw result never passes through a
    // converter.
    EXPECT_EQ(before->resultConverted(), QVariant(21));
    EXPECT_EQ(after->resultConverted(), QVariant(42));
    EXPECT_EQ(after->resultRaw(), QVariant(21));
}

TEST_F(InitTest, RegisteringAnIdReplacesItsCreator)
{
    const int id = qMetaTypeId<QFuture<qint64>>();
    int calls = 0;
    const Init::Creator creator = [&calls](const QVariant&) {
        ++calls;
        return std::shared_ptr<FutureWrapper>();
    };
    // Registering a creator for the id makes the type supported, and createFutureWrapper then
    // calls that creator.
    registry().registerType(id, creator);
    EXPECT_TRUE(registry().isSupportedFuture(pendingFuture<qint64>()));
    registry().createFutureWrapper(pendingFuture<qint64>());
    EXPECT_EQ(calls, 1);

    int otherCalls = 0;
    registry().registerType(id, [&otherCalls](const QVariant&) {
        ++otherCalls;
        return std::shared_ptr<FutureWrapper>();
    });
    // A second registration for the same id replaces the first creator, which is not called again.
    registry().createFutureWrapper(pendingFuture<qint64>());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(otherCalls, 1);
}

} // namespace
