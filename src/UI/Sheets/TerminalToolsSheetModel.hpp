#pragma once

#include "App/PromptValues.hpp"
#include "PromptSheetModel.hpp"

namespace kestrune {

// The terminal-tools prompt: the command that waits for the switch, and yes or no. "Not now" and
// Escape answer no; a sheet closed unanswered is declined by its host.
class TerminalToolsSheetModel : public kestrune::PromptSheetModel {
    Q_OBJECT
    QML_ELEMENT
    // The request to answer: the first one given keys the sheet.
    Q_PROPERTY(QVariant request READ requestItem WRITE setRequestItem NOTIFY requestChanged)
    // The command as `ShownText` draws it (what acts in it shown, runs of empty lines folded), and
    // the lines it has.
    Q_PROPERTY(QString commandPreview READ commandPreview NOTIFY requestChanged)
    Q_PROPERTY(int commandLineCount READ commandLineCount NOTIFY requestChanged)

  public:
    using PromptSheetModel::PromptSheetModel;

    EnableTerminalToolsRequestValue request() const { return request_; }
    void setRequest(const EnableTerminalToolsRequestValue& request);
    // As QML gives it: nothing yet, or the value.
    QVariant requestItem() const { return QVariant::fromValue(request_); }
    void setRequestItem(const QVariant& request);
    QString commandPreview() const;
    int commandLineCount() const;

    Q_INVOKABLE void answer(bool enable);
    // The same words on the missing sandbox as the Settings caption's.
    Q_INVOKABLE QString sandboxNote(bool allowsAllTools) const;

  signals:
    void requestChanged();

  protected:
    QString shownId(const AppModel& app) const override;
    QMetaObject::Connection watch(AppModel& app) override;

  private:
    EnableTerminalToolsRequestValue request_;
};

} // namespace kestrune
