#include "RulesSummaryController.hpp"

#include "App/QtMainExecutor.hpp"
#include "Inference/SamplerError.hpp"
#include "Support/Text.hpp"

namespace kestrune {

RulesSummaryController::RulesSummaryController(QObject* parent) : QObject(parent) {}

RulesSummaryController::~RulesSummaryController() {
    // Each Task stops and joins; what its thread posted meanwhile is dropped with this object.
    runs_.clear();
}

void RulesSummaryController::setEnvironment(Environment environment) {
    environment_ = std::move(environment);
    if (!environment_.main) {
        environment_.main = std::make_shared<QtMainExecutor>(this);
    }
}

void RulesSummaryController::setExpanded(bool value) {
    if (expanded_ != value) {
        expanded_ = value;
        emit expandedChanged();
    }
}

bool RulesSummaryController::isStale() const {
    return !files_.empty() && !sourceHash_.empty() && sourceHash_ != filesHash_;
}

void RulesSummaryController::setState(std::string text, std::string hash, bool streaming,
                                      std::optional<std::string> error) {
    text_ = std::move(text);
    sourceHash_ = std::move(hash);
    streaming_ = streaming;
    error_ = std::move(error);
    emit changed();
}

void RulesSummaryController::sync(AgentsFiles files, std::string hash, std::optional<std::string> cached) {
    files_ = std::move(files);
    filesHash_ = std::move(hash);
    if (files_.empty()) {
        stopCurrent();
        setState({}, {}, false, std::nullopt);
        return;
    }
    if (cached) {
        refresh(false, std::move(cached));
        return;
    }
    // Without a cached copy the summary shown for these same files stays (its file went missing, or
    // could not be written); only other files, or nothing shown, ask the model.
    if (sourceHash_ != filesHash_ || text_.empty()) {
        refresh(false, std::nullopt);
    } else {
        emit changed();
    }
}

void RulesSummaryController::refresh(bool force, std::optional<std::string> cached) {
    if (files_.empty()) {
        return;
    }
    if (!force && cached) {
        // A generation still running is left to finish; the stale rule then judges its result.
        setState(std::move(*cached), filesHash_, false, std::nullopt);
        return;
    }
    stopCurrent();
    const bool keepText = !force && sourceHash_ == filesHash_;
    setState(keepText ? text_ : std::string(), sourceHash_, true, std::nullopt);
    start();
}

void RulesSummaryController::reset() {
    stopCurrent();
    setExpanded(false);
    setState({}, {}, false, std::nullopt);
}

void RulesSummaryController::cancel() {
    stopCurrent();
    // No generation is left to end the spinner; the text received so far stays.
    if (streaming_) {
        setState(text_, sourceHash_, false, error_);
    }
}

void RulesSummaryController::stopCurrent() {
    for (Run& run : runs_) {
        if (run.generation == current_) {
            run.task->cancel();
        }
    }
    current_ = 0;
}

void RulesSummaryController::start() {
    Run run;
    run.generation = generations_.next();
    run.task = std::make_unique<Task>();
    current_ = run.generation;
    streamed_.clear();
    const std::optional<std::string> model = environment_.model ? environment_.model() : std::nullopt;
    const InferenceProviderKind provider =
        environment_.provider ? environment_.provider() : InferenceProviderKind::zori;
    run.task->start([this, route = environment_.route, main = environment_.main, files = files_,
                     hash = filesHash_, generation = run.generation, model, provider](std::stop_token stop) {
        std::optional<Ending> ending;
        try {
            if (!route.stream) {
                throw std::runtime_error("No model service to ask");
            }
            const ZoriConfig config = route.config();
            std::string chosen = model ? *model : route.defaultModelId();
            SampleStream stream =
                route.stream(rulesSummaryRequest(files, std::move(chosen), config), provider);
            std::string text;
            while (auto event = stream.next(stop)) {
                if (const auto* delta = event->as<SampleEvent::TextDelta>()) {
                    text += delta->text;
                    main->post([this, generation, piece = delta->text] { showDelta(generation, piece); });
                }
            }
            if (!stop.stop_requested()) {
                ending = Ending{std::move(text), std::nullopt};
            }
        } catch (const SamplingCancelled&) {
        } catch (const std::exception& error) {
            if (!stop.stop_requested()) {
                ending = Ending{{}, std::string(error.what())};
            }
        }
        main->post([this, generation, hash, ending] { finish(generation, hash, ending); });
    });
    runs_.push_back(std::move(run));
}

void RulesSummaryController::showDelta(std::uint64_t generation, const std::string& delta) {
    if (generation != current_) {
        return;
    }
    streamed_ += delta;
    text_ = streamed_;
    emit changed();
}

void RulesSummaryController::finish(std::uint64_t generation, const std::string& hash,
                                    const std::optional<Ending>& ending) {
    if (generation == current_ && ending) {
        current_ = 0;
        if (ending->failure) {
            // The partial text stays; nothing is cached and the summary's hash stays as it was.
            setState(text_, sourceHash_, false, ending->failure);
        } else if (std::string summary = trimmed(ending->text); !summary.empty()) {
            setState(summary, hash, false, std::nullopt);
            if (environment_.saveCache && environment_.workers) {
                environment_.workers->post(
                    [save = environment_.saveCache, hash, summary] { save(hash, summary); });
            }
        } else {
            setState(text_, sourceHash_, false, std::string(emptySummaryError));
        }
    } else if (generation == current_) {
        // The stream was cancelled from its own end: nothing to say, nothing more to wait for.
        current_ = 0;
        setState(text_, sourceHash_, false, error_);
    }
    // Its thread posted this last, on its way out.
    std::erase_if(runs_, [generation](const Run& run) { return run.generation == generation; });
}

} // namespace kestrune
