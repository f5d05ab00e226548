/*
 * Declares PathDetails, a value type whose fields QML reads as properties, and QmlUtils, a QObject
 * reached only through the static instance accessor because its constructor is private.
 * PathDetails is declared a metatype so analyzePath can hand it to QML inside a QVariant. QmlUtils
 * shows the keyboard modifier state as the read-only keyModifiers property, changed through a
 * private slot and announced by keyModifiersChanged, and also offers keyPressed and keyReleased
 * signals. toHex and sizeConv come in overloads taking one, two or three arguments, and a QML call
 * picks the one whose argument count matches.
 */
#pragma once

#include <QColor>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <memory>

class QQuickItem;

// What analyzePath makes of a path or URL text.
struct PathDetails
{
    // Q_GADGET gives the struct a meta-object without making it a QObject, so it travels by value
    // and QML reads its fields.
    Q_GADGET
    Q_PROPERTY(QString path MEMBER path)
    Q_PROPERTY(int type MEMBER type)
    Q_PROPERTY(bool valid MEMBER valid)
public:
    enum Type { Unknown = 0, LocalFile = 1, NetworkFile = 2, Resource = 3 };
    Q_ENUM(Type)

    QString path; // the path in its normal form
    // Holds a PathDetails::Type value as a plain int, which is what the type property shows.
    int type = Unknown;
    // Starts false, so a default-made PathDetails reads as invalid.
    bool valid = false;
};
// Needed to carry PathDetails in a QVariant, the form in which a Q_INVOKABLE result reaches QML.
Q_DECLARE_METATYPE(PathDetails)

// The process-wide helper for what QML cannot do by itself: clipboard,
// environment, paths and URLs, images, sizes and colours, loose
// comparison, windows and cursors, and the application's keyboard.
class QmlUtils : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int keyModifiers READ keyModifiers NOTIFY keyModifiersChanged)
public:
    // Made on first call; the application object must exist by then.
    static QmlUtils* instance();
    static void registerTypes();

    ~QmlUtils() override;

    int keyModifiers() const;
    void updateExecutionState();

    Q_INVOKABLE void clipboardSetText(const QString& text) const;
    Q_INVOKABLE QString clipboardGetText() const;
    Q_INVOKABLE QString getEnvironentVariable(const QString& name) const;
    Q_INVOKABLE PathDetails analyzePath(const QString& str) const;
    Q_INVOKABLE QString toUrl(const QString& str) const;
    Q_INVOKABLE QString normalizePath(const QString& str) const;
    Q_INVOKABLE QString normalizePathUrl(const QString& str) const;
    Q_INVOKABLE QString realFileName(const QString& str) const;
    Q_INVOKABLE QString realFileNameUrl(const QString& str) const;
    Q_INVOKABLE QString extractFileName(const QString& filePath) const;
    Q_INVOKABLE bool urlFileExists(const QUrl& url) const;
    Q_INVOKABLE bool localFileExists(const QString& fileName) const;
    Q_INVOKABLE bool isImage(const QString& fileName) const;
    Q_INVOKABLE QSize imageSize(const QString& fileName) const;
    Q_INVOKABLE QSize fitSize(const QSize& sourceSize, const QSize& limits) const;
    Q_INVOKABLE QSize scaleSize(const QSize& size, double scale) const;
    Q_INVOKABLE QColor colorMakeAccent(const QColor& color, double factor) const;
    Q_INVOKABLE QColor colorChangeAlpha(const QColor& color, double alpha) const;
    Q_INVOKABLE int bound(int min, int value, int max) const;
    Q_INVOKABLE bool isFloat(const QVariant& value) const;
    Q_INVOKABLE bool isInteger(const QVariant& value) const;
    Q_INVOKABLE bool isNumber(const QVariant& value) const;
    Q_INVOKABLE bool doublesEqual(double a, double b, double accuracy) const;
    Q_INVOKABLE bool isNull(const QVariant& value) const;
    Q_INVOKABLE bool compare(const QVariant& value1, const QVariant& value2) const;
    Q_INVOKABLE QString extractByRegex(const QString& source, const QString& pattern) const;
    Q_INVOKABLE QStringList extractByRegexGroups(const QString& source, const QString& pattern,
                                                 const QList<int>& groups) const;
    // Overloads by trailing-argument count; a QML call with one, two or three arguments picks the
    // matching one.
    Q_INVOKABLE QString toHex(int value, bool upperCase, int width) const;
    Q_INVOKABLE QString toHex(int value, bool upperCase) const;
    Q_INVOKABLE QString toHex(int value) const;
    // Overloaded by argument count in the same way as toHex.
    Q_INVOKABLE QString sizeConv(int size, int limit, int decimals) const;
    Q_INVOKABLE QString sizeConv(int size, int limit) const;
    Q_INVOKABLE QString sizeConv(int size) const;
    Q_INVOKABLE void showWindow(QObject* win);
    Q_INVOKABLE void minimizeWindow(QObject* win);
    Q_INVOKABLE void setCustomCursor(QQuickItem* item, const QString& file, const QPoint& hotPoint);
    Q_INVOKABLE void setDefaultCursor(QQuickItem* item, Qt::CursorShape cursorShape);
    Q_INVOKABLE void resetCursor(QQuickItem* item);

signals:
    void keyPressed(Qt::Key key);
    void keyReleased(Qt::Key key);
    void keyModifiersChanged(int keyModifiers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    // Private, so keyModifiers can be changed only from inside the class; keyModifiersChanged is
    // the property's notify signal.
    void setKeyModifiers(int value);

private:
    // Private: instances come only from instance(), which keeps one per process.
    QmlUtils();

    struct Private;
    std::unique_ptr<Private> d;
};
