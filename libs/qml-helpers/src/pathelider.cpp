/*
 * Shortens a path or URL to fit a pixel width by replacing middle directories with "...", and
 * keeps the root and the file name. Any change of text, font or width reruns elide through
 * recalculate and publishes the result in elidedText with its change signal. decomposePath splits
 * the path with one regular expression into protocol, directory list, separator and name.
 * PathEliderDecomposition::combine rebuilds the path from those parts and a mask of elided
 * directories. Font metrics exist only after a font is set, and until then the elided text stays
 * empty.
 */
#include <qml-helpers/pathelider.h>

#include <QFontMetrics>
#include <QRegularExpression>
#include <QtQml/qqml.h>

namespace {

QString ellipsis()
{
    return QStringLiteral("...");
}

} // namespace

// Adjacent elided directories merge into one ellipsis: directories a, b, c, d with b and c masked
// and separator '/' give "a/.../d/" followed by the name. Mask entries beyond the mask's size
// count as not elided.
QString PathEliderDecomposition::combine(const std::vector<bool>& elide) const
{
    const QString joint = separator ? QString(*separator) : QString();
    QString result = protocol;
    // Without directories the protocol is followed directly by the name, with no separator.
    if (subdirs.isEmpty())
        return result + name;
    const auto elided = [&elide](int i) { return std::size_t(i) < elide.size() && elide[i]; };
    for (int i = 0; i < subdirs.size(); ++i) {
        const QString part = elided(i) ? ellipsis() : subdirs.at(i);
        if (elided(i) && i > 0 && elided(i - 1))
            continue;
        if (i > 0)
            result += joint;
        result += part;
    }
    return result + joint + name;
}

struct PathElider::Private
{
    QString sourceText;
    QFont font;
    int widthLimit = 0;
    QString elidedText;
    // Root; the run of directories, each ended by one separator; the name.
    QRegularExpression pattern{QStringLiteral(R"(^(:/|\w+:/|/+|\w:\\+)?(((.*?)([/\\]))*)(.*$))")};
    // Created by setFont, so it is null until a font has been set; elide checks this before fits
    // is used.
    std::unique_ptr<QFontMetrics> fontMetrics;

    bool fits(const QString& text) const
    {
        return fontMetrics->horizontalAdvance(text) <= widthLimit;
    }
};

PathElider::PathElider(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
}

PathElider::~PathElider() = default;

void PathElider::registerTypes()
{
    qRegisterMetaType<PathEliderDecomposition>();
    qmlRegisterType<PathElider>("QtTools", 1, 0, "PathElider");
}

QString PathElider::sourceText() const
{
    return d->sourceText;
}

QFont PathElider::font() const
{
    return d->font;
}

int PathElider::widthLimit() const
{
    return d->widthLimit;
}

QString PathElider::elidedText() const
{
    return d->elidedText;
}

void PathElider::setSourceText(const QString& value)
{
    if (d->sourceText == value)
        return;
    d->sourceText = value;
    Q_EMIT sourceTextChanged(d->sourceText);
    recalculate();
}

void PathElider::setFont(const QFont& value)
{
    if (d->font == value)
        return;
    d->font = value;
    Q_EMIT fontChanged(d->font);
    d->fontMetrics = std::make_unique<QFontMetrics>(d->font);
    recalculate();
}

void PathElider::setWidthLimit(int value)
{
    if (d->widthLimit == value)
        return;
    d->widthLimit = value;
    Q_EMIT widthLimitChanged(d->widthLimit);
    recalculate();
}

void PathElider::setElidedText(const QString& value)
{
    if (d->elidedText == value)
        return;
    d->elidedText = value;
    Q_EMIT elidedTextChanged(d->elidedText);
    // A handler may have changed an input meanwhile; with unchanged inputs
    // this pass computes the same text and ends quietly.
    recalculate();
}

PathEliderDecomposition PathElider::decomposePath(const QString& path) const
{
    PathEliderDecomposition result;
    const QRegularExpressionMatch match = d->pattern.match(path);
    if (!match.hasMatch())
        return result;
    result.protocol = match.captured(1);
    const QString run = match.captured(2);
    if (!run.isEmpty()) {
        // The run always ends with a separator: its last, empty piece goes.
        result.subdirs = run.split(QRegularExpression(QStringLiteral(R"([/\\])")));
        result.subdirs.removeLast();
    }
    // Capture 5 is the separator that ended the last directory; combine uses it as the joint
    // everywhere, so a path with mixed separators is rebuilt with that one.
    const QString lastSeparator = match.captured(5);
    if (!lastSeparator.isEmpty())
        result.separator = lastSeparator.at(0);
    result.name = match.captured(6);
    return result;
}

void PathElider::recalculate()
{
    setElidedText(elide());
}

QString PathElider::elide() const
{
    if (!d->fontMetrics || d->widthLimit == 0)
        return QString();
    if (d->fits(d->sourceText))
        return d->sourceText;

    const PathEliderDecomposition parts = decomposePath(d->sourceText);
    const int n = parts.subdirs.size();
    std::vector<bool> mask(std::size_t(n), false);
    // Masks grow outward from the centre, and each candidate keeps the earlier directories elided.
    // For 5 directories the positions are 2, 1, 3, 0, 4, and for 0 directories the loop does not
    // run.
    const int centre = n / 2;
    int position = centre;
    // Centre first, then alternately left and right of it, left first.
    for (int k = 2; k <= n + 1; ++k) {
        if (position >= 0 && position < n)
            mask[std::size_t(position)] = true;
        const QString candidate = parts.combine(mask);
        if (d->fits(candidate))
            return candidate;
        position = centre + (k % 2 == 0 ? -1 : 1) * (k / 2);
    }

    // Even with every directory elided the text is too wide, so the next try is ellipsis,
    // separator and name. A bare name with no root and no directories is tried as it stands.
    const QString separator = parts.separator ? QString(*parts.separator) : QStringLiteral("/");
    const QString bare =
        n == 0 && parts.protocol.isEmpty() ? parts.name : ellipsis() + separator + parts.name;
    if (d->fits(bare))
        return bare;

    // Keep the end of the name, where its extension is.
    QString tail = ellipsis() + parts.name;
    // Drops characters from the front of the name one at a time, so "...report.txt" becomes
    // "...eport.txt" and so on. If nothing longer than the ellipsis fits, the result is empty.
    while (tail.size() > ellipsis().size()) {
        if (d->fits(tail))
            return tail;
        tail.remove(ellipsis().size(), 1);
    }
    return QString();
}
