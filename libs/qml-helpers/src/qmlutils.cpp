/*
 * Process-wide helpers for QML covering path and URL handling, file and image checks, colors,
 * number tests, regex extraction, formatting, and window and cursor control. The constructor
 * installs an application-wide event filter. That filter copies the keyboard modifiers into
 * keyModifiers and re-emits key presses and releases as signals. The single instance is a
 * function-local static, handed to QML with C++ ownership.
 */
#include <qml-helpers/qmlutils.h>

#include <QClipboard>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QPixmap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QRgba64>
#include <QtQml>

struct QmlUtils::Private
{
    int keyModifiers = 0;
};

// A QCoreApplication must exist before instance() is first called, since its instance is
// dereferenced here.
QmlUtils::QmlUtils()
    : d(std::make_unique<Private>())
{
    QCoreApplication::instance()->installEventFilter(this);
}

// The static instance can outlive the application object at exit, hence the check.
QmlUtils::~QmlUtils()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

QmlUtils* QmlUtils::instance()
{
    static QmlUtils utils;
    return &utils;
}

// Each request for the singleton sets C++ ownership again, so QML never deletes the static.
void QmlUtils::registerTypes()
{
    qRegisterMetaType<PathDetails>();
    qmlRegisterSingletonType<QmlUtils>(
        "QtTools", 1, 0, "QmlUtils", [](QQmlEngine*, QJSEngine*) -> QObject* {
            QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
            return instance();
        });
}

int QmlUtils::keyModifiers() const
{
    return d->keyModifiers;
}

void QmlUtils::setKeyModifiers(int value)
{
    if (d->keyModifiers == value)
        return;
    d->keyModifiers = value;
    emit keyModifiersChanged(d->keyModifiers);
}

void QmlUtils::updateExecutionState() {}

// Sees the key events of every object; one stroke may thus be reported once
// per object it is delivered to. Never consumes an event.
bool QmlUtils::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        // Modifiers are queried from the system on each key event rather than read from the event;
        // setKeyModifiers emits only on change.
        setKeyModifiers(int(QGuiApplication::queryKeyboardModifiers()));
        const auto key = Qt::Key(static_cast<QKeyEvent*>(event)->key());
        if (event->type() == QEvent::KeyRelease)
            emit keyReleased(key);
        else
            emit keyPressed(key);
    }
    return QObject::eventFilter(watched, event);
}

void QmlUtils::clipboardSetText(const QString& text) const
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

