#pragma once

#include <L01-base-types/lumowrapper.h>
#include <L01-base-types/uidtype.h>

#include <fake_loudspeaker/fakeloudspeaker.h>
#include <fake_loudspeaker/fakelumoobjects.h>

#include <chrono>
#include <memory>
#include <optional>

// A loudspeaker for the feature tests, in the test's own process: the fake
// loudspeaker on 127.0.0.1 with the loudspeaker's objects and its device
// manager, and a LumoWrapper connected to it. Answers arrive through the
// event loop, never inside the call that asked.
//
// An unanswered command is not sent again and times out after the
// application's command timeout, which an answered command meets in time
// also on a loaded machine; failReplies() makes every reply carry an error
// status, so a failing attempt ends at once.
//
// Features made on wrapper() must be gone before this object is: the
// wrapper is deleted from the event loop once its last holder lets go, and
// the destructor runs that deletion.
class FeatureTestDevice
{
public:
    static constexpr std::chrono::milliseconds commandTimeout{1500};

    FeatureTestDevice();
    ~FeatureTestDevice();
    FeatureTestDevice(const FeatureTestDevice&) = delete;
    FeatureTestDevice& operator=(const FeatureTestDevice&) = delete;

    // Connects the wrapper and waits until it is connected; false when it
    // did not connect in time.
    bool connect();

    FakeLoudspeaker& fake() { return m_fake; }
    FakeLumoObjects& lumo() { return m_lumo; }
    const std::shared_ptr<LumoWrapper>& wrapper() const { return m_wrapper; }
    const UidType& uid() const { return m_uid; }

    // Every reply carries status (FakeLumoObjects::ParameterError, say)
    // until answerNormally().
    void failReplies(OcaStatus status);
    void answerNormally();

    // Runs queued calls and deferred deletions without waiting on the clock.
    static void settle();

    // Whatever the wrapper sent before has arrived at the loudspeaker once
    // this returns true: a read sent now has had its answer.
    bool waitUntilTheSentHaveArrived();
    // Whatever the wrapper sent before has had its answer or its timeout
    // once this returns true: a read sent now, which the loudspeaker leaves
    // unanswered, has timed out. So a test of absence waits past the
    // timeout through an event.
    bool waitPastTheCommandTimeout();

private:
    FakeLoudspeaker m_fake;
    FakeLumoObjects m_lumo{&m_fake};
    std::shared_ptr<LumoWrapper> m_wrapper;
    UidType m_uid;
    std::optional<QByteArray> m_savedResends;
};
