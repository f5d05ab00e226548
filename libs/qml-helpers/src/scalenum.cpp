/*
 * ScaleNum is a QML transformer that divides a number by a factor when it is read and multiplies
 * it by the factor when it is written. Each direction can round its result to an int. Both
 * converters go through convert, which returns an invalid variant unchanged, scales Int, Double
 * and Float values as doubles, and aborts on any other type. scaled then rounds only when the
 * result fits an int. Each setter places its change between beforeTransformerUpdated and
 * afterTransformerUpdated, then emits the property's own change signal.
 */
#include <qml-helpers/scalenum.h>

#include <QtQml>

#include <climits>
#include <cmath>

namespace {

// qRound is defined only where the result fits an int: an infinite, NaN
// or huge value (factor 0, say) is handed on unrounded.
QVariant scaled(double x, bool round)
{
    // The bounds are exclusive, so INT_MIN and INT_MAX themselves stay doubles.
    if (round && std::isfinite(x) && x > double(INT_MIN) && x < double(INT_MAX))
        return QVariant(qRound(x));
    return QVariant(x);
}

QVariant convert(const QVariant& value, double factor, bool multiply, bool round)
{
    switch (value.userType()) {
    case QMetaType::UnknownType:
        return value;
    case QMetaType::Int:
    case QMetaType::Double:
    case QMetaType::Float: {
        // Example with factor 100: reading 250 gives 2.5, or 3 with roundOnRead, since qRound
        // rounds halves away from zero. Writing 2.5 gives the double 250.0 unless roundOnWrite is
        // set. Int and Float inputs come out as double or int, never as their own type.
        const double x = multiply ? value.toDouble() * factor : value.toDouble() / factor;
        return scaled(x, round);
    }
    default:
        // Any other type, a string included, ends the program.
        qFatal("Not supported QVariant::Type");
    }
    return {};
}

} // namespace

struct ScaleNum::Private
{
    double factor = 1.0;
    bool roundOnRead = false;
    bool roundOnWrite = false;
};

ScaleNum::ScaleNum(QObject* parent)
    : AbstractTransformer(parent)
    , d(std::make_unique<Private>())
{
}

ScaleNum::~ScaleNum() = default;

QVariant ScaleNum::readConverter(const QVariant& value) const
{
    // Reading divides by the factor, so with factor 0 a nonzero value becomes an infinity, which
    // scaled returns unrounded.
    return convert(value, d->factor, false, d->roundOnRead);
}

QVariant ScaleNum::writeConverter(const QVariant& value, const QVariant& current) const
{
    // The written result depends only on the new value and the factor.
    Q_UNUSED(current)
    return convert(value, d->factor, true, d->roundOnWrite);
}

double ScaleNum::factor() const
{
    return d->factor;
}

bool ScaleNum::roundOnRead() const
{
    return d->roundOnRead;
}

bool ScaleNum::roundOnWrite() const
{
    return d->roundOnWrite;
}

void ScaleNum::setFactor(double value)
{
    // A change smaller than about one part in 10^12 counts as no change and emits nothing.
    if (qFuzzyCompare(d->factor, value))
        return;
    // Listeners see the old factor during before and the new one at after, and the property signal
    // comes last.
    emit beforeTransformerUpdated();
    d->factor = value;
    emit afterTransformerUpdated();
    emit factorChanged(d->factor);
}

void ScaleNum::setRoundOnRead(bool roundOnRead)
{
    if (d->roundOnRead == roundOnRead)
        return;
    emit beforeTransformerUpdated();
    d->roundOnRead = roundOnRead;
    emit afterTransformerUpdated();
    emit roundOnReadChanged(d->roundOnRead);
}

void ScaleNum::setRoundOnWrite(bool roundOnWrite)
{
    if (d->roundOnWrite == roundOnWrite)
        return;
    emit beforeTransformerUpdated();
    d->roundOnWrite = roundOnWrite;
    emit afterTransformerUpdated();
    emit roundOnWriteChanged(d->roundOnWrite);
}

void ScaleNum::registerTypes()
{
    // The base type is registered as well, so ScaleNum can be registered on its own.
    AbstractTransformer::registerTypes();
    qmlRegisterType<ScaleNum>("QtTools", 1, 0, "ScaleNum");
}