QString QmlUtils::clipboardGetText() const
{
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

QString QmlUtils::getEnvironentVariable(const QString& name) const
{
    // Name and value pass through Latin-1, so other characters do not survive.
    return QString::fromLatin1(qgetenv(name.toLatin1().constData()));
}

PathDetails QmlUtils::analyzePath(const QString& str) const
{
    PathDetails details;
    details.valid = true;
    const auto hasDriveAt = [&str](int at) {
        return str.size() > at + 1 && str.at(at + 1) == QLatin1Char(':');
    };
    // "C:/dir" or "C:\dir" is kept unchanged as a local file.
    if (hasDriveAt(0)) {
        details.path = str;
        details.type = PathDetails::LocalFile;
    } else if (str.startsWith(QLatin1String("file:///"))) {
        // file:///C:/x names C:/x, file:///home/x names /home/x.
        const bool drive = hasDriveAt(8) && str.at(8).isLetter();
        details.path = str.mid(drive ? 8 : 7);
        details.type = PathDetails::LocalFile;
    } else if (str.startsWith(QLatin1Char('/'))) {
        details.path = str;
        details.type = PathDetails::LocalFile;
    } else if (str.startsWith(QLatin1String("file://"))) {
        details.path = str.mid(7);
        details.type = PathDetails::NetworkFile;
    } else if (str.startsWith(QLatin1String("qrc:/"))) {
        details.path = QLatin1String(":/") + str.mid(5);
        details.type = PathDetails::Resource;
    } else if (str.startsWith(QLatin1String(":/"))) {
        details.path = str;
        details.type = PathDetails::Resource;
    } else {
        details.path = str;
        details.type = PathDetails::Unknown;
        details.valid = false;
    }
    return details;
}

QString QmlUtils::toUrl(const QString& str) const
{
    const PathDetails details = analyzePath(str);
    if (!details.valid)
        return str;
    switch (details.type) {
    case PathDetails::LocalFile:
        // An absolute path brings the third slash itself.
        if (details.path.startsWith(QLatin1Char('/')))
            return QLatin1String("file://") + details.path;
        return QLatin1String("file:///") + details.path;
    case PathDetails::NetworkFile:
        return QLatin1String("file://") + details.path;
    case PathDetails::Resource:
        return QLatin1String("qrc:/") + details.path.mid(2);
    default:
        return details.path;
    }
}

QString QmlUtils::normalizePath(const QString& str) const
{
    return analyzePath(str).path;
}

QString QmlUtils::normalizePathUrl(const QString& str) const
{
    return toUrl(normalizePath(str));
}

QString QmlUtils::realFileName(const QString& str) const
{
    const QString path = normalizePath(str);
    const QFileInfo info(path);
    // Anything that is not a symbolic link comes back as the normalized path.
    return info.isSymLink() ? info.symLinkTarget() : path;
}

QString QmlUtils::realFileNameUrl(const QString& str) const
{
    return toUrl(realFileName(str));
}

QString QmlUtils::extractFileName(const QString& filePath) const
{
    return QFileInfo(normalizePath(filePath)).fileName();
}

bool QmlUtils::urlFileExists(const QUrl& url) const
{
    // Only local file URLs give a path; for others toLocalFile returns an empty string, which does
    // not exist.
    return QFile::exists(url.toLocalFile());
}

// Checks the name as given, without normalizePath.
bool QmlUtils::localFileExists(const QString& fileName) const
{
    return QFile::exists(fileName);
}

bool QmlUtils::isImage(const QString& fileName) const
{
    // The format comes from the file's content; an unreadable or unknown file yields an empty
    // format and false.
    return !QImageReader::imageFormat(realFileName(fileName)).isEmpty();
}

QSize QmlUtils::imageSize(const QString& fileName) const
{
    return QImageReader(realFileName(fileName)).size();
}

QSize QmlUtils::fitSize(const QSize& sourceSize, const QSize& limits) const
{
    // Keeps the aspect ratio within the limits, e.g. 400x200 into 100x100 gives 100x50.
    return sourceSize.scaled(limits, Qt::KeepAspectRatio);
}

QSize QmlUtils::scaleSize(const QSize& size, double scale) const
{
    // Each side is rounded, e.g. 101x51 at 0.5 gives 51x26.
    return QSize(qRound(size.width() * scale), qRound(size.height() * scale));
}

QColor QmlUtils::colorMakeAccent(const QColor& color, double factor) const
{
    const double alpha = color.alphaF();
    // A mostly transparent color only gains opacity, e.g. alpha 0.2 with factor 0.4 becomes 0.4.
    if (alpha <= 0.5)
        return colorChangeAlpha(color, alpha + factor * 0.5);
    const QColor hsv = color.toHsv();
    double hue = hsv.hsvHueF();
    double saturation = hsv.hsvSaturationF();
    double value = hsv.valueF();
    // Dark colors get brighter, light unsaturated ones more saturated, and light saturated ones
    // less saturated.
    if (value <= 0.5)
        value += factor * 0.5;
    else if (saturation <= 0.5)
        saturation += factor * 0.5;
    else
        saturation -= factor * 0.5;
    // Alpha moves toward 1 by factor, e.g. 0.8 with factor 0.5 gives 0.9.
    return QColor::fromHsvF(hue, saturation, value, alpha + (1 - alpha) * factor);
}

QColor QmlUtils::colorChangeAlpha(const QColor& color, double alpha) const
{
    // The color keeps its own spec, so components are not converted; an invalid color yields an
    // invalid color.
    switch (color.spec()) {
    case QColor::Rgb:
        return QColor::fromRgbF(color.redF(), color.greenF(), color.blueF(), alpha);
    case QColor::Hsv:
        return QColor::fromHsvF(color.hsvHueF(), color.hsvSaturationF(), color.valueF(), alpha);
    case QColor::Cmyk:
        return QColor::fromCmykF(color.cyanF(), color.magentaF(), color.yellowF(), color.blackF(),
                                 alpha);
    case QColor::Hsl:
        return QColor::fromHslF(color.hslHueF(), color.hslSaturationF(), color.lightnessF(), alpha);
    case QColor::ExtendedRgb: {
        QRgba64 rgba = color.rgba64();
        // Out of range the conversion to 16 bits would be undefined.
        rgba.setAlpha(quint16(qBound(0.0, alpha * 65535, 65535.0)));
        return QColor::fromRgba64(rgba);
    }
    default:
        return QColor();
    }
}

int QmlUtils::bound(int min, int value, int max) const
{
    // When min exceeds max the result is min.
    return qMax(min, qMin(value, max));
}

bool QmlUtils::isFloat(const QVariant& value) const
{
    const int type = value.userType();
    // Only real floating types count; a numeric string is not a float here.
    return type == QMetaType::Double || type == QMetaType::Float;
}

bool QmlUtils::isInteger(const QVariant& value) const
{
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::ULong:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool QmlUtils::isNumber(const QVariant& value) const
{
    return isFloat(value) || isInteger(value);
}

bool QmlUtils::doublesEqual(double a, double b, double accuracy) const
{
    return qAbs(a - b) <= accuracy;
}

bool QmlUtils::isNull(const QVariant& value) const
{
    return value.isNull() || !value.isValid();
}

bool QmlUtils::compare(const QVariant& value1, const QVariant& value2) const
{
    // Two non-numbers compare as QVariants; if either is a number both are converted to double, so
    // 1 and "1.0" are equal.
    if (!isNumber(value1) && !isNumber(value2))
        return value1 == value2;
    bool ok1 = false;
    bool ok2 = false;
    const double d1 = value1.toDouble(&ok1);
    const double d2 = value2.toDouble(&ok2);
    // When either conversion fails, e.g. 1 against "abc", the plain QVariant comparison decides.
    if (ok1 && ok2)
        return qFuzzyCompare(d1, d2);
    return value1 == value2;
}

QString QmlUtils::extractByRegex(const QString& source, const QString& pattern) const
{
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(source);
    // The whole first match is returned, or an empty string when nothing matches.
    return match.hasMatch() ? match.captured(0) : QString();
}

QStringList QmlUtils::extractByRegexGroups(const QString& source, const QString& pattern,
                                           const QList<int>& groups) const
{
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(source);
    if (!match.hasMatch())
        return {};
    QStringList result;
    for (const int group : groups) {
        // One group index beyond the pattern's captures makes the whole result empty, not partial.
        if (group > match.lastCapturedIndex())
            return {};
        result << match.captured(group);
    }
    return result;
}

QString QmlUtils::toHex(int value, bool upperCase, int width) const
{
    // Width pads with leading zeros, e.g. 255 with width 4 gives "00FF" in upper case; 0 means no
    // padding.
    const QString text = QStringLiteral("%1").arg(qlonglong(value), width, 16, QLatin1Char('0'));
    return upperCase ? text.toUpper() : text;
}

QString QmlUtils::toHex(int value, bool upperCase) const
{
    return toHex(value, upperCase, 0);
}

QString QmlUtils::toHex(int value) const
{
    return toHex(value, true, 0);
}

QString QmlUtils::sizeConv(int size, int limit, int decimals) const
{
    if (size == 0)
        return QStringLiteral("0 bytes");
    static const char* const units[] = {"bytes", "Kb", "Mb", "Gb", "Tb"};
    double d = size;
    int unit = 0;
    // Divides by 1024 until the value is below limit, stopping at Tb. With limit 1000, 1500 gives
    // 1.46, shown as "1.5 Kb", and plain bytes show no decimals.
    while (d >= limit && unit < 4) {
        d *= 0.0009765625;
        ++unit;
    }
    return QStringLiteral("%1 %2")
        .arg(d, 0, 'f', unit == 0 ? 0 : decimals)
        .arg(QLatin1String(units[unit]));
}

QString QmlUtils::sizeConv(int size, int limit) const
{
    return sizeConv(size, limit, 1);
}

QString QmlUtils::sizeConv(int size) const
{
    // With the default limit of 1000, sizes of 1000 to 1023 already move up a unit: 1000 gives
    // "1.0 Kb".
    return sizeConv(size, 1000, 1);
}

void QmlUtils::showWindow(QObject* win)
{
    auto* window = qobject_cast<QQuickWindow*>(win);
    if (!window)
        return;
    // Only the minimized bit is cleared, so maximized or full-screen states are kept.
    window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->setVisible(true);
    window->requestActivate();
}

void QmlUtils::minimizeWindow(QObject* win)
{
    auto* window = qobject_cast<QQuickWindow*>(win);
    if (!window)
        return;
    window->setWindowStates(window->windowStates() | Qt::WindowMinimized);
}

void QmlUtils::setCustomCursor(QQuickItem* item, const QString& file, const QPoint& hotPoint)
{
    // A null item is ignored; hotPoint is in pixmap coordinates.
    if (item)
        item->setCursor(QCursor(QPixmap(file), hotPoint.x(), hotPoint.y()));
}

void QmlUtils::setDefaultCursor(QQuickItem* item, Qt::CursorShape cursorShape)
{
    if (item)
        item->setCursor(QCursor(cursorShape));
}

void QmlUtils::resetCursor(QQuickItem* item)
{
    if (item)
        item->unsetCursor();
}
