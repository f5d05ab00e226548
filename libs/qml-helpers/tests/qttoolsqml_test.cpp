/*
 * Checks that registering the QtTools QML module makes every C++ type, every QML-file component
 * and both singletons usable from an engine, and that the module's resources and image provider
 * are installed. The fixture tests work through the fixture's engine, create() and find(). The
 * QtToolsQmlEngines tests build their own engines with QtTools::Qml::registerAll, so they can
 * destroy an engine or register twice. registerAll points the shared JsTransformer::s_jsEngine at
 * the engine it was given, so each of those tests sets the pointer back to null before returning.
 */
#include <qml-helpers/filewatcher.h>
#include <qml-helpers/geometry.h>
#include <qml-helpers/imageproviderscaled.h>
#include <qml-helpers/listmodelitemproxy.h>
#include <qml-helpers/listmodeltools.h>
#include <qml-helpers/mergedlistmodel.h>
#include <qml-helpers/multibinding.h>
#include <qml-helpers/multibindingitem.h>
#include <qml-helpers/numericalvalidator.h>
#include <qml-helpers/numericvalidatorint.h>
#include <qml-helpers/pathelider.h>
#include <qml-helpers/polygon.h>
#include <qml-helpers/qmlutils.h>
#include <qml-helpers/scalenum.h>

#include <QFile>
#include <QPointer>
#include <QQuickItem>

#include "modulefixture.h"

namespace {

// Adds nothing to ModuleFixture; it only gives these tests their suite name.
class QtToolsQml : public ModuleFixture
{};

TEST_F(QtToolsQml, ImportGivesEveryTypeAndComponent)
{
    // One scene names every type, so a single unregistered name makes create() fail and the ASSERT
    // below stops the test.
    const auto root = create(R"(
        import QtQuick 2.15
        import QtTools 1.0
        Item {
            property QtObject utils: QmlUtils
            property QtObject geometry: Geometry
            FileWatcher { objectName: "FileWatcher" }
            PathElider { objectName: "PathElider" }
            ListModelItemProxy { objectName: "ListModelItemProxy" }
            ListModelTools { objectName: "ListModelTools" }
            Multibinding {
                objectName: "Multibinding"
                MultibindingItem { objectName: "MultibindingItem" }
            }
            JsTransformer { objectName: "JsTransformer" }
            ScaleNum { objectName: "ScaleNum" }
            NumericalValidator { objectName: "NumericalValidator" }
            NumericValidatorInt { objectName: "NumericValidatorInt" }
            Polygon { objectName: "Polygon" }
            MergedListModel { objectName: "MergedListModel" }
            Assert { objectName: "Assert" }
            Rectangle2 { objectName: "Rectangle2" }
            Repeater2 { objectName: "Repeater2" }
        }
    )");
    ASSERT_TRUE(root);
    EXPECT_TRUE(find<FileWatcher>(root.get(), "FileWatcher"));
    EXPECT_TRUE(find<PathElider>(root.get(), "PathElider"));
    EXPECT_TRUE(find<ListModelItemProxy>(root.get(), "ListModelItemProxy"));
    EXPECT_TRUE(find<ListModelTools>(root.get(), "ListModelTools"));
    EXPECT_TRUE(find<Multibinding>(root.get(), "Multibinding"));
    EXPECT_TRUE(find<MultibindingItem>(root.get(), "MultibindingItem"));
    EXPECT_TRUE(find<JsTransformer>(root.get(), "JsTransformer"));
    EXPECT_TRUE(find<ScaleNum>(root.get(), "ScaleNum"));
    EXPECT_TRUE(find<NumericalValidator>(root.get(), "NumericalValidator"));
    EXPECT_TRUE(find<NumericValidatorInt>(root.get(), "NumericValidatorInt"));
    EXPECT_TRUE(find<Polygon>(root.get(), "Polygon"));
    EXPECT_TRUE(find<MergedListModel>(root.get(), "MergedListModel"));
    // Components defined in QML files have no C++ class to cast to. Qt names their meta-objects
    // after the file with a _QMLTYPE suffix, so the class-name prefix shows that the right
    // component was loaded.
    for (const char* component : {"Assert", "Rectangle2", "Repeater2"}) {
        const QObject* object = find(root.get(), component);
        ASSERT_TRUE(object);
        EXPECT_TRUE(QString::fromLatin1(object->metaObject()->className())
                        .startsWith(QLatin1String(component) + "_QMLTYPE"))
            << object->metaObject()->className();
    }
    // Rectangle2 must derive from QQuickItem, not merely from QObject.
    EXPECT_TRUE(qobject_cast<QQuickItem*>(find(root.get(), "Rectangle2")));

    // The singletons are the program's own instances.
    EXPECT_EQ(root->property("utils").value<QObject*>(), QmlUtils::instance());
    EXPECT_EQ(root->property("geometry").value<QObject*>(), Geometry::instance());
}

TEST_F(QtToolsQml, AbstractTransformerIsUncreatable)
{
    // The name still resolves, so creation fails with an "Uncreatable type" message rather than an
    // unknown-type error.
    QQmlComponent component(&engine);
    component.setData("import QtTools 1.0\nAbstractTransformer {}", QUrl());
    EXPECT_FALSE(component.create());
    EXPECT_TRUE(component.errorString().contains("Uncreatable type"))
        << component.errorString().toStdString();
}

TEST_F(QtToolsQml, ResourceImportPathsAndImageProvider)
{
    // qmldir sits at QtTools/qmldir under the ":/QtTools" root, so adding that root as an import
    // path lets "import QtTools" find the module.
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/QtTools/QtTools/qmldir")));
    // The engine keeps ":/QtTools" in its URL form, so the two are one entry.
    EXPECT_TRUE(engine.importPathList().contains(QStringLiteral("qrc:/QtTools")));
    EXPECT_TRUE(
        dynamic_cast<ImageProviderScaled*>(engine.imageProvider(QStringLiteral("QtTools-Scaled"))));
}

TEST(QtToolsQmlEngines, SingletonsOutliveTheEngine)
{
    // QPointer clears itself when its object is deleted, so after the scope these show whether
    // destroying the engine took the singletons with it.
    QPointer<QObject> utils;
    QPointer<QObject> geometry;
    {
        QQmlEngine engine;
        QtTools::Qml::registerAll(engine);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml 2.15
            import QtTools 1.0
            QtObject {
                property QtObject utils: QmlUtils
                property QtObject geometry: Geometry
            }
        )",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << component.errorString().toStdString();
        utils = object->property("utils").value<QObject*>();
        geometry = object->property("geometry").value<QObject*>();
        ASSERT_TRUE(utils);
        ASSERT_TRUE(geometry);
        // CppOwnership keeps the engine from deleting these objects when it collects garbage or is
        // torn down.
        EXPECT_EQ(QQmlEngine::objectOwnership(utils), QQmlEngine::CppOwnership);
        EXPECT_EQ(QQmlEngine::objectOwnership(geometry), QQmlEngine::CppOwnership);
    }
    // The pointers are still set and still equal instance(), so the engine's end did not delete
    // them.
    EXPECT_EQ(utils, QmlUtils::instance());
    EXPECT_EQ(geometry, Geometry::instance());
    // registerAll left this pointing at the engine destroyed above. Clearing it keeps later tests
    // from reaching a dead engine.
    JsTransformer::s_jsEngine = nullptr;
}

