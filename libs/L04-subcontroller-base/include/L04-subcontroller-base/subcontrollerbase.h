#pragma once

#include <L02-features-base/transportfeaturepool.h>

#include <futures/onfinished.h>
#include <futures/readyfuture.h>

#include <QFuture>
#include <QJsonValue>
#include <QObject>
#include <QStringList>
#include <QVector>

#include <chrono>
#include <functional>
#include <memory>

namespace Logging {
namespace Internal {
class ModuleLogger;
}
} // namespace Logging

namespace SubcontrollerInternal {
class FetchContextBase;
}

// The base of every subcontroller of one loudspeaker: one group of its
// settings shown as properties, fetched from the loudspeaker when the
// subcontroller is initialised and sent back on every change.
//
// The base counts the first fetches to tell when initialisation is done,
// keeps the reading error (a first fetch failed for good) and the ids of the
// properties whose last send failed. A subcontroller is ready when it is
// initialised without reading error and without failed sends.
//
// A fetch that failed for good is kept, so that its owner can have it made
// again (readFailedAgain()); the reading error lasts until every such fetch
// has succeeded.
//
// The feature pool is held weakly: the device controller keeps it for as
// long as it keeps its subcontrollers.
class SubcontrollerBase : public QObject
{
    Q_OBJECT

public:
    // The numbers of the fetch of one property; tests shorten them.
    struct FetchTimings
    {
        std::chrono::milliseconds watchdog{2000};  // per attempt
        std::chrono::milliseconds retryDelay{100}; // after a failed attempt
        int retries = 3;                           // after the first attempt
    };

    // The texts of one property's fetch, written through the deriving
    // class's module logger: an attempt starts (Debug), the fetch succeeded
    // (Debug), it failed for good (Error).
    struct FetchTexts
    {
        Logging::Internal::ModuleLogger& module;
        const char* attempt;
        const char* success;
        const char* exhaustion;
    };

    SubcontrollerBase(const QJsonValue& config, const std::shared_ptr<TransportFeaturePool>& pool);
    ~SubcontrollerBase() override;

    // The pool, or null once the device controller has released it.
    TransportFeaturePool* features();
    const TransportFeaturePool* features() const;
    // The device configuration, kept for the deriving classes.
    const QJsonValue& config() const;

    bool initialized() const;
    bool readingError() const;
    const QVector<int>& sendingErrorIds() const;
    bool isReady() const;

    void setInitialized(bool value);
    // Emits on every call, also when the error was set before.
    void setReadingError();
    void registerPendingProperty();
    void registerInitializedProperty();
    void unpauseInitialization();
    // Only the list changes; nothing is emitted.
    void setSendingError(int id);
    void setSendingSuccessful(int id);

    FetchTimings fetchTimings() const;
    // For fetches started afterwards.
    void setFetchTimings(const FetchTimings& timings);

    // Fetches that failed for good and wait to be made again.
    bool hasFailedReads() const;
    // A fetch made again has not ended yet: until its rereadFinished().
    bool rereading() const;
    // Makes every fetch that failed for good again, with all its attempts,
    // its texts and its reading error as the first time; quiet writes its
    // failure at Debug instead of Error. When the last of them succeeds the
    // reading error is cleared, without a signal, before the property counts
    // as initialised.
    void readFailedAgain(bool quiet = false);
    // Ends the fetches made again that have not ended yet: their attempt's
    // call is canceled and no further attempt starts. They wait as failed
    // again, without a report.
    void stopRereading();

public Q_SLOTS:
    // The group's current values, for snapshots.
    virtual QJsonValue pack() = 0;
    // Applies a packed group; the texts of what was not applied.
    virtual QFuture<QStringList> unpack(const QJsonValue& json) = 0;
    virtual void applyLastSettings(const QJsonValue& json) = 0;
    // Fetches the properties now, or with fetch false only completes the
    // initialisation.
    virtual void initialaizeProperty(bool fetch) = 0;

Q_SIGNALS:
    void initializedChanged(bool value);
    void readingErrorChanged(bool value);
    // Declared for the owners, which treat any emission as a failed send;
    // nothing emits it: a failed send changes no device state.
    void sendingErrorChanged(bool value);
    // A fetch made again by readFailedAgain() has ended, either way, after
    // its own reports.
    void rereadFinished();

protected:
    // The pool's feature of interface Feature; empty when the pool is gone
    // or lacks it (the pool logs the latter).
    template <typename Feature>
    std::shared_ptr<Feature> feature() const
    {
        const TransportFeaturePool* pool = features();
        return pool ? pool->getFeature<Feature>() : nullptr;
    }

