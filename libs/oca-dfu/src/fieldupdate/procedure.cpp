/*
 * Turns the manifest's procedure element into a queue of DFU agent tasks. buildProcedureList
 * clears the queue and the variable table, then passes each child of the procedure element to
 * readAction in document order. readAction lowercases the tag and does one of three things: it
 * updates an integer variable (set), tests a condition and recurses into its own children (if,
 * needs_update), or asks the agent for task handles and appends them to procedureList. Variables
 * last for one build, and only elements later in document order see them. An element in error logs
 * through error() and adds nothing; the loop that called readAction drops its status.
 */
#include <oca-dfu/fieldupdate/fieldupdate.h>

#include <oca-dfu/dfuagent.h>

#include <limits>

namespace oca_dfu_field_update {

namespace {

using namespace std::chrono_literals;

// Upper bound on a variable name's length, applied after trimming, so overlong names are cut
// rather than refused.
constexpr int MaxVariableNameLength = 1024;

// Trims, cuts to MaxVariableNameLength and lowercases, so " Count " and "count" name the same
// variable. An absent or blank attribute gives an empty name, which set and if treat as "do
// nothing".
QString variableName(const QDomElement& element)
{
    return element.attribute(QStringLiteral("variable"))
        .trimmed()
        .left(MaxVariableNameLength)
        .toLower();
}

// A signed decimal operand; absent or malformed gives nothing.
std::optional<int> operand(const QDomElement& element, const QString& name)
{
    // Absence is told apart from a bad value only to return early; the callers treat both as
    // nullopt.
    if (!element.hasAttribute(name))
        return std::nullopt;
    bool ok = false;
    // Base 10 only, so "0x10" fails; a number outside the int range such as "3000000000" also
    // fails and is treated like an absent attribute.
    const int value = element.attribute(name).toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// A duration in milliseconds; blank or malformed gives nothing.
std::optional<std::chrono::milliseconds> duration(const QString& text)
{
    const QString trimmed = text.trimmed();
    // A blank value is refused here; reboot checks for blank itself first, because there a blank
    // delay means "no delay" rather than an error.
    if (trimmed.isEmpty())
        return std::nullopt;
    bool ok = false;
    // Unsigned parse: "-5" and anything above 4294967295 fail, so a delay never goes negative.
    const uint value = trimmed.toUInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    // Widened to qint64 first so that the full unsigned range fits the milliseconds count without
    // narrowing.
    return std::chrono::milliseconds(qint64(value));
}

// Two's complement wrap-around, without the undefined behaviour of signed
// overflow.
int wrapped(qint64 value)
{
    // Keeps the low 32 bits. Example: 2147483647 + 1 = 2147483648 = 0x80000000, which comes back
    // as -2147483648; 65536 * 65536 = 4294967296 keeps no low bits and gives 0.
    return int(quint32(quint64(value)));
}

} // namespace

// Returns ParseError without a procedure element, NothingToDo when no task was queued, and Ok
// otherwise. Elements that only set variables or whose conditions failed still count as success
// here, as long as something else was queued.
FieldUpdateStatus FieldUpdate::buildProcedureList()
{
    // Both are cleared so that a second build never mixes tasks or variable values from an earlier
    // manifest.
    procedureList.clear();
    variables.clear();

    // Only the first procedure element under the root is read; any later one is ignored.
    const QDomElement procedure = manifestRoot.firstChildElement(QStringLiteral("procedure"));
    if (procedure.isNull())
        return error(FieldUpdateResponse::ParseError,
                     QStringLiteral("Parse error: Could not find \"procedure\" element."));

    // An element in error has been logged and queued nothing; the others
    // still count.
    for (QDomElement element = procedure.firstChildElement(); !element.isNull();
         element = element.nextSiblingElement())
        readAction(element);

    info(QStringLiteral("Procedure list contains %2 actions.").arg(procedureList.size()));
    // An all-false or all-failing procedure ends as NothingToDo rather than as an error.
    if (procedureList.isEmpty())
        return FieldUpdateStatus{FieldUpdateResponse::NothingToDo,
                                 QStringLiteral("Nothing to do.")};
    return FieldUpdateStatus{FieldUpdateResponse::Ok, std::nullopt};
}

// Handles one element and, through readChildren, any depth of nesting below if and needs_update.
// Tags are compared lowercased, so "SET" and "set" match. The returned status is only informative:
// every caller shown ignores it.
FieldUpdateStatus FieldUpdate::readAction(const QDomElement& element)
{
    using R = FieldUpdateResponse;
    const FieldUpdateStatus ok{R::Ok, std::nullopt};
    const QString name = element.tagName().toLower();

    // Statuses of the children are dropped, just like at the top level, so one bad child does not
    // stop its siblings.
    const auto readChildren = [this, &element] {
        for (QDomElement child = element.firstChildElement(); !child.isNull();
             child = child.nextSiblingElement())
            readAction(child);
    };

    if (name == QLatin1String("set")) {
        const QString variable = variableName(element);
        // A set without a variable name is skipped silently.
        if (variable.isEmpty())
            return ok;

        // Worked on a copy, so that a refused operand leaves the variable
        // as it was.
        qint64 value = variables.value(variable, 0);
        // The steps always run in the fixed order store, multiply, divide, add, whatever the
        // attribute order. Example, variable unset: store="7" multiply="3" divide="2" add="-1"
        // gives 7, 21, 10, 9. A malformed attribute is skipped rather than refused.
        if (const std::optional<int> store = operand(element, QStringLiteral("store")))
            value = *store;
        if (const std::optional<int> factor = operand(element, QStringLiteral("multiply")))
            value = wrapped(value * *factor);
        if (const std::optional<int> divisor = operand(element, QStringLiteral("divide"))) {
            // The quotient must exist in 32 bits: neither 0 nor the one
            // overflowing case.
            if (*divisor == 0 || (value == std::numeric_limits<int>::min() && *divisor == -1)) {
                // The error leaves the variable and everything queued so far as they were; later
                // siblings are still read.
                return error(
                    R::ParseError,
                    QStringLiteral("Error in set tag: cannot divide variable \"%1\" (%2) by %3.")
                        .arg(variable)
                        .arg(value)
                        .arg(*divisor));
            }
            // C++ integer division truncates toward zero, so -7 divided by 2 gives -3.
            value /= *divisor;
        }
        if (const std::optional<int> addend = operand(element, QStringLiteral("add")))
            value = wrapped(value + *addend);

        // Every step above keeps value within int range, so the narrowing keeps the number.
        variables[variable] = int(value);
        info(QStringLiteral("Variable \"%1\" is now %2.").arg(variable).arg(value));
        return ok;
    }

    // All comparison attributes present must hold; one with no comparison attribute at all always
    // reads its children. Children are read in place, so their set and action elements take effect
    // only when the condition holds.
    if (name == QLatin1String("if")) {
        const QString variable = variableName(element);
        if (variable.isEmpty())
            return ok;

        // A variable never set reads as 0 here.
        const int value = variables[variable];
        // Table of the attribute names this if accepts, each with the test it applies to the
        // variable's value.
        const struct
        {
            const char* attribute;
            bool (*holds)(int value, int limit);
        } comparisons[] = {
            {"greater_than", [](int v, int limit) { return v > limit; }},
            {"less_than", [](int v, int limit) { return v < limit; }},
            {"equal", [](int v, int limit) { return v == limit; }},
            {"not_equal", [](int v, int limit) { return v != limit; }},
        };
        // Example with the variable at 5: greater_than="3" and less_than="10" both hold, so the
        // children are read; adding not_equal="5" makes the element read nothing.
        for (const auto& comparison : comparisons) {
            const QString attribute = QLatin1String(comparison.attribute);
            if (!element.hasAttribute(attribute))
                continue;
            // Unlike set, a malformed comparison value makes the whole condition false instead of
            // being skipped.
            const std::optional<int> limit = operand(element, attribute);
            if (!limit || !comparison.holds(value, *limit))
                return ok;
        }
        readChildren();
        return ok;
    }

    // Reads its children when the asset's file version differs from the installed one, or when no
    // installed version is known.
    if (name == QLatin1String("needs_update")) {
        const std::optional<oca_dfu::DfuFlashSegment> segment =
            strToSegment(element.attribute(QStringLiteral("asset")));
        // The asset must name a segment and that segment must have a file loaded; otherwise the
        // element and its children are skipped with a parse error.
        if (!segment || !assets.value(*segment).file)
            return error(R::ParseError,
                         QStringLiteral("No or invalid asset provided to needs_update."));

        // Only the very same version needs nothing: a newer one installed
        // is replaced as well.
        const SegmentData& entry = assets[*segment];
        if (!entry.installedVersion || *entry.installedVersion != entry.file->getVersion())
            readChildren();
        return ok;
    }

    // Neither if nor needs_update looks at its following siblings, so an else element always
    // arrives here and is reported.
    if (name == QLatin1String("else"))
        return error(R::ParseError,
                     QStringLiteral("Found \"else\" tag without previous conditional tag."));

    // Tags that queue agent tasks. An unknown tag is reported even when no agent is set, because
    // this check runs first.
    static const QStringList actions{
        QStringLiteral("update"),
        QStringLiteral("install_bootloader"),
        QStringLiteral("invalidate_app_version"),
        QStringLiteral("delay"),
        QStringLiteral("reconnect"),
        QStringLiteral("reboot"),
        QStringLiteral("reset_to_defaults"),
        QStringLiteral("erase_external_flash"),
        QStringLiteral("export_internal_images"),
        QStringLiteral("update_gold"),
        QStringLiteral("revert_to_factory"),
    };
    // The error names the tag as written, not its lowercased form.
    if (!actions.contains(name)) {
        return error(
            R::ParseError,
            QStringLiteral("Parse error while reading procedure list: Unknown action \"%1\".")
                .arg(element.tagName()));
    }
    // Only the preparation builds the procedure, with its agent set; an
    // agent destroyed meanwhile takes nothing.
    if (!agent)
        return error(R::NoDevice, QStringLiteral("No device."));

    // Appends the handle and logs one line. The queue order of procedureList is the document order
    // of the elements that reached here.
    const auto queued = [this](oca_dfu::DfuTaskHandle handle, const QString& line) {
        procedureList.append(std::move(handle));
        info(QStringLiteral("Adding action: ") + line);
    };

    if (name == QLatin1String("update")) {
        const std::optional<oca_dfu::DfuFlashSegment> segment =
            strToSegment(element.attribute(QStringLiteral("asset")));
        // Same check as needs_update: the segment and its loaded file must both exist.
        if (!segment || !assets.value(*segment).file)
            return error(R::ParseError, QStringLiteral("No or invalid asset provided to update."));
        queued(agent->firmwareUpdate(*assets[*segment].file),
               QStringLiteral("update %1").arg(displayEnum(*segment)));
    } else if (name == QLatin1String("delay")) {
        // A missing, blank or malformed duration_ms is an error; "0" is accepted.
        const auto length = duration(element.attribute(QStringLiteral("duration_ms")));
        if (!length)
            return error(R::ParseError,
                         QStringLiteral("Error reading duration_ms from delay tag."));
        queued(agent->delay(*length), QStringLiteral("delay %1 ms").arg(length->count()));
    } else if (name == QLatin1String("reconnect")) {
        // Both values are parsed before either is checked, and a bad delay_ms is reported before a
        // bad wait_ms.
        const auto delay = duration(element.attribute(QStringLiteral("delay_ms")));
        const auto wait = duration(element.attribute(QStringLiteral("wait_ms")));
        if (!delay)
            return error(R::ParseError,
                         QStringLiteral("Error reading delay_ms from reconnect tag."));
        if (!wait)
            return error(R::ParseError,
                         QStringLiteral("Error reading wait_ms from reconnect tag."));
        queued(agent->waitForReconnect(*delay, *wait),
               QStringLiteral("reconnect delay = %1 ms, wait = %2 ms")
                   .arg(delay->count())
                   .arg(wait->count()));
    } else if (name == QLatin1String("reboot")) {
        // The raw text is checked for blank first, so an empty or absent delay_ms gives a plain
        // reboot.
        const QString text = element.attribute(QStringLiteral("delay_ms"));
        // A blank delay logs "reboot" and adds a single entry.
        if (text.trimmed().isEmpty()) {
            queued(agent->reboot(std::nullopt), QStringLiteral("reboot"));
        } else {
            // With a delay, two entries go into procedureList but only one log line is written.
            // Example: delay_ms="500" queues reboot(500 ms) and then delay(500 ms).
            const auto delay = duration(text);
            if (!delay)
                return error(R::ParseError,
                             QStringLiteral("Error reading delay_ms from reboot tag."));
            // The device reboots after the delay; the queue waits as long
            // before it goes on.
            procedureList.append(agent->reboot(*delay));
            // The log line names the delay, which stands for the pair of entries.
            queued(agent->delay(*delay), QStringLiteral("reboot %1 ms").arg(delay->count()));
        }
    } else if (name == QLatin1String("install_bootloader")) {
        // The lowercased tag name serves as the log line for the plain actions.
        queued(agent->installBootloader(), name);
    } else if (name == QLatin1String("invalidate_app_version")) {
        queued(agent->invalidateAppVersion(), name);
    } else if (name == QLatin1String("reset_to_defaults") ||
               name == QLatin1String("revert_to_factory")) {
        // Both tag names queue the same agent call.
        queued(agent->revertToFactory(), name);
    } else if (name == QLatin1String("erase_external_flash")) {
        // Fixed durations passed to the agent for this action; the manifest cannot change them.
        queued(agent->eraseExternalFlash(12000ms, 30000ms), name);
    } else if (name == QLatin1String("export_internal_images")) {
        // Fixed durations as well, longer than those for erase_external_flash.
        queued(agent->exportInternalImages(30000ms, 120000ms), name);
    } else if (name == QLatin1String("update_gold")) {
        queued(agent->updateFactoryImage(), name);
    }
    // Reached by every branch of the action chain once its handles are queued.
    return ok;
}

} // namespace oca_dfu_field_update