TEST(QtToolsQmlEngines, SecondEngineTakesOverTheTransformers)
{
    QQmlEngine first;
    QtTools::Qml::registerAll(first);
    // s_jsEngine follows the most recent registerAll call.
    EXPECT_EQ(JsTransformer::s_jsEngine, &first);
    {
        QQmlEngine second;
        QtTools::Qml::registerAll(second);
        EXPECT_EQ(JsTransformer::s_jsEngine, &second);

        // Registered again under the same names: both engines make the types.
        for (QQmlEngine* engine : {&first, &second}) {
            QQmlComponent component(engine);
            component.setData(R"(
                import QtQml 2.15
                import QtTools 1.0
                JsTransformer {
                    onReadConverter: function(value) { return value * 2 }
                }
            )",
                              QUrl());
            std::unique_ptr<QObject> object(component.create());
            ASSERT_TRUE(object) << component.errorString().toStdString();
        }

        QQmlComponent component(&second);
        component.setData("import QtTools 1.0\nJsTransformer { onReadConverter: function(v) { "
                          "return v * 2 } }",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        auto* transformer = qobject_cast<JsTransformer*>(object.get());
        ASSERT_TRUE(transformer);
        // readConverter calls the JS function set in onReadConverter, so 21 comes back doubled as
        // 42.
        EXPECT_EQ(transformer->readConverter(21).toInt(), 42);
    }
    // second is already destroyed here while s_jsEngine still names it, so the pointer is cleared.
    JsTransformer::s_jsEngine = nullptr;
}

} // namespace
