#pragma once

#include "App/Enums.hpp"
#include "App/PromptValues.hpp"
#include "PromptSheetModel.hpp"
#include "TextChunks.hpp"

#include <QVariantList>

#include <memory>

namespace kestrune {

// The permission sheet: what a tool asks to do and the four answers. It has no cancel: it closes
// only by an answer or when the app stops showing its request.
class PermissionSheetModel : public kestrune::PromptSheetModel {
    Q_OBJECT
    QML_ELEMENT
    // The request to answer: the first one given keys the sheet.
    Q_PROPERTY(QVariant request READ requestItem WRITE setRequestItem NOTIFY requestChanged)
    // The request as one sentence: the summary the tool gave, or, when that is only the tool's
    // name, a question that names the tool once. This, the tool's name and the detail are as
    // `ShownText` draws them: what acts in the text is shown, never applied.
    Q_PROPERTY(QString summary READ summary NOTIFY requestChanged)
    Q_PROPERTY(QString toolName READ toolName NOTIFY requestChanged)
    // Where the write lands when that is not where the call's path says, shown as the summary is:
    // "notes.txt → ~/Documents/report.txt (outside the workspace)"; empty otherwise.
    Q_PROPERTY(QString writtenPlace READ writtenPlace NOTIFY requestChanged)
    // Why a call asked about every time is, in a few words ("Runs at your next login or shell"); empty
    // otherwise. Fixed text, shown as it is.
    Q_PROPERTY(QString reason READ reason NOTIFY requestChanged)
    // Whether the session's folder was gone when the call asked (moved or deleted while it is open).
    Q_PROPERTY(bool workspaceMissing READ workspaceMissing NOTIFY requestChanged)
    // Whether the tool's name still has to be shown under the sentence, which does not name it.
    Q_PROPERTY(bool showsToolName READ showsToolName NOTIFY requestChanged)
    // What the call would do, as text to read: its arguments one per line ("name: value"), but for
    // the command a shell tool's call runs, which has a box of its own; anything that is not a JSON
    // object as it came; runs of empty lines folded.
    Q_PROPERTY(QString detail READ detail NOTIFY requestChanged)
    Q_PROPERTY(bool hasDetail READ hasDetail NOTIFY requestChanged)
    // The detail and the command cut for their boxes, so a long text never passes whole through the
    // GUI thread.
    Q_PROPERTY(kestrune::TextChunks* detailChunks READ detailChunks CONSTANT)
    Q_PROPERTY(kestrune::TextChunks* commandChunks READ commandChunks CONSTANT)
    // The lines of the detail before any was folded.
    Q_PROPERTY(int detailLineCount READ detailLineCount NOTIFY requestChanged)
    // Whether the call runs a command in the shell (the terminal tool, a monitor): that is shown as
    // written, and its lines are counted, apart from the other arguments.
    Q_PROPERTY(bool showsCommand READ showsCommand NOTIFY requestChanged)
    Q_PROPERTY(QString command READ command NOTIFY requestChanged)
    Q_PROPERTY(int commandLineCount READ commandLineCount NOTIFY requestChanged)
    // The terminal tool, by its exact name: its grants are for one command, not the whole tool.
    // Each distinct character outside printable ASCII in what the sheet shows of the call (its sentence,
    // the tool's name, where it writes, its detail and command), the first few, each as {glyph,
    // codePoint, name} (see `charactersOutsideAscii`); and how many more there are.
    Q_PROPERTY(QVariantList namedCharacters READ namedCharacters NOTIFY requestChanged)
    Q_PROPERTY(int moreNamedCharacters READ moreNamedCharacters NOTIFY requestChanged)
    Q_PROPERTY(bool isShellCommand READ isShellCommand NOTIFY requestChanged)
    Q_PROPERTY(QString alwaysAllowLabel READ alwaysAllowLabel NOTIFY requestChanged)
    Q_PROPERTY(QString alwaysAllowHelp READ alwaysAllowHelp NOTIFY requestChanged)
    // Whether the "always" answers are offered: a secret read is asked about every time.
    Q_PROPERTY(bool offersLastingAnswers READ offersLastingAnswers NOTIFY requestChanged)
    // Whether the one lasting answer is "Always allow this folder": a read where the user's environment
    // lives in the home, which allows the folder named in its help, drawn as a path is.
    Q_PROPERTY(bool offersFolder READ offersFolder NOTIFY requestChanged)

  public:
    using PromptSheetModel::PromptSheetModel;

    PermissionRequestValue request() const { return request_; }
    void setRequest(const PermissionRequestValue& request);
    // As QML gives it: nothing yet, or the value.
    QVariant requestItem() const { return QVariant::fromValue(request_); }
    void setRequestItem(const QVariant& request);
    QString summary() const;
    QString toolName() const;
    QString writtenPlace() const;
    QString reason() const { return request_.reason(); }
    bool workspaceMissing() const { return request_.workspaceMissing(); }
    bool showsToolName() const;
    QString detail() const;
    bool hasDetail() const;
    TextChunks* detailChunks() { return &detailChunks_; }
    TextChunks* commandChunks() { return &commandChunks_; }
    int detailLineCount() const;
    bool showsCommand() const;
    QString command() const;
    int commandLineCount() const;
    QVariantList namedCharacters() const;
    int moreNamedCharacters() const;
    bool isShellCommand() const;
    QString alwaysAllowLabel() const;
    QString alwaysAllowHelp() const;
    bool offersLastingAnswers() const { return request_.offersLastingAnswers(); }
    bool offersFolder() const { return !request_.offeredFolder().isEmpty(); }

    Q_INVOKABLE void answer(kestrune::Enums::PermissionDecision decision);

  signals:
    void requestChanged();

  protected:
    QString shownId(const AppModel& app) const override;
    QMetaObject::Connection watch(AppModel& app) override;

  private:
    PermissionRequestValue request_;
    // What the sheet shows of the call: the app hands it over ready, else it is made when the request
    // is taken.
    std::shared_ptr<const ShownPermissionRequest> shown_;
    TextChunks detailChunks_{this};
    TextChunks commandChunks_{this};
};

} // namespace kestrune
