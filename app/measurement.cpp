#include "app/measurement.h"

#include <utility>

#include "app/live_verdict.h"
#include "diag/debug_log.h"
#include "ui/target_rate.h"

Measurement::Measurement(RateAnalyzer& rateEngine, Settings settings)
    : engine(rateEngine),
      clock(settings.clock),
      build(settings.windowsBuild),
      recorder(std::move(settings.spill), liveVerdictObserver(), settings.ringReports, settings.clock) {}

void Measurement::start() {
    recorder.start();
}

void Measurement::stop() {
    recorder.stop();
}

void Measurement::onReport(int64_t timePointNs, ReportMotion motion, bool background) {
    // The rates need only the time point; the session keeps the motion and the flags too, for the
    // verdict, the motion's rules and the saved trace.
    engine.addReport(timePointNs);
    RecordedReport report;
    report.timeNs = timePointNs;
    report.motion = motion;
    report.background = background;
    report.throttled = (background ? throttlesBackground : throttlesForeground).load(std::memory_order_relaxed);
    recorder.addReport(report);
}

void Measurement::reset(const DeliveryCounts& delivered) {
    engine.reset();
    recorder.newSession(clock());
    sessionDeliveryStart = delivered;
    heldTarget = HeldTarget();
}

void Measurement::deliverySwitched() {
    recorder.restartMotion(clock());  // a gap across a pause is no dropout
}

void Measurement::setThrottle(const BackgroundThrottle& throttle) {
    throttleValues = throttle;
    throttlesBackground.store(reportThrottled(build, throttle, true), std::memory_order_relaxed);
    throttlesForeground.store(reportThrottled(build, throttle, false), std::memory_order_relaxed);
    std::string json = backgroundThrottleJson(throttle);
    if (json != throttleLogged) {
        debugLog("backgroundThrottle=%s", json.c_str());
        throttleLogged = std::move(json);
    }
}

MeasurementFrame Measurement::frame(const MeasurementFrameInput& input) {
    MeasurementFrame frame;
    frame.stats = engine.snapshot();
    frame.live = recorder.live();

    // The automatic target falls with a slow hand: the reading is held against the highest
    // standard rate the last second's count of reports has held in this test (the engine's
    // figures read high for a while when a PC hands reports over in bursts; a count does not).
    const MotionCounts& lastSecond = frame.live.motionLastSecond;
    const bool running = input.runState == Running;
    const bool reading = lastSecond.reports > 0 && running;
    heldTargetHz(heldTarget, input.now,
                 reading ? targetRateHz(nearestTargetIndex(static_cast<float>(lastSecond.reports))) : 0.0f);
    const float referenceHz = motionLimitReferenceHz(input.targetChosen, input.pickedTargetHz, heldTarget);
    frame.motionLimited = motionLimited(lastSecond, frame.stats.currentHz, referenceHz) && running;
    if (frame.motionLimited != motionLimitLogged) {
        debugLog("motion: %s at %.0f Hz against %.0f Hz (%lld of %lld moving reports of one count)",
                 frame.motionLimited ? "limited" : "not limited", frame.stats.currentHz, referenceHz,
                 static_cast<long long>(lastSecond.oneCount), static_cast<long long>(lastSecond.moving));
        motionLimitLogged = frame.motionLimited;
    }
    if (frame.live.dropouts != dropoutsSeen) {
        dropoutsSeen = frame.live.dropouts;
        frame.dropoutNs = frame.live.newestDropoutNs;
        debugLog("dropout: %.1f ms", static_cast<double>(frame.dropoutNs) / 1e6);
    }
    return frame;
}

void Measurement::update() {
    engine.update();
}

SessionExportContext Measurement::exportContext(const DeliveryCounts& delivered) const {
    SessionExportContext context;
    context.windowsBuild = build;
    context.throttle = throttleValues;
    context.deliveredReports = delivered.delivered - sessionDeliveryStart.delivered;
    context.backgroundReports = delivered.background - sessionDeliveryStart.background;
    return context;
}