    // Registers a pending property and fetches it: up to 1 + retries
    // attempts at getter, each under the watchdog; apply gets the value of
    // the first attempt that answers in time, after which the property
    // counts as initialised. Exhaustion raises the reading error. The fetch
    // ends with this object.
    template <typename T>
    void fetchProperty(std::function<QFuture<T>()> getter, const FetchTexts& texts,
                       std::function<void(const T&)> apply);

    // The same with a getter of the pool's feature; the attempt fails when
    // the feature cannot be had.
    template <typename Feature, typename T>
    void fetchProperty(QFuture<T> (Feature::*getter)(), const FetchTexts& texts,
                       std::function<void(const T&)> apply)
    {
        fetchProperty<T>(
            [this, getter]() {
                const std::shared_ptr<Feature> found = feature<Feature>();
                return found ? (found.get()->*getter)() : QtTools::createCanceledFuture<T>();
            },
            texts, std::move(apply));
    }

    // The initialisation protocol: pauses the initialisation, runs
    // startFetches (which registers and starts the fetches), and unpauses
    // it, also when startFetches throws, so that initializedChanged(true)
    // comes only after every fetch of the call was registered.
    void initializeProperties(const std::function<void()>& startFetches);

    // The completion of a send of property id. The stored value changes only
    // once the loudspeaker confirmed it: a true result runs confirmed (unless
    // a later send of id was confirmed first) and, for the latest send of id,
    // marks the id successful. A failure logs failureText (Error), records
    // the id and runs refused, which shows the last confirmed value again,
    // unless a later send was confirmed already. When the latest send ended
    // without an answer (canceled), readBack runs too, as the loudspeaker may
    // hold a value whose answer was lost. Nothing runs once this object is
    // gone; a finished future completes before the call returns.
    void whenSent(const QFuture<bool>& sent, int id, Logging::Internal::ModuleLogger& module,
                  const char* failureText, std::function<void()> confirmed,
                  std::function<void()> refused, std::function<void()> readBack = {});

    // A readBack for whenSent(): reads property id with the getter of the
    // pool's feature and hands the value to apply, unless a newer send of
    // id started meanwhile.
    template <typename Feature, typename T>
    std::function<void()> readBack(int id, QFuture<T> (Feature::*getter)(),
                                   std::function<void(const T&)> apply)
    {
        return [this, id, getter, apply = std::move(apply)]() {
            const std::shared_ptr<Feature> found = feature<Feature>();
            if (!found)
                return;
            const quint64 send = latestSendOf(id);
            FutureTools::onFinished((found.get()->*getter)(), this,
                                    [this, id, send, apply](const std::optional<T>& value) {
                                        if (value && latestSendOf(id) == send)
                                            apply(*value);
                                    });
        };
    }

    // The number of the latest send of id (0 before the first), counted
    // over all ids.
    quint64 latestSendOf(int id) const;

    // True while initialaizeProperty registers its fetches.
    bool initializationPaused = false;
    // Set by the deriving constructor: the pool holds every feature the
    // subcontroller needs. Nothing is fetched or sent without.
    bool featuresAvailable = false;

private:
    friend class SubcontrollerInternal::FetchContextBase;

    // The ends of a fetch, from its context; reread: it was made again. The
    // context is kept for a new try after a failure.
    void fetchSucceeded(SubcontrollerInternal::FetchContextBase* context, bool reread);
    void fetchFailed(SubcontrollerInternal::FetchContextBase* context, bool reread);

    class Private;
    const std::unique_ptr<Private> d;
};

#include <L04-subcontroller-base/propertyfetchcontext.h>

template <typename T>
void SubcontrollerBase::fetchProperty(std::function<QFuture<T>()> getter, const FetchTexts& texts,
                                      std::function<void(const T&)> apply)
{
    registerPendingProperty();
    PropertyFetchContext<T>::start(*this, std::move(getter), texts, std::move(apply));
}
