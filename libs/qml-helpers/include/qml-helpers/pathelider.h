#pragma once

#include <QChar>
#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// A path cut into its root, its directories and its last component, so
// that directories can be replaced by "..." one by one.
class PathEliderDecomposition
{
    Q_GADGET
    Q_PROPERTY(QString protocol MEMBER protocol)
    Q_PROPERTY(QStringList subdirs MEMBER subdirs)
    Q_PROPERTY(QChar separator READ separatorChar WRITE setSeparatorChar)
    Q_PROPERTY(QString name MEMBER name)
public:
    QString protocol;
    QStringList subdirs;
    // The separator that ended the last directory; none without directories.
    std::optional<QChar> separator;
    QString name;

    // The null character when there is no separator.
    QChar separatorChar() const { return separator.value_or(QChar()); }
    void setSeparatorChar(QChar value) { separator = value; }

    // The path with every directory whose entry is set shown as "...", a run
    // of them as one. Entries beyond the directories count as unset, so an
    // empty mask elides nothing.
    QString combine(const std::vector<bool>& elide) const;
};
Q_DECLARE_METATYPE(PathEliderDecomposition)

// Shortens a path or URL text to a pixel width in a font, the way a file
// dialog shows long paths: directories give way from the middle outward,
// then the root, then the start of the file name.
class PathElider : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString sourceText READ sourceText WRITE setSourceText NOTIFY sourceTextChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(int widthLimit READ widthLimit WRITE setWidthLimit NOTIFY widthLimitChanged)
    Q_PROPERTY(QString elidedText READ elidedText NOTIFY elidedTextChanged)
public:
    explicit PathElider(QObject* parent = nullptr);
    ~PathElider() override;

    static void registerTypes();

    QString sourceText() const;
    QFont font() const;
    int widthLimit() const;
    QString elidedText() const;

    Q_INVOKABLE PathEliderDecomposition decomposePath(const QString& path) const;

public Q_SLOTS:
    void setSourceText(const QString& value);
    void setFont(const QFont& value);
    void setWidthLimit(int value);
    // Every result is stored through here; a text that differs from the
    // computed one is put back by the recalculation that follows.
    void setElidedText(const QString& value);

Q_SIGNALS:
    void sourceTextChanged(QString sourceText);
    void fontChanged(QFont font);
    void widthLimitChanged(int widthLimit);
    void elidedTextChanged(QString elidedText);

private:
    void recalculate();
    QString elide() const;

    struct Private;
    const std::unique_ptr<Private> d;
};
