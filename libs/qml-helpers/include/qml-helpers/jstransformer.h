#pragma once

#include <qml-helpers/abstracttransformer.h>

#include <QJSValue>

#include <memory>

class QJSEngine;

// A transformer whose two conversions are script functions set from QML.
// A conversion whose function is not set passes the value through.
class JsTransformer : public AbstractTransformer
{
    Q_OBJECT
    Q_PROPERTY(QJSValue onReadConverter READ onReadConverter WRITE setOnReadConverter NOTIFY
                   onReadConverterChanged)
    Q_PROPERTY(QJSValue onWriteConverter READ onWriteConverter WRITE setOnWriteConverter NOTIFY
                   onWriteConverterChanged)
public:
    explicit JsTransformer(QObject* parent = nullptr);
    ~JsTransformer() override;

    QVariant readConverter(const QVariant& value) const override;
    QVariant writeConverter(const QVariant& value, const QVariant& current) const override;

    QJSValue onReadConverter() const;
    QJSValue onWriteConverter() const;

    static void registerTypes();

    // The engine that turns values into script values; not owned. Set by
    // the module registration to the application's QML engine.
    static QJSEngine* s_jsEngine;

public slots:
    void setOnReadConverter(QJSValue onReadConverter);
    void setOnWriteConverter(QJSValue onWriteConverter);

signals:
    void onReadConverterChanged(QJSValue onReadConverter);
    void onWriteConverterChanged(QJSValue onWriteConverter);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
