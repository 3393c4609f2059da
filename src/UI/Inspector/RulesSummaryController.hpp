#pragma once

#include "QuickAskAnswer.hpp"
#include "RulesSummaryText.hpp"
#include "Support/Executor.hpp"
#include "Support/Generation.hpp"
#include "Support/Task.hpp"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// The inspector's plain-English summary of the rules files: the text shown (growing while the model
// writes it), whether it is being written, the last failure and the hash of the files it belongs to.
// At most one generation is current; each runs on a Task of its own and posts every text delta with
// its generation number, so a superseded one never touches the state again. GUI thread.
class RulesSummaryController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by RulesSectionModel")

    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY expandedChanged)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool streaming READ streaming NOTIFY changed)
    // Empty: no failure.
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString sourceHash READ sourceHash NOTIFY changed)
    // The summary shown was made from other files than those listed.
    Q_PROPERTY(bool isStale READ isStale NOTIFY changed)

  public:
    // How a generation asks (each call made on its own thread) and where it reports.
    struct Environment {
        QuickAskRoute route;
        // Null: the GUI thread through the event loop.
        std::shared_ptr<Executor> main;
        // Where a finished summary is written to the cache.
        std::shared_ptr<Executor> workers;
        std::function<void(const std::string& hash, const std::string& summary)> saveCache;
        // The model asked: nullopt lets the generation's thread take the catalogue's default.
        std::function<std::optional<std::string>()> model;
        std::function<InferenceProviderKind()> provider;
    };

    explicit RulesSummaryController(QObject* parent = nullptr);
    // Stops and joins every generation still running.
    ~RulesSummaryController() override;

    void setEnvironment(Environment environment);

    bool expanded() const { return expanded_; }
    void setExpanded(bool value);
    QString text() const { return QString::fromStdString(text_); }
    bool streaming() const { return streaming_; }
    QString error() const { return QString::fromStdString(error_.value_or(std::string())); }
    QString sourceHash() const { return QString::fromStdString(sourceHash_); }
    bool isStale() const;
    // Whether a generation is current (running and not cancelled).
    bool isGenerating() const { return current_ != 0; }

    // The list of files changed: `hash` is theirs, `cached` what the cache holds for it.
    void sync(AgentsFiles files, std::string hash, std::optional<std::string> cached);
    // Shows `cached` unless forced or absent; otherwise starts a generation for the listed files.
    void refresh(bool force, std::optional<std::string> cached);
    // Another session or folder: nothing of the old summary stays.
    void reset();
    // The inspector went away: the generation stops; what is shown stays.
    void cancel();

  signals:
    void expandedChanged();
    void changed();

  private:
    struct Run {
        std::uint64_t generation = 0;
        std::unique_ptr<Task> task;
    };
    struct Ending {
        std::string text;
        std::optional<std::string> failure;
    };

    void start();
    void showDelta(std::uint64_t generation, const std::string& delta);
    void finish(std::uint64_t generation, const std::string& hash, const std::optional<Ending>& ending);
    void stopCurrent();
    void setState(std::string text, std::string hash, bool streaming, std::optional<std::string> error);

    Environment environment_;
    AgentsFiles files_;
    std::string filesHash_;
    bool expanded_ = false;
    std::string text_;
    bool streaming_ = false;
    std::optional<std::string> error_;
    std::string sourceHash_;
    // The text the current generation has streamed so far.
    std::string streamed_;
    std::uint64_t current_ = 0;
    Generation generations_;
    // The current run and those cancelled but not yet ended.
    std::vector<Run> runs_;
};

} // namespace kestrune
