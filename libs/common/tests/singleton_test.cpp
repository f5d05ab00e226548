/*
 * Checks that Singleton<T>::instance() points at the live object of T from before the derived
 * constructor body runs until before the destructors of bases listed ahead of Singleton. Otherwise
 * it is null, and each class has its own pointer.
 */
#include <common/singleton.h>

#include <QObject>

#include <gmock/gmock.h>

#include <memory>

namespace {

class Registry : public QObject, public Singleton<Registry>
{
public:
    // Reads the registration while the derived object is being built.
    Registry() { seenDuringConstruction = instance(); }
    Registry* seenDuringConstruction = nullptr;
};

class FactorySingleton;

// A plain base listed before the registration, as the feature factory is.
struct Factory
{
    // Bases are destroyed in reverse order, so the Singleton base listed after Factory is already
    // gone when this runs, and instance() should read null here.
    ~Factory() { seenByFactoryDestructor = Singleton<FactorySingleton>::instance(); }
    static inline FactorySingleton* seenByFactoryDestructor = nullptr;
};

class FactorySingleton : public Factory, public Singleton<FactorySingleton>
{};

TEST(Singleton, RegistersForItsLifetime)
{
    EXPECT_EQ(Singleton<Registry>::instance(), nullptr);
    {
        Registry registry;
        EXPECT_EQ(Singleton<Registry>::instance(), &registry);
        EXPECT_EQ(registry.seenDuringConstruction, &registry);
        // One pointer per class.
        EXPECT_EQ(Singleton<FactorySingleton>::instance(), nullptr);
    }
    EXPECT_EQ(Singleton<Registry>::instance(), nullptr);
}

TEST(Singleton, UnregistersBeforeTheBasesListedFirstAreDestroyed)
{
    auto factory = std::make_unique<FactorySingleton>();
    EXPECT_EQ(Singleton<FactorySingleton>::instance(), factory.get());
    // Seeded with a non-null value so that null afterwards shows the destructor really read
    // instance().
    Factory::seenByFactoryDestructor = factory.get();
    factory.reset();
    EXPECT_EQ(Factory::seenByFactoryDestructor, nullptr);
    EXPECT_EQ(Singleton<FactorySingleton>::instance(), nullptr);
}

} // namespace
