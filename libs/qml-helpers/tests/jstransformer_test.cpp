/*
 * Tests JsTransformer as created from QML through the QmlFixture helpers. readConverter and
 * writeConverter call the script functions assigned to onReadConverter and onWriteConverter, and
 * hand the value back unchanged when a function is unset. A throwing function logs one Critical
 * line per conversion and returns the error value. Assigning a function emits that property's
 * changed signal on every call, without comparing and without the base class's update signals.
 * AbstractTransformer itself cannot be created from QML.
 */
#include "qmltestsupport.h"

#include <QSignalSpy>

namespace {

using JsTransformerTest = QmlFixture;

TEST_F(JsTransformerTest, ScriptFunctionsConvertBothWays)
{
    auto root = create(R"(
        JsTransformer {
            onReadConverter: function(v) { return v ? "on" : "off" }
            onWriteConverter: function(v, current) { return v === "on" ? current + 1 : 0 }
        })");
    ASSERT_TRUE(root);
    auto* transformer = qobject_cast<JsTransformer*>(root.get());
    ASSERT_TRUE(transformer);
    EXPECT_EQ(transformer->readConverter(2), QVariant(QStringLiteral("on")));
    EXPECT_EQ(transformer->readConverter(0), QVariant(QStringLiteral("off")));
    // The write function gets the new value and the current one: "on" with current 4 gives 5,
    // anything else gives 0.
    EXPECT_EQ(transformer->writeConverter(QStringLiteral("on"), 4).toInt(), 5);
    EXPECT_EQ(transformer->writeConverter(QStringLiteral("off"), 4).toInt(), 0);
}

TEST_F(JsTransformerTest, UnsetFunctionPassesValuesThrough)
{
    auto root = create(R"(
        JsTransformer { onReadConverter: function(v) { return v * 2 } })");
    ASSERT_TRUE(root);
    auto* transformer = qobject_cast<JsTransformer*>(root.get());
    EXPECT_EQ(transformer->readConverter(3).toInt(), 6);
    // With no write function, "x" is returned as given and the current value 1 is ignored.
    EXPECT_EQ(transformer->writeConverter(QStringLiteral("x"), 1), QVariant(QStringLiteral("x")));
}

TEST_F(JsTransformerTest, ThrowingFunctionLogsOncePerConversion)
{
    auto root = create(R"(
        JsTransformer {
            onReadConverter: function(v) { throw new Error("bad read " + v) }
            onWriteConverter: function(v, current) { throw new TypeError("bad write") }
        })");
    ASSERT_TRUE(root);
    auto* transformer = qobject_cast<JsTransformer*>(root.get());

    MessageRecorder critical(QtCriticalMsg);
    const QVariant read = transformer->readConverter(7);
    EXPECT_EQ(critical.messages(), QStringList{"Error in JS function \"Error: bad read 7\""});
    // The thrown error's message is logged and the error object comes back as the result, so the
    // returned value is not empty.
    EXPECT_TRUE(read.isValid()); // the error value itself

    // Each failed conversion adds one line made from the error's string form, "Name: message",
    // whether it comes from a read or a write.
    transformer->writeConverter(1, 2);
    transformer->readConverter(8);
    EXPECT_EQ(critical.messages(),
              QStringList({"Error in JS function \"Error: bad read 7\"",
                           "Error in JS function \"TypeError: bad write\"",
                           "Error in JS function \"Error: bad read 8\""}));
}

TEST_F(JsTransformerTest, ReplacingAFunctionNotifiesWithoutUpdateSignals)
{
    JsTransformer transformer;
    QSignalSpy before(&transformer, &AbstractTransformer::beforeTransformerUpdated);
    QSignalSpy after(&transformer, &AbstractTransformer::afterTransformerUpdated);
    QSignalSpy readChanged(&transformer, &JsTransformer::onReadConverterChanged);
    QSignalSpy writeChanged(&transformer, &JsTransformer::onWriteConverterChanged);

    // A one-argument function also serves as the write converter. The current value is ignored
    // there, so writing 5 gives -5.
    const QJSValue function = engine.evaluate(QStringLiteral("(function(v) { return -v })"));
    transformer.setOnReadConverter(function);
    transformer.setOnReadConverter(function); // no comparison: notified again
    transformer.setOnWriteConverter(function);
    EXPECT_EQ(readChanged.count(), 2);
    EXPECT_EQ(writeChanged.count(), 1);
    // Replacing a converter does not emit beforeTransformerUpdated or afterTransformerUpdated.
    EXPECT_EQ(before.count(), 0);
    EXPECT_EQ(after.count(), 0);
    EXPECT_EQ(transformer.readConverter(4).toInt(), -4);
    EXPECT_EQ(transformer.writeConverter(5, 0).toInt(), -5);
}

TEST_F(JsTransformerTest, AbstractTransformerIsUncreatable)
{
    QQmlComponent component(&engine);
    component.setData("import QtTools 1.0\nAbstractTransformer {}", QUrl());
    // Creating the abstract base from QML must fail with Qt's "Uncreatable type" error.
    EXPECT_TRUE(component.isError());
    EXPECT_TRUE(component.errorString().contains(QLatin1String("Uncreatable type")))
        << component.errorString().toStdString();
}

} // namespace
