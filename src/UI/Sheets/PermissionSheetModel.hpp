#pragma once

#include "App/Enums.hpp"
#include "App/PromptValues.hpp"
#include "PromptSheetModel.hpp"

namespace kestrune {

// The permission sheet: what a tool asks to do and the four answers. It has no cancel: it closes
// only by an answer or when the app stops showing its request.
class PermissionSheetModel : public kestrune::PromptSheetModel {
    Q_OBJECT
    QML_ELEMENT
    // The request to answer: the first one given keys the sheet.
    Q_PROPERTY(QVariant request READ requestItem WRITE setRequestItem NOTIFY requestChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY requestChanged)
    Q_PROPERTY(QString toolName READ toolName NOTIFY requestChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY requestChanged)
    // The terminal tool, by its exact name: its grants are for one command, not the whole tool.
    Q_PROPERTY(bool isShellCommand READ isShellCommand NOTIFY requestChanged)
    Q_PROPERTY(QString alwaysAllowLabel READ alwaysAllowLabel NOTIFY requestChanged)
    Q_PROPERTY(QString alwaysAllowHelp READ alwaysAllowHelp NOTIFY requestChanged)
    // Whether the "always" answers are offered: a secret read is asked about every time.
    Q_PROPERTY(bool offersLastingAnswers READ offersLastingAnswers NOTIFY requestChanged)

  public:
    using PromptSheetModel::PromptSheetModel;

    PermissionRequestValue request() const { return request_; }
    void setRequest(const PermissionRequestValue& request);
    // As QML gives it: nothing yet, or the value.
    QVariant requestItem() const { return QVariant::fromValue(request_); }
    void setRequestItem(const QVariant& request);
    QString summary() const { return request_.summary(); }
    QString toolName() const { return request_.toolName(); }
    QString detail() const { return request_.detail(); }
    bool isShellCommand() const;
    QString alwaysAllowLabel() const;
    QString alwaysAllowHelp() const;
    bool offersLastingAnswers() const { return request_.offersLastingAnswers(); }

    Q_INVOKABLE void answer(kestrune::Enums::PermissionDecision decision);

  signals:
    void requestChanged();

  protected:
    QString shownId(const AppModel& app) const override;
    QMetaObject::Connection watch(AppModel& app) override;

  private:
    PermissionRequestValue request_;
};

} // namespace kestrune
