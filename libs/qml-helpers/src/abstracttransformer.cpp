/*
 * Builds the QObject-based transformer base and registers it with QML as a type QML can name but
 * never create.
 */
#include <qml-helpers/abstracttransformer.h>

#include <QtQml>

AbstractTransformer::AbstractTransformer(QObject* parent)
    : QObject(parent)
{
}

AbstractTransformer::~AbstractTransformer() = default;

void AbstractTransformer::registerTypes()
{
    qmlRegisterUncreatableType<AbstractTransformer>("QtTools", 1, 0, "AbstractTransformer",
                                                    QStringLiteral("Uncreatable type"));
}
